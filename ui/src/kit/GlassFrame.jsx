import { classNames } from './classNames.js';

const EASE = '0.5s cubic-bezier(0.4, 0, 0.2, 1)';

// Fill outline: top-left and bottom-right corners cut at 45° by `bevel`.
export function glassClipPath(bevel) {
  return `polygon(0 ${bevel}px, ${bevel}px 0, 100% 0, 100% calc(100% - ${bevel}px), calc(100% - ${bevel}px) 100%, 0 100%)`;
}

// A 3b × 3b octagon outline; sliced at b as a border image, its nine pieces
// stretch into a 1 px edge with all four corners cut.
export function glassEdgeSvg(bevel, borderColor) {
  const b = bevel;
  const s = 3 * b;
  const d = `M0 ${b} L${b} 0 L${2 * b} 0 L${s} ${b} L${s} ${2 * b} L${2 * b} ${s} L${b} ${s} L0 ${2 * b} Z`;
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${s}" height="${s}" viewBox="0 0 ${s} ${s}">` +
    `<path d="${d}" fill="none" stroke="${borderColor}" stroke-width="2"/></svg>`
  );
}

// The edge picture is a document of its own, where the page's custom
// properties do not exist: a colour such as "var(--primary)" is looked up on
// the document root first (else its fallback), or the edge would not be drawn.
export function resolveEdgeColor(color, root = document.documentElement) {
  const match = /^var\(\s*(--[\w-]+)\s*(?:,\s*(.+?))?\s*\)$/.exec(color.trim());
  if (!match) return color;
  const value = getComputedStyle(root).getPropertyValue(match[1]).trim();
  return value || (match[2] !== undefined ? resolveEdgeColor(match[2], root) : color);
}

export function glassEdgeImage(bevel, borderColor) {
  return `data:image/svg+xml,${encodeURIComponent(glassEdgeSvg(bevel, borderColor))}`;
}

// Inline styles of the three layers. The glass variables come first so that a
// rule on the frame's container can restyle this one frame by inheritance.
export function glassLayerStyles({ bevel, opacity, blur, style, borderColor, borderOpacity, backgroundColor }) {
  const blurFilter = `blur(var(--glass-blur, ${blur}px))`;
  const has = (key) => style[key] !== undefined;
  return {
    container: {
      position: 'relative',
      display: 'flex',
      flexDirection: 'column',
      transition: `all ${EASE}`,
      ...style,
    },
    background: {
      position: 'absolute',
      inset: 0,
      pointerEvents: 'none',
      zIndex: 0,
      background: backgroundColor ?? `rgba(255, 255, 255, var(--glass-opacity, ${opacity}))`,
      backdropFilter: blurFilter,
      WebkitBackdropFilter: blurFilter,
      clipPath: glassClipPath(bevel),
      transition: `all ${EASE}`,
    },
    border: {
      position: 'absolute',
      inset: 0,
      pointerEvents: 'none',
      zIndex: 1,
      border: '1px solid transparent',
      borderImageSource: `url("${glassEdgeImage(bevel, resolveEdgeColor(borderColor))}")`,
      borderImageSlice: bevel,
      borderImageWidth: '1px',
      opacity: borderOpacity ?? 'var(--border-opacity, 0.1)',
      transition: `opacity ${EASE}`,
    },
    content: {
      position: 'relative',
      zIndex: 2,
      display: style.display === 'flex' ? 'flex' : 'block',
      flexDirection: style.flexDirection ?? 'column',
      flex: style.flex ?? (has('height') || has('maxHeight') ? 1 : 'none'),
      height: has('height') ? '100%' : 'auto',
      width: has('width') ? '100%' : 'auto',
    },
  };
}

export default function GlassFrame({
  children,
  className = '',
  bevel = 30,
  opacity = 0.1,
  blur = 16,
  style = {},
  onClick,
  borderColor = 'white',
  borderOpacity,
  backgroundColor,
  title,
}) {
  const s = glassLayerStyles({ bevel, opacity, blur, style, borderColor, borderOpacity, backgroundColor });
  return (
    <div className={classNames('glass-frame-container', className)} style={s.container} onClick={onClick} title={title}>
      <div className="glass-frame-bg" style={s.background} />
      <div className="glass-frame-border" style={s.border} />
      <div className="glass-frame-content" style={s.content}>
        {children}
      </div>
    </div>
  );
}
