// The text of the layout component the Designer composes: one block per
// element, in layer order, ready to paste into the page's source. Values are
// written as stored (numbers in their shortest decimal form, texts unescaped).

const HEADER = [
  '/* Layout Composition */',
  "<div style={{ position: 'relative', width: '100%', height: '100%' }}>",
];
const FOOTER = '</div>';

const pad = (blanks, text) => ' '.repeat(blanks) + text;

function buttonBlock({ id, x, y, width, height, content: c }) {
  return [
    pad(2, `<div className="btn-wrapper-${id}">`),
    pad(4, '<GlassFrame'),
    pad(6, `bevel={${c.bevel}}`),
    pad(6, `opacity={${c.opacity}}`),
    pad(6, `blur={${c.blur}}`),
    pad(6, `borderColor="${c.color}"`),
    pad(6, `className="btn-frame-${id}"`),
    pad(4, '>'),
    pad(6, `<button className="btn-inner-${id}">`),
    pad(8, `${c.text}`),
    pad(6, '</button>'),
    pad(4, '</GlassFrame>'),
    pad(4, '<style>{`'),
    pad(6, `.btn-wrapper-${id} {`),
    pad(8, 'position: absolute;'),
    pad(8, `left: ${x}px;`),
    pad(8, `top: ${y}px;`),
    pad(8, 'transition: all 0.3s ease;'),
    pad(6, '}'),
    pad(6, `.btn-wrapper-${id}:hover {`),
    pad(8, `transform: scale(${c.hoverScale});`),
    pad(6, '}'),
    pad(6, `.btn-inner-${id} {`),
    pad(8, `width: ${width}px;`),
    pad(8, `height: ${height}px;`),
    pad(8, `color: ${c.textColor};`),
    pad(8, `font-size: ${c.fontSize}px;`),
    pad(8, "font-family: 'NewZelek';"),
    pad(6, '}'),
    pad(6, `.btn-frame-${id}:hover {`),
    pad(8, `--glass-opacity: ${c.hoverOpacity};`),
    pad(8, `--glass-border-color: ${c.hoverColor};`),
    pad(6, '}'),
    pad(4, '`}</style>'),
    pad(2, '</div>'),
  ].join('\n');
}

// A picture's markup line is kept per content record, which a move or a
// resize hands on unchanged: only the small line with the box changes, and
// the same (possibly huge) string is handed on, not an equal copy.
const markupLines = new WeakMap();

function markupLine(content) {
  let line = markupLines.get(content);
  if (line === undefined) {
    line = `${pad(4, String(content.svg ?? '').trim())}\n`;
    markupLines.set(content, line);
  }
  return line;
}

function pictureLines({ x, y, width, height, content }) {
  return [
    `${pad(2, `<div style={{ position: 'absolute', left: '${x}px', top: '${y}px', width: '${width}px', height: '${height}px' }}>`)}\n`,
    markupLine(content),
    `${pad(2, '</div>')}\n`,
  ];
}

// Elements are replaced, never changed in place, so the text of an element is
// built once per element object: a drag rebuilds only the dragged element's.
// The screen shows each of an element's lines, with its line feed, on its
// own, so that a move rewrites only what changed.
const linesOf = new WeakMap();

export function elementLines(element) {
  let lines = linesOf.get(element);
  if (lines === undefined) {
    lines = element.type === 'button' ? [`${buttonBlock(element)}\n`] : pictureLines(element);
    linesOf.set(element, lines);
  }
  return lines;
}

export const CODE_HEADER = HEADER.join('\n');
export const CODE_FOOTER = FOOTER;

// The whole text; with no element, an empty line stands between the header
// and the footer.
export function compositionCode(elements) {
  const body = elements.length > 0 ? elements.flatMap(elementLines).join('') : '\n';
  return `${CODE_HEADER}\n${body}${CODE_FOOTER}`.trim();
}
