import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../bridge/fakeHost.js';
import { compositionCode } from './compositionCode.js';
import { initialState } from './designerModel.js';
import Designer from './Designer.jsx';
import { installFakeLayout } from './fakeLayout.js';

// Animation frames run only when the test says so. The drag tests count and
// run only the frames asked for after a mark (the screen's background asks
// for frames of its own).
let frames;
let nextFrame;
let markFrame = 0;
const mark = () => { markFrame = nextFrame; };
const ownFrames = () => [...frames.keys()].filter((id) => id >= markFrame);
function runFrames() {
  const due = ownFrames().map((id) => frames.get(id));
  for (const id of ownFrames()) frames.delete(id);
  act(() => due.forEach((callback) => callback(performance.now())));
}

let host;
let layout;
beforeEach(() => {
  layout = installFakeLayout();
  frames = new Map();
  nextFrame = 1;
  markFrame = 0;
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => {
    frames.set(nextFrame, callback);
    return nextFrame++;
  });
  vi.spyOn(window, 'cancelAnimationFrame').mockImplementation((handle) => frames.delete(handle));
  Element.prototype.setPointerCapture = vi.fn();
  host = installFakeHost();
});
afterEach(() => {
  cleanup();
  host.verify();
  host.uninstall();
  layout.uninstall();
  delete Element.prototype.setPointerCapture;
  vi.restoreAllMocks();
});

function renderDesigner() {
  const view = render(<Designer />);
  const q = (selector) => view.container.querySelector(selector);
  const qa = (selector) => [...view.container.querySelectorAll(selector)];
  return {
    view,
    q,
    box: (id) => q(`.draggable-element[data-id="${id}"]`),
    rows: () => qa('.layer-item'),
    rowNames: () => qa('.layer-name').map((n) => n.textContent),
    code: () => {
      const block = q('.code-block').cloneNode(true);
      block.querySelector('.copy-btn').remove();
      return block.textContent;
    },
    addPicture(svg) {
      fireEvent.change(screen.getByPlaceholderText('<svg>...</svg>'), { target: { value: svg } });
      fireEvent.click(screen.getByText('Add SVG Element'));
    },
  };
}

describe('Designer screen', () => {
  it('starts with the one button, selected, and its code', () => {
    const d = renderDesigner();
    expect(d.q('.titlebar-text').textContent).toBe('Quorvalen Designer');
    expect(d.rowNames()).toEqual(['CYBER BUTTON']);
    expect(d.rows()[0].classList.contains('active')).toBe(true);
    expect(d.rows()[0].textContent.startsWith('🔘 CYBER BUTTON')).toBe(true);
    const box = d.box('main-button');
    expect(box.className).toBe('draggable-element selected');
    expect(box.style.cssText).toContain('left: 100px; top: 100px; width: 240px; height: 54px; cursor: grab');
    expect(within(box).getByText('CYBER BUTTON').className).toBe('preview-button');
    expect(d.code()).toBe(compositionCode(initialState().elements));
    expect(d.q('.preview-label').textContent).toBe('Canvas (Scale: 1x)');
    expect(d.q('.zoom-text').textContent).toBe('100%');
  });

  it('edits the selected button: the preview, its row and the code follow', () => {
    const d = renderDesigner();
    fireEvent.change(screen.getByLabelText('Text'), { target: { value: 'ИГРАТЬ' } });
    fireEvent.change(screen.getByLabelText('Width (240px)'), { target: { value: '300' } });
    fireEvent.change(screen.getByLabelText('Hover Scale (1.05x)'), { target: { value: '1.2' } });
    expect(d.rowNames()).toEqual(['ИГРАТЬ']);
    expect(screen.getByLabelText('Width (300px)')).toBeTruthy();
    expect(screen.getByLabelText('Hover Scale (1.2x)')).toBeTruthy();
    expect(d.box('main-button').style.width).toBe('300px');
    expect(d.box('main-button').style.getPropertyValue('--hover-scale')).toBe('1.2');
    expect(d.code()).toContain('        ИГРАТЬ\n');
    expect(d.code()).toContain('width: 300px;');
    expect(d.code()).toContain('transform: scale(1.2);');
  });

  it('never puts a pasted picture into the page as live markup; the code shows it as text', () => {
    const d = renderDesigner();
    const hostile = '<svg xmlns="http://www.w3.org/2000/svg" onload="window.__hit=1"><rect width="10" height="10" fill="red"/><script>window.__hit=2</script></svg>';
    d.addPicture(hostile);
    const { id } = d.q('.draggable-element:last-child').dataset;
    expect(id).toMatch(/^svg-\d+$/);
    const preview = d.box(id).querySelector('.svg-preview');
    // Only the picture's empty frame, which the page lays out for its size.
    expect(preview.querySelector('svg:not(:empty), script, [onload]')).toBe(null);
    expect(preview.querySelector('canvas')).not.toBe(null);
    expect(d.rowNames()).toEqual(['CYBER BUTTON', 'SVG Element']);
    expect(d.rows()[1].classList.contains('active')).toBe(true);
    expect(screen.getByPlaceholderText('<svg>...</svg>').value).toBe('');
    expect(d.code()).toContain(`    ${hostile}\n`);
    expect(d.q('.code-block script, .code-block svg')).toBe(null);
    expect(window.__hit).toBeUndefined();
  });

  it('edits a picture size through number boxes; an empty box is 0', () => {
    const d = renderDesigner();
    d.addPicture('<svg/>');
    expect(screen.getByText('Current SVG Size')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Width'), { target: { value: '' } });
    fireEvent.change(screen.getByLabelText('Height'), { target: { value: '640' } });
    expect(d.code()).toContain("width: '0px', height: '640px'");
  });

  it('layer buttons act on their own row without selecting it; deleting the selection empties the panel', () => {
    const d = renderDesigner();
    d.addPicture('<svg/>');
    const [buttonRow] = d.rows();
    fireEvent.click(within(buttonRow).getByTitle('Bring to Front'));
    expect(d.rowNames()).toEqual(['SVG Element', 'CYBER BUTTON']);
    expect(d.rows()[0].classList.contains('active')).toBe(true);
    fireEvent.click(within(d.rows()[1]).getByTitle('Move Up'));
    expect(d.rowNames()).toEqual(['SVG Element', 'CYBER BUTTON']);

    fireEvent.click(within(d.rows()[0]).getByTitle('Delete'));
    expect(d.rowNames()).toEqual(['CYBER BUTTON']);
    const panel = d.q('.playground-sidebar');
    expect(within(panel).queryByText('Current SVG Size')).toBe(null);
    expect(within(panel).queryByLabelText('Text')).toBe(null);
    fireEvent.click(d.rows()[0]);
    expect(screen.getByLabelText('Text')).toBeTruthy();
  });

  it('zooms in steps, within its limits', () => {
    const d = renderDesigner();
    const [minus, plus, reset] = [...d.q('.zoom-controls').querySelectorAll('button')];
    fireEvent.click(plus);
    fireEvent.click(plus);
    expect(d.q('.zoom-text').textContent).toBe('120%');
    expect(d.q('.preview-label').textContent).toBe('Canvas (Scale: 1.2000000000000002x)');
    expect(d.q('.canvas-content').style.transform).toBe('scale(1.2000000000000002)');
    for (let i = 0; i < 20; i++) fireEvent.click(minus);
    expect(d.q('.zoom-text').textContent).toBe('10%');
    fireEvent.click(reset);
    expect(d.q('.zoom-text').textContent).toBe('100%');
  });
});

describe('Designer dragging', () => {
  const pointer = (type, target, x, y) =>
    fireEvent[type](target, { clientX: x, clientY: y, pointerId: 7, buttons: 1 });

  it('captures the pointer, moves once a frame to the newest point, at the zoom', () => {
    const d = renderDesigner();
    const plus = d.q('.zoom-controls').querySelectorAll('button')[1];
    for (let i = 0; i < 10; i++) fireEvent.click(plus);
    const box = d.box('main-button');
    mark();
    pointer('pointerDown', box, 300, 300);
    expect(Element.prototype.setPointerCapture).toHaveBeenCalledWith(7);
    expect(box.classList.contains('dragging')).toBe(true);
    expect(box.style.cursor).toBe('grabbing');

    const container = d.q('.playground-container');
    pointer('pointerMove', container, 310, 310);
    pointer('pointerMove', container, 320, 330);
    pointer('pointerMove', box, 340, 360);
    expect(ownFrames()).toHaveLength(1);
    expect(box.style.left).toBe('100px');
    runFrames();
    // (300 / z - 100) is the offset; the element follows the pointer at 1/z.
    let zoom = 1;
    for (let i = 0; i < 10; i++) zoom += 0.1;
    expect(d.q('.zoom-text').textContent).toBe('200%');
    const expected = (p, start) => p / zoom - (300 / zoom - start);
    expect(parseFloat(box.style.left)).toBeCloseTo(120, 9);
    expect(parseFloat(box.style.top)).toBeCloseTo(130, 9);
    expect(d.code()).toContain(`left: ${expected(340, 100)}px;`);
    expect(d.code()).toContain(`top: ${expected(360, 100)}px;`);
  });

  it.each([
    ['a release', 'pointerUp'],
    ['a cancel', 'pointerCancel'],
    ['losing the capture', 'lostPointerCapture'],
  ])('ends on %s, after placing the element at the last move', (_, ending) => {
    const d = renderDesigner();
    const box = d.box('main-button');
    mark();
    pointer('pointerDown', box, 150, 120);
    pointer('pointerMove', box, 180, 100);
    pointer(ending, box, 999, 999);
    expect(box.classList.contains('dragging')).toBe(false);
    expect(box.style.cssText).toContain('left: 130px; top: 80px');
    expect(ownFrames()).toHaveLength(0);
    pointer('pointerMove', box, 10, 10);
    runFrames();
    expect(box.style.left).toBe('130px');
  });

  it('re-renders only the dragged box and its code part', () => {
    const d = renderDesigner();
    d.addPicture('<svg xmlns="http://www.w3.org/2000/svg"/>');
    const picture = d.q('.svg-preview canvas');
    const part = (text) => [...d.q('.code-block').children].find((n) => n.textContent.includes(text));
    const changed = new Set();
    const observer = new MutationObserver((list) => list.forEach((m) => changed.add(m.target.parentNode ?? m.target)));
    observer.observe(d.q('.code-block'), { subtree: true, characterData: true, childList: true });
    const box = d.box('main-button');
    const boxChanges = new MutationObserver(() => {});
    boxChanges.observe(box, { subtree: true, attributes: true, childList: true, characterData: true });
    mark();
    pointer('pointerDown', box, 150, 120);
    pointer('pointerMove', box, 200, 100);
    runFrames();
    pointer('pointerUp', box, 200, 100);
    expect(box.style.left).toBe('150px');
    // The box moved; nothing inside it (the glass frame, the caption) was written.
    expect(new Set(boxChanges.takeRecords().map((m) => m.target))).toEqual(new Set([box]));
    boxChanges.disconnect();
    // Same nodes: the picture was not worked out again, its code text not rewritten.
    expect(d.q('.svg-preview canvas')).toBe(picture);
    observer.takeRecords().forEach((m) => changed.add(m.target.parentNode ?? m.target));
    observer.disconnect();
    expect([...changed]).toEqual([part('btn-wrapper-main-button')]);

    // Moving the picture rewrites its position line, not its markup line.
    changed.clear();
    observer.observe(d.q('.code-block'), { subtree: true, characterData: true, childList: true });
    const pictureBox = d.q('.draggable-element:last-child');
    pointer('pointerDown', pictureBox, 60, 60);
    pointer('pointerMove', pictureBox, 70, 75);
    pointer('pointerUp', pictureBox, 70, 75);
    observer.takeRecords().forEach((m) => changed.add(m.target.parentNode ?? m.target));
    observer.disconnect();
    expect([...changed].map((n) => n.textContent)).toEqual([
      "  <div style={{ position: 'absolute', left: '60px', top: '65px', width: '100px', height: '100px' }}>\n",
    ]);
  });
});

describe('Designer title bar and Copy', () => {
  it('minimise and close go to the window shell for this window', async () => {
    host.on('plugin:window|minimize', () => null).on('plugin:window|close', () => null);
    const d = renderDesigner();
    fireEvent.click(d.q('.ctrl-btn.minimize'));
    fireEvent.click(d.q('.ctrl-btn.close'));
    await act(async () => {});
    expect(host.calls).toEqual([
      { cmd: 'plugin:window|minimize', args: { label: 'main' } },
      { cmd: 'plugin:window|close', args: { label: 'main' } },
    ]);
  });

  it('a refused window request is ignored', async () => {
    host.on('plugin:window|close', () => Promise.reject('not allowed'));
    const d = renderDesigner();
    fireEvent.click(d.q('.ctrl-btn.close'));
    await act(async () => {});
    expect(host.commands()).toEqual(['plugin:window|close']);
  });

  it('Copy writes the code text to the clipboard; a failure passes silently', async () => {
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error('denied'));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    try {
      const d = renderDesigner();
      fireEvent.change(screen.getByLabelText('Text'), { target: { value: 'GO' } });
      fireEvent.click(screen.getByText('Copy'));
      fireEvent.click(screen.getByText('Copy'));
      await act(async () => {});
      expect(writeText).toHaveBeenCalledTimes(2);
      expect(writeText.mock.calls[0][0]).toBe(d.code());
      expect(writeText.mock.calls[0][0]).toContain('        GO\n');
    } finally {
      delete navigator.clipboard;
    }
  });
});
