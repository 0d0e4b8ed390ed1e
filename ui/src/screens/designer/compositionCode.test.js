import { describe, expect, it } from 'vitest';
import { compositionCode } from './compositionCode.js';
import { designerReducer, initialState } from './designerModel.js';

// The initial layout's text, written out in full.
const INITIAL = `/* Layout Composition */
<div style={{ position: 'relative', width: '100%', height: '100%' }}>
  <div className="btn-wrapper-main-button">
    <GlassFrame
      bevel={15}
      opacity={0.1}
      blur={10}
      borderColor="#a855f7"
      className="btn-frame-main-button"
    >
      <button className="btn-inner-main-button">
        CYBER BUTTON
      </button>
    </GlassFrame>
    <style>{\`
      .btn-wrapper-main-button {
        position: absolute;
        left: 100px;
        top: 100px;
        transition: all 0.3s ease;
      }
      .btn-wrapper-main-button:hover {
        transform: scale(1.05);
      }
      .btn-inner-main-button {
        width: 240px;
        height: 54px;
        color: #ffffff;
        font-size: 14px;
        font-family: 'NewZelek';
      }
      .btn-frame-main-button:hover {
        --glass-opacity: 0.2;
        --glass-border-color: #c084fc;
      }
    \`}</style>
  </div>
</div>`;

const run = (actions, state = initialState()) => actions.reduce(designerReducer, state);
const codeAfter = (actions) => compositionCode(run(actions).elements);
const lines = (text) => text.split('\n');
const addPicture = (svg, now) => [{ type: 'draft', text: svg }, { type: 'addPicture', now }];

describe('generated composition code', () => {
  it('for the initial layout', () => {
    expect(compositionCode(initialState().elements)).toBe(INITIAL);
  });

  // Each edit of the selected button changes exactly these lines of the
  // initial text (line index → new line).
  it.each([
    ['text', { field: 'text', value: 'ИГРАТЬ <b>' }, { 11: '        ИГРАТЬ <b>' }],
    ['width', { field: 'width', value: 500 }, { 25: '        width: 500px;' }],
    ['height', { field: 'height', value: 20 }, { 26: '        height: 20px;' }],
    ['bevel', { field: 'bevel', value: 0 }, { 4: '      bevel={0}' }],
    ['blur', { field: 'blur', value: 30 }, { 6: '      blur={30}' }],
    ['hover scale', { field: 'hoverScale', value: 1.23 }, { 22: '        transform: scale(1.23);' }],
    ['hover opacity', { field: 'hoverOpacity', value: 0.7000000000000001 }, { 32: '        --glass-opacity: 0.7000000000000001;' }],
    ['hover colour', { field: 'hoverColor', value: '#00ff00' }, { 33: '        --glass-border-color: #00ff00;' }],
  ])('after editing the %s', (_, edit, changed) => {
    const expected = lines(INITIAL);
    for (const [index, line] of Object.entries(changed)) expected[index] = line;
    expect(lines(codeAfter([{ type: 'edit', ...edit }]))).toEqual(expected);
  });

  it('after a drag to a fractional, negative position', () => {
    const expected = lines(INITIAL);
    expected[17] = '        left: 123.5px;';
    expected[18] = '        top: -7.25px;';
    const drag = [
      { type: 'dragStart', id: 'main-button', clientX: 110, clientY: 110 },
      { type: 'dragMove', clientX: 133.5, clientY: 2.75 },
    ];
    expect(lines(codeAfter(drag))).toEqual(expected);
  });

  it('writes a picture block after the button, with the markup trimmed and its own line breaks kept', () => {
    const svg = '\n  <svg width="10">\n<rect fill="red"/>\n</svg>\t \n';
    const code = codeAfter([
      ...addPicture(svg, 1),
      { type: 'edit', field: 'width', value: 0 },
      { type: 'edit', field: 'height', value: 12.5 },
    ]);
    expect(lines(code).slice(-7)).toEqual([
      '  </div>',
      "  <div style={{ position: 'absolute', left: '50px', top: '50px', width: '0px', height: '12.5px' }}>",
      '    <svg width="10">',
      '<rect fill="red"/>',
      '</svg>',
      '  </div>',
      '</div>',
    ]);
  });

  it('follows the layer order', () => {
    const code = codeAfter([
      ...addPicture('<svg id="a"/>', 1),
      ...addPicture('<svg id="b"/>', 2),
      { type: 'layer', id: 'main-button', move: 'front' },
      { type: 'layer', id: 'svg-2', move: 'back' },
    ]);
    const order = lines(code)
      .map((line) => /<svg id="(\w)"|btn-wrapper-main-button">/.exec(line))
      .filter(Boolean)
      .map((m) => m[1] ?? 'button');
    expect(order).toEqual(['b', 'a', 'button']);
  });

  it('is four lines once every element is deleted', () => {
    expect(codeAfter([{ type: 'layer', id: 'main-button', move: 'delete' }])).toBe(
      "/* Layout Composition */\n<div style={{ position: 'relative', width: '100%', height: '100%' }}>\n\n</div>",
    );
  });

  it('rebuilds a block when its element is replaced, not from a stale copy', () => {
    const state = run(addPicture('<svg/>', 1));
    compositionCode(state.elements);
    const moved = run([{ type: 'dragStart', id: 'svg-1', clientX: 60, clientY: 60 }, { type: 'dragMove', clientX: 70, clientY: 90 }], state);
    expect(compositionCode(moved.elements)).toContain("left: '60px', top: '80px'");
    expect(compositionCode(state.elements)).toContain("left: '50px', top: '50px'");
  });
});
