// player.png: a white two-person outline on a violet square with soft
// corners (the online badge's icon).
import { Canvas, clamp, cover, hex, line, mixColor, sdRoundBox, sdSegment } from './draw.mjs';

export const WIDTH = 59;
export const HEIGHT = 59;

// The people, as polylines on a 24-unit grid: the front person's head and
// shoulders, and the one behind, of whom only the right edge shows.
function arc(cx, cy, r, from, to, steps = 24) {
  return Array.from({ length: steps + 1 }, (_, k) => {
    const a = from + ((to - from) * k) / steps;
    return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
  });
}
const PI = Math.PI;
const PEOPLE = [
  [[17, 21], [17, 19], ...arc(13, 19, 4, 0, -PI / 2), ...arc(5, 19, 4, -PI / 2, -PI), [1, 19], [1, 21]],
  arc(9, 7, 4, 0, 2 * PI, 48),
  [[23, 21], [23, 19], ...arc(19, 19, 4, 0, -Math.acos(0.25) )],
  arc(15, 7, 4, -Math.acos(0.25), Math.acos(0.25)),
];

export function render() {
  const canvas = new Canvas(WIDTH, HEIGHT);
  const top = hex('#b06cff'), bottom = hex('#6d28d9'), white = hex('#ffffff');
  const scale = 1.5, ox = (WIDTH - 24 * scale) / 2, oy = (HEIGHT - 22 * scale) / 2 - scale;
  const segs = [];
  for (const poly of PEOPLE) {
    for (let k = 1; k < poly.length; k++) {
      const [ax, ay] = poly[k - 1], [bx, by] = poly[k];
      segs.push([ox + ax * scale, oy + ay * scale, ox + bx * scale, oy + by * scale]);
    }
  }
  const stroke = 2 * scale;
  canvas.each(0, 0, WIDTH, HEIGHT, (x, y, i) => {
    const d = sdRoundBox(x, y, WIDTH / 2, HEIGHT / 2, WIDTH / 2, HEIGHT / 2, 13);
    const body = cover(d);
    if (body <= 0) return;
    const t = clamp((x + y) / (WIDTH + HEIGHT));
    canvas.blend(i, mixColor(top, bottom, t), body);
    // a faint lit rim along the inside of the edge
    canvas.blend(i, white, line(d + 1, 1) * 0.18 * (1 - t));
    let best = Infinity;
    for (const [ax, ay, bx, by] of segs) best = Math.min(best, sdSegment(x, y, ax, ay, bx, by));
    canvas.blend(i, white, cover(best - stroke / 2) * body);
  });
  return canvas;
}
