// The emblem: three outlined bars laid along the sides of an upright
// triangle, overshooting the corners and woven so that each bar lies over its
// neighbour at one corner and under the other one at the next, with a violet
// neon glow around the strokes. Drawn straight from geometry at any size, so
// the logo and the sign-in picture are both sharp.
import { Canvas, blur, clamp, convex, cover, hex, line, mixColor, smoothstep } from './draw.mjs';

const NEON = hex('#a855f7');
const NEON_DEEP = hex('#7c3aed');
const HOT = hex('#f3e8ff');
const FILL_TOP = hex('#2a1052');
const FILL_BOTTOM = hex('#12062a');
const GLOW = hex('#8b5cf6');

const OUTER = 0.5; // inradius of the unit triangle (circumradius 1)
const BAR = 0.2; // bar thickness
const OVERSHOOT = 0.16; // how far a bar runs past the corner it crosses

const vertex = (k) => {
  const a = Math.PI / 2 + (2 * Math.PI * k) / 3;
  return [Math.cos(a), Math.sin(a)];
};
// Outward normal of side k (from vertex k to vertex k + 1).
const normal = (k) => {
  const a = Math.PI / 2 + (2 * Math.PI * k) / 3 + Math.PI / 3;
  return [Math.cos(a), Math.sin(a)];
};
// Intersection of the lines n1.p = c1 and n2.p = c2.
function meet(n1, c1, n2, c2) {
  const det = n1[0] * n2[1] - n1[1] * n2[0];
  return [(c1 * n2[1] - c2 * n1[1]) / det, (n1[0] * c2 - n2[0] * c1) / det];
}

// Bar k: the band inside side k, its ends cut parallel to the two
// neighbouring sides, just beyond their outer edges.
function bar(k) {
  const n = normal(k), prev = normal((k + 2) % 3), next = normal((k + 1) % 3);
  const end = OUTER + OVERSHOOT;
  return [
    meet(n, OUTER, prev, end),
    meet(n, OUTER - BAR, prev, end),
    meet(n, OUTER - BAR, next, end),
    meet(n, OUTER, next, end),
  ];
}

const BARS = [0, 1, 2].map(bar);
const VERTS = [0, 1, 2].map(vertex);
const INNER = [0, 1, 2].map((k) => {
  const v = vertex(k);
  return [v[0] * 0.21, v[1] * 0.21];
});

// Outline box of the emblem in unit coordinates.
const ALL = BARS.flat();
const BOX = {
  x0: Math.min(...ALL.map((p) => p[0])), x1: Math.max(...ALL.map((p) => p[0])),
  y0: Math.min(...ALL.map((p) => p[1])), y1: Math.max(...ALL.map((p) => p[1])),
};

// Draws the emblem with its outline box centred on (cx, cy) and `boxWidth`
// pixels wide, on a transparent canvas of the given width and height.
export function drawEmblem(width, height, cx, cy, boxWidth) {
  const size = boxWidth / (BOX.x1 - BOX.x0);
  const ox = cx - ((BOX.x0 + BOX.x1) / 2) * size;
  const oy = cy + ((BOX.y0 + BOX.y1) / 2) * size;
  const toPx = ([x, y]) => [ox + x * size, oy - y * size];
  const bars = BARS.map((quad) => convex(quad.map(toPx)));
  const inner = convex(INNER.map(toPx));
  const verts = VERTS.map(toPx);

  const stroke = Math.max(1.2, size * 0.022); // neon tube width
  const thin = Math.max(0.8, size * 0.007); // inner pin-stripe
  const inset = size * BAR * 0.5; // pin-stripe runs along the bar's middle
  const gap = stroke * 1.6; // clear space where one bar dives under another
  const top = oy - BOX.y1 * size, bottom = oy - BOX.y0 * size;

  const core = new Canvas(width, height);
  const lightMask = new Float32Array(width * height);
  const order = [0, 0, 0];
  core.each(ox + BOX.x0 * size - 2, top - 2, ox + BOX.x1 * size + 2, bottom + 2, (x, y, i) => {
    // layer order at this pixel: at the nearest corner the incoming bar lies
    // over the outgoing one; the third bar does not reach there.
    let near = 0, best = Infinity;
    for (let k = 0; k < 3; k++) {
      const d = (x - verts[k][0]) ** 2 + (y - verts[k][1]) ** 2;
      if (d < best) { best = d; near = k; }
    }
    order[0] = (near + 1) % 3; order[1] = near; order[2] = (near + 2) % 3;

    const shade = clamp((y - top) / (bottom - top));
    const fill = mixColor(FILL_TOP, FILL_BOTTOM, shade);
    const neon = mixColor(NEON, NEON_DEEP, shade * 0.8);
    let light = 0;
    for (let layer = 0; layer < 3; layer++) {
      const d = bars[order[layer]](x, y);
      if (d > gap + 1) continue;
      if (layer > 0) {
        // cut the bars underneath back to leave a dark seam around this one
        const keep = 1 - cover(d - gap);
        for (let c = 0; c < 4; c++) core.data[i + c] *= keep;
        light *= keep;
      }
      core.blend(i, fill, cover(d) * 0.96);
      const tube = line(d + stroke / 2, stroke);
      const stripe = line(d + inset, thin) * 0.55;
      const glowIn = smoothstep(size * 0.08, 0, -d) * cover(d) * 0.25;
      core.blend(i, neon, glowIn);
      core.blend(i, neon, stripe);
      core.blend(i, neon, tube);
      core.blend(i, HOT, tube * clamp(1 - Math.abs(d + stroke / 2) / (stroke * 0.3)) * 0.8);
      light = Math.max(light, tube, stripe * 0.5);
    }
    // the small solid triangle at the heart
    const di = inner(x, y);
    if (di < stroke * 2) {
      const c = cover(di);
      // two facets, lit from the upper left, like a small pyramid
      const t = clamp((y - (oy - size * 0.21)) / (size * 0.32));
      const facet = mixColor(mixColor(HOT, NEON, t * 0.7), mixColor(NEON, NEON_DEEP, t), clamp(x - ox + 0.5));
      core.blend(i, facet, c);
      light = Math.max(light, c * 0.6);
    }
    lightMask[i / 4] = light;
  });

  // glow: two blurred copies of the lit strokes, tight and wide
  const tight = blur(lightMask, width, height, size * 0.03);
  const wide = blur(lightMask, width, height, size * 0.12);
  const out = new Canvas(width, height);
  for (let p = 0, i = 0; p < lightMask.length; p++, i += 4) {
    const g = clamp(tight[p] * 1.4 + wide[p] * 2.2);
    if (g > 0.002) out.blend(i, GLOW, g);
  }
  out.over(core);
  // a little bloom over the strokes themselves
  const d = out.data;
  for (let p = 0, i = 0; p < lightMask.length; p++, i += 4) {
    const b = tight[p] * 0.35;
    if (b <= 0.002) continue;
    d[i] = Math.min(d[i + 3], d[i] + GLOW[0] * b * d[i + 3]);
    d[i + 1] = Math.min(d[i + 3], d[i + 1] + GLOW[1] * b * d[i + 3]);
    d[i + 2] = Math.min(d[i + 3], d[i + 2] + GLOW[2] * b * d[i + 3]);
  }
  return out;
}
