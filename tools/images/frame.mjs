// frametext.png and frametexthover.png: the text field's frame, a dark navy
// band with slanted ends, each end capped by a violet bar. At rest the long
// edges are a faint violet; on hover every edge is bright and the inside
// catches a little of the light.
import { Canvas, clamp, convex, cover, hex, line, mixColor, smoothstep } from './draw.mjs';

export const NORMAL = { width: 397, height: 63 };
export const HOVER = { width: 398, height: 64 };

const SLANT = 16; // horizontal run of the slanted ends
const CAP = 7; // cap bar width
const GAP = 3; // dark gap between a cap and the field

export function render(hover) {
  const { width: W, height: H } = hover ? HOVER : NORMAL;
  const m = 1; // keep the anti-aliased edge inside the picture
  const canvas = new Canvas(W, H);
  const field = convex([[m + SLANT, m], [W - m, m], [W - m - SLANT, H - m], [m, H - m]]);
  const capL = convex([[m + SLANT, m], [m + SLANT + CAP, m], [m + CAP, H - m], [m, H - m]]);
  const capR = convex([[W - m - CAP, m], [W - m, m], [W - m - SLANT, H - m], [W - m - SLANT - CAP, H - m]]);
  const innerL = convex([[m + SLANT + CAP + GAP, m], [W, m], [W, H - m], [m + CAP + GAP, H - m]]);
  const innerR = convex([[0, m], [W - m - CAP - GAP, m], [W - m - SLANT - CAP - GAP, H - m], [0, H - m]]);

  const navyTop = hex('#121634'), navyBottom = hex('#0a0c1e');
  const edge = hex(hover ? '#b982ff' : '#8c4cff');
  const capTop = hex(hover ? '#c9a0ff' : '#9d6bff'), capBottom = hex(hover ? '#9a4dff' : '#6d28d9');
  const white = hex('#ffffff');

  canvas.each(0, 0, W, H, (x, y, i) => {
    const v = clamp((y - m) / (H - 2 * m));
    const df = field(x, y);
    if (df > 1) return;
    // the body between the caps
    const body = cover(Math.max(df, innerL(x, y), innerR(x, y)));
    canvas.blend(i, mixColor(navyTop, navyBottom, v), body * 0.92);
    // glassy sheen over the upper half
    canvas.blend(i, white, body * 0.035 * (1 - smoothstep(0.1, 0.55, v)));
    if (hover) canvas.blend(i, edge, body * smoothstep(10, 0, -df) * 0.22);
    // edges: faint on the long sides at rest, bright all round on hover
    const rim = line(df + 0.75, hover ? 1.6 : 1.1) * (hover ? 1 : 0.45);
    canvas.blend(i, edge, rim);
    // the two end caps
    const cap = cover(Math.min(capL(x, y), capR(x, y)));
    canvas.blend(i, mixColor(capTop, capBottom, v), cap);
    canvas.blend(i, white, cap * line(Math.min(capL(x, y), capR(x, y)) + 1, 1) * (hover ? 0.45 : 0.2));
  });
  return canvas;
}
