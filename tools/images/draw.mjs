// Small raster kit shared by the picture scripts: a float RGBA canvas with
// premultiplied alpha, signed-distance shapes for anti-aliased edges, box-blur
// glow and a PNG encoder. Everything is plain arithmetic, so the output is the
// same on every run.
import { PNG } from 'pngjs';

export const clamp = (v, lo = 0, hi = 1) => (v < lo ? lo : v > hi ? hi : v);
export const mix = (a, b, t) => a + (b - a) * t;
export function smoothstep(e0, e1, x) {
  const t = clamp((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// "#rrggbb" -> [r, g, b] in 0..1
export function hex(c) {
  const n = parseInt(c.slice(1), 16);
  return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255];
}
export const mixColor = (a, b, t) => [mix(a[0], b[0], t), mix(a[1], b[1], t), mix(a[2], b[2], t)];

// Coverage of a pixel by the inside (d < 0) of a signed distance given in
// pixels: a one-pixel linear ramp across the edge.
export const cover = (d) => clamp(0.5 - d);
// Coverage of a line of width w centred on the d = 0 contour.
export const line = (d, w) => clamp(0.5 - (Math.abs(d) - w / 2));

// Seeded PRNG (mulberry32) for grain and dither.
export function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// --- signed distances (negative inside) ---------------------------------

export function sdSegment(px, py, ax, ay, bx, by) {
  const dx = bx - ax, dy = by - ay;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : clamp(((px - ax) * dx + (py - ay) * dy) / len2);
  const ex = px - ax - dx * t, ey = py - ay - dy * t;
  return Math.sqrt(ex * ex + ey * ey);
}

export function sdRoundBox(px, py, cx, cy, hw, hh, r) {
  const qx = Math.abs(px - cx) - hw + r, qy = Math.abs(py - cy) - hh + r;
  const ox = Math.max(qx, 0), oy = Math.max(qy, 0);
  return Math.sqrt(ox * ox + oy * oy) + Math.min(Math.max(qx, qy), 0) - r;
}

// Convex polygon from its vertices (any winding): exact distance outside,
// largest edge distance inside.
export function convex(points) {
  const n = points.length;
  let area = 0;
  for (let i = 0; i < n; i++) {
    const [ax, ay] = points[i], [bx, by] = points[(i + 1) % n];
    area += ax * by - bx * ay;
  }
  const s = area > 0 ? 1 : -1;
  const edges = [];
  for (let i = 0; i < n; i++) {
    const [ax, ay] = points[i], [bx, by] = points[(i + 1) % n];
    const len = Math.hypot(bx - ax, by - ay);
    // outward normal of a counter-clockwise edge is (dy, -dx)
    const nx = (s * (by - ay)) / len, ny = (-s * (bx - ax)) / len;
    edges.push({ ax, ay, bx, by, nx, ny, c: nx * ax + ny * ay });
  }
  return (px, py) => {
    let inside = -Infinity, outside = Infinity, out = false;
    for (const e of edges) {
      const d = e.nx * px + e.ny * py - e.c;
      if (d > inside) inside = d;
      if (d > 0) {
        out = true;
        const sd = sdSegment(px, py, e.ax, e.ay, e.bx, e.by);
        if (sd < outside) outside = sd;
      }
    }
    return out ? outside : inside;
  };
}

// --- canvas ----------------------------------------------------------------

export class Canvas {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.data = new Float32Array(width * height * 4); // premultiplied RGBA
  }

  // Source-over with a straight colour and an alpha.
  blend(i, c, a) {
    if (a <= 0) return;
    const d = this.data, k = 1 - a;
    d[i] = c[0] * a + d[i] * k;
    d[i + 1] = c[1] * a + d[i + 1] * k;
    d[i + 2] = c[2] * a + d[i + 2] * k;
    d[i + 3] = a + d[i + 3] * k;
  }

  // Paint `top` (same size) over this canvas.
  over(top) {
    const d = this.data, s = top.data;
    for (let i = 0; i < d.length; i += 4) {
      const k = 1 - s[i + 3];
      d[i] = s[i] + d[i] * k;
      d[i + 1] = s[i + 1] + d[i + 1] * k;
      d[i + 2] = s[i + 2] + d[i + 2] * k;
      d[i + 3] = s[i + 3] + d[i + 3] * k;
    }
    return this;
  }

  // Run fn(x + .5, y + .5, index) over a clipped pixel box.
  each(x0, y0, x1, y1, fn) {
    const xa = Math.max(0, Math.floor(x0)), ya = Math.max(0, Math.floor(y0));
    const xb = Math.min(this.width, Math.ceil(x1)), yb = Math.min(this.height, Math.ceil(y1));
    for (let y = ya; y < yb; y++) {
      for (let x = xa; x < xb; x++) fn(x + 0.5, y + 0.5, (y * this.width + x) * 4);
    }
  }

  // Straight 8-bit RGBA, rows top to bottom; fully transparent pixels are
  // all zero.
  toRGBA() {
    const out = Buffer.alloc(this.width * this.height * 4);
    const d = this.data;
    for (let i = 0; i < d.length; i += 4) {
      const a = clamp(d[i + 3]);
      if (Math.round(a * 255) === 0) continue;
      for (let c = 0; c < 3; c++) out[i + c] = Math.round(clamp(d[i + c] / a) * 255);
      out[i + 3] = Math.round(a * 255);
    }
    return out;
  }
}

// Single-channel blur of w * h values: three box passes per axis, which is
// close to a Gaussian whose spread is roughly `radius` pixels.
export function blur(src, w, h, radius) {
  const r = Math.max(1, Math.round(radius / 1.7));
  let a = Float32Array.from(src), b = new Float32Array(src.length);
  const pass = (from, to, n, count, stride, step) => {
    const norm = 1 / (2 * r + 1);
    for (let line = 0; line < count; line++) {
      const base = line * stride;
      let sum = 0;
      for (let k = -r; k <= r; k++) sum += from[base + clamp(k, 0, n - 1) * step];
      for (let k = 0; k < n; k++) {
        to[base + k * step] = sum * norm;
        const add = Math.min(k + r + 1, n - 1), sub = Math.max(k - r, 0);
        sum += from[base + add * step] - from[base + sub * step];
      }
    }
  };
  for (let i = 0; i < 3; i++) {
    pass(a, b, w, h, w, 1);
    [a, b] = [b, a];
  }
  for (let i = 0; i < 3; i++) {
    pass(a, b, h, w, 1, w);
    [a, b] = [b, a];
  }
  return a;
}

export function encodePng(width, height, rgba) {
  const png = new PNG({ width, height, colorType: 6, inputColorType: 6, bitDepth: 8, inputHasAlpha: true });
  rgba.copy(png.data);
  return PNG.sync.write(png, { colorType: 6, inputColorType: 6, bitDepth: 8, inputHasAlpha: true, deflateLevel: 9 });
}
