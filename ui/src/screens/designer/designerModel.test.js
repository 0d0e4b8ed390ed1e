import { describe, expect, it } from 'vitest';
import { canvasLabel, designerReducer, initialState, pictureId, zoomPercent } from './designerModel.js';

const run = (actions, state = initialState()) => actions.reduce(designerReducer, state);
const add = (svg, now) => [{ type: 'draft', text: svg }, { type: 'addPicture', now }];
const ids = (state) => state.elements.map((e) => e.id);

// Button, svg-1, svg-2 (back to front).
const three = () => run([...add('<svg/>', 1), ...add('<svg/>', 2)]);

describe('adding a picture', () => {
  it.each([[''], ['   '], ['\n\t ']])('adds nothing for the draft %j', (draft) => {
    const state = run(add(draft, 5));
    expect(ids(state)).toEqual(['main-button']);
    expect(state.svgDraft).toBe(draft);
    expect(state.selectedId).toBe('main-button');
  });

  it('appends it at the front, selects it and empties the draft; the markup is kept as typed', () => {
    const state = run(add('  <svg/>\n', 1700000000123));
    expect(state.elements.at(-1)).toEqual({
      id: 'svg-1700000000123',
      type: 'svg',
      x: 50,
      y: 50,
      width: 100,
      height: 100,
      content: { svg: '  <svg/>\n' },
    });
    expect(state.selectedId).toBe('svg-1700000000123');
    expect(state.svgDraft).toBe('');
  });

  it('gives pictures added in the same millisecond (or after the clock went back) ids of their own', () => {
    const state = run([...add('<svg/>', 7), ...add('<svg/>', 7), ...add('<svg/>', 7), ...add('<svg/>', 8)]);
    expect(ids(state)).toEqual(['main-button', 'svg-7', 'svg-7-2', 'svg-7-3', 'svg-8']);
    expect(pictureId(7, [{ id: 'svg-7' }, { id: 'svg-7-3' }])).toBe('svg-7-2');
  });
});

describe('layer operations', () => {
  it.each([
    ['up', 'svg-1', ['main-button', 'svg-2', 'svg-1']],
    ['up', 'svg-2', ['main-button', 'svg-1', 'svg-2']],
    ['down', 'svg-1', ['svg-1', 'main-button', 'svg-2']],
    ['down', 'main-button', ['main-button', 'svg-1', 'svg-2']],
    ['front', 'main-button', ['svg-1', 'svg-2', 'main-button']],
    ['front', 'svg-2', ['main-button', 'svg-1', 'svg-2']],
    ['back', 'svg-2', ['svg-2', 'main-button', 'svg-1']],
    ['back', 'main-button', ['main-button', 'svg-1', 'svg-2']],
    ['delete', 'svg-1', ['main-button', 'svg-2']],
  ])('%s on %s', (move, id, order) => {
    const before = three();
    const after = run([{ type: 'layer', id, move }], before);
    expect(ids(after)).toEqual(order);
    // A row button never selects its row.
    expect(after.selectedId).toBe('svg-2');
  });

  it('leaves the state untouched at the ends of the list', () => {
    const before = three();
    expect(run([{ type: 'layer', id: 'svg-2', move: 'up' }], before)).toBe(before);
    expect(run([{ type: 'layer', id: 'main-button', move: 'down' }], before)).toBe(before);
  });

  it('deleting the selected element leaves nothing selected, and edits then do nothing', () => {
    const state = run([
      { type: 'layer', id: 'svg-2', move: 'delete' },
      { type: 'edit', field: 'width', value: 1 },
    ], three());
    expect(state.selectedId).toBe(null);
    expect(state.elements.map((e) => e.width)).toEqual([240, 100]);
  });
});

describe('zoom', () => {
  const zoomAfter = (type, times, start = initialState()) =>
    run(Array.from({ length: times }, () => ({ type })), start).zoom;

  it('steps by 0.1 in floating point, uncorrected', () => {
    const zoom = zoomAfter('zoomIn', 2);
    expect(zoom).toBe(1.2000000000000002);
    expect(canvasLabel(zoom)).toBe('Canvas (Scale: 1.2000000000000002x)');
    expect(zoomPercent(zoom)).toBe('120%');
  });

  it('stops at 5 and at 0.1', () => {
    expect(zoomAfter('zoomIn', 60)).toBe(5);
    expect(zoomAfter('zoomOut', 30)).toBe(0.1);
    expect(zoomPercent(0.1)).toBe('10%');
    expect(zoomPercent(5)).toBe('500%');
  });

  it('Reset goes back to 1 from anywhere', () => {
    const zoomed = run(Array.from({ length: 7 }, () => ({ type: 'zoomOut' })));
    expect(run([{ type: 'zoomReset' }], zoomed).zoom).toBe(1);
  });

  it('at 2 reads 2x and 200%', () => {
    const zoom = run(Array.from({ length: 10 }, () => ({ type: 'zoomIn' }))).zoom;
    expect(canvasLabel(2)).toBe('Canvas (Scale: 2x)');
    expect(zoomPercent(zoom)).toBe('200%');
  });
});

describe('dragging', () => {
  it('moves the element by the pointer travel divided by the zoom', () => {
    const zoomed = { ...initialState(), zoom: 2 };
    const state = run([
      { type: 'dragStart', id: 'main-button', clientX: 250, clientY: 230 },
      { type: 'dragMove', clientX: 351, clientY: 170 },
    ], zoomed);
    expect(state.elements[0]).toMatchObject({ x: 150.5, y: 70 });
    expect(state.draggingId).toBe('main-button');
    const ended = run([{ type: 'dragEnd' }, { type: 'dragMove', clientX: 0, clientY: 0 }], state);
    expect(ended.draggingId).toBe(null);
    expect(ended.elements[0]).toMatchObject({ x: 150.5, y: 70 });
  });

  it('selects what it presses and replaces only the dragged element', () => {
    const before = three();
    const state = run([
      { type: 'dragStart', id: 'main-button', clientX: 0, clientY: 0 },
      { type: 'dragMove', clientX: 5, clientY: 5 },
    ], before);
    expect(state.selectedId).toBe('main-button');
    expect(state.elements[0]).not.toBe(before.elements[0]);
    expect(state.elements.slice(1)).toEqual(before.elements.slice(1));
    expect(state.elements[1]).toBe(before.elements[1]);
    expect(state.elements[2]).toBe(before.elements[2]);
  });
});
