// The product's wordmark in angular capitals drawn as strokes: each letter is
// a few polylines in a box one unit high, rendered as the distance to its
// segments, so no font is needed.
import { blur, clamp, cover, hex, mixColor } from './draw.mjs';

const W = 0.66; // letter width
const C = 0.2; // corner chamfer
const GLYPHS = {
  Q: [
    [[C, 0], [W - C, 0], [W, C], [W, 1 - C], [W - C, 1], [C, 1], [0, 1 - C], [0, C], [C, 0]],
    [[W * 0.56, 0.7], [W + 0.06, 1.12]],
  ],
  V: [[[0, 0], [W / 2, 1], [W, 0]]],
  L: [[[0, 0], [0, 1], [W * 0.92, 1]]],
  A: [
    [[0, 1], [W / 2, 0], [W, 1]],
    [[W * 0.24, 0.62], [W * 0.76, 0.62]],
  ],
  U: [[[0, 0], [0, 1 - C], [C, 1], [W - C, 1], [W, 1 - C], [W, 0]]],
  N: [[[0, 1], [0, 0], [W, 1], [W, 0]]],
  C: [[[W, 0], [C, 0], [0, C], [0, 1 - C], [C, 1], [W, 1]]],
  H: [[[0, 0], [0, 1]], [[W, 0], [W, 1]], [[0, 0.5], [W, 0.5]]],
  E: [[[W, 0], [0, 0], [0, 1], [W, 1]], [[0, 0.5], [W * 0.78, 0.5]]],
  R: [
    [[0, 1], [0, 0], [W - C, 0], [W, C], [W, 0.5 - C * 0.6], [W - C * 0.6, 0.5], [0, 0.5]],
    [[W * 0.42, 0.5], [W, 1]],
  ],
};
const TRACKING = 0.3;
const STROKE = 0.15;

export const textWidth = (text) => text.length * W + (text.length - 1) * TRACKING;

// Paints `text` in white capitals `height` pixels high, centred on cx with
// its top at `top`, with a soft violet glow, onto `canvas`.
export function drawWordmark(canvas, text, cx, top, height) {
  const { width: cw, height: chh } = canvas;
  const left = cx - (textWidth(text) * height) / 2;
  const segs = [];
  [...text].forEach((ch, n) => {
    const x0 = left + n * (W + TRACKING) * height;
    for (const poly of GLYPHS[ch]) {
      for (let k = 1; k < poly.length; k++) {
        const [ax, ay] = poly[k - 1], [bx, by] = poly[k];
        segs.push([x0 + ax * height, top + ay * height, x0 + bx * height, top + by * height]);
      }
    }
  });
  const half = (STROKE * height) / 2;
  const pad = half + 2;
  const mask = new Float32Array(cw * chh);
  canvas.each(left - pad, top - pad, left + textWidth(text) * height + pad, top + height * 1.15 + pad, (x, y, i) => {
    let best = Infinity;
    for (const [ax, ay, bx, by] of segs) {
      // cheap box reject before the exact distance
      if (x < Math.min(ax, bx) - pad || x > Math.max(ax, bx) + pad || y < Math.min(ay, by) - pad || y > Math.max(ay, by) + pad) continue;
      const dx = bx - ax, dy = by - ay;
      const t = clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy));
      const d = Math.hypot(x - ax - dx * t, y - ay - dy * t);
      if (d < best) best = d;
    }
    mask[i / 4] = cover(best - half);
  });

  const glow = blur(mask, cw, chh, height * 0.22);
  const violet = hex('#a855f7');
  const white = hex('#ffffff');
  const lilac = hex('#efe6ff');
  for (let p = 0, i = 0; p < mask.length; p++, i += 4) {
    if (glow[p] > 0.002) canvas.blend(i, violet, clamp(glow[p] * 1.2) * 0.6);
    if (mask[p] > 0) {
      const y = Math.floor(p / cw) + 0.5;
      canvas.blend(i, mixColor(white, lilac, clamp((y - top) / height)), mask[p]);
    }
  }
}
