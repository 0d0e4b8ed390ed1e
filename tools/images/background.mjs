// background.png: looking straight up a triangular stairwell lit in violet.
// The stairs are a triangular helix (one flight along each wall, a flat
// landing in each corner) whose inner edge carries a neon strip; the camera
// sits on the shaft's axis, so each pixel's ray is traced analytically: the
// triangle "radius" of the pixel gives the height at which the ray meets the
// flights' inner edge, the flights' underside or the wall.
import { Canvas, blur, clamp, hex, mix, mixColor, rng, smoothstep } from './draw.mjs';

export const WIDTH = 1200;
export const HEIGHT = 800;

const VP = [636, 356]; // where the shaft vanishes
const TURN = -0.22; // rotation of the shaft's triangle on the picture
const FOCAL = 330; // projected triangle radius of the well edge at height 1
const RISE = 0.95; // height gained by one full turn of the stairs
const WALL = 1.7; // wall distance over well-edge distance from the axis
const SLAB = 0.12; // thickness of a flight
const ROOF = 26; // height of the roof light
const STEPS = 12; // steps per flight

const SIDES = [0, 1, 2].map((k) => {
  const a = TURN + Math.PI / 2 + (2 * Math.PI * k) / 3; // normal of side k
  return { nx: Math.cos(a), ny: Math.sin(a), tx: -Math.sin(a), ty: Math.cos(a) };
});

const UNDER = hex('#1b0f33');
const UNDER_LIT = hex('#4a2a86');
const FASCIA = hex('#120824');
const WALLC = hex('#0d0718');
const STRIP = hex('#b77dff');
const STRIP_HOT = hex('#f1e4ff');
const HAZE = hex('#5b2ea6');
const SKY = hex('#e9dcff');

// Per-flight brightness of the strips: a few dimmer or dead tubes make it
// look lived in.
const flicker = (() => {
  const r = rng(7);
  return Array.from({ length: 256 }, () => {
    const v = r();
    return v < 0.1 ? 0.25 : v < 0.25 ? 0.7 : 1;
  });
})();

// Colour seen along the ray through picture point (x, y); may exceed 1.
function sample(x, y) {
  const qx = x - VP[0], qy = y - VP[1];
  let side = 0, r = -Infinity;
  for (let k = 0; k < 3; k++) {
    const d = qx * SIDES[k].nx + qy * SIDES[k].ny;
    if (d > r) { r = d; side = k; }
  }
  r = Math.max(r, 1e-3);
  const s = SIDES[side];
  // position along the wall, 0..1 between corners
  const along = clamp(((qx * s.tx + qy * s.ty) / r / Math.sqrt(3) + 1) / 2);
  // progress of the helix in this turn: flights rise along the walls, flat
  // landings in the corners, in steps
  const flight = clamp((along - 0.14) / 0.72);
  const stepped = Math.floor(flight * STEPS) / STEPS;
  const turnPart = (side + stepped) / 3;

  // first turn n whose edge (heights h..h+SLAB at distance 1) the ray reaches
  const reach = FOCAL / r; // height at which the ray is 1 unit off axis
  let n = Math.max(0, Math.ceil((reach - SLAB - 1) / RISE - turnPart));
  let h = 1 + RISE * (n + turnPart);
  const spacing = (r * r * RISE) / (FOCAL * 3); // px between turns here, roughly
  const detail = smoothstep(0.8, 3, spacing);

  let colour, depth;
  if (h > ROOF) {
    depth = ROOF;
    colour = SKY;
  } else if (reach > h) {
    // the flight's front edge (fascia) with its strip along the lower lip
    depth = h;
    const lip = (reach - h) / SLAB; // 0 at the bottom of the edge, 1 at the top
    const px = (SLAB * r) / reach; // fascia height in pixels
    const strip = clamp(1.2 - (lip * px) / Math.max(0.9, px * 0.35));
    const glow = flicker[(n * 3 + side) & 255];
    colour = mixColor(FASCIA, mixColor(STRIP, STRIP_HOT, strip * strip), strip * glow);
    colour = colour.map((c) => c * mix(1, 1.6, strip * glow));
  } else if (r <= (WALL * FOCAL) / h) {
    // underside of the flight: lit from its edge strip, darker toward the wall
    depth = h;
    const u = (r * h) / FOCAL; // 1 at the edge, WALL at the wall
    const t = clamp((u - 1) / (WALL - 1));
    const light = Math.exp(-t * 3.2) * flicker[(n * 3 + side) & 255];
    const tone = [0.95, 1.15, 0.7][side];
    colour = mixColor(UNDER, UNDER_LIT, light * 0.8).map((c) => c * tone);
    // step lines on the underside
    const stepEdge = Math.abs(flight * STEPS - Math.round(flight * STEPS));
    if (flight > 0 && flight < 1) colour = colour.map((c) => c * (0.82 + 0.18 * clamp(stepEdge * 4)));
  } else {
    // the wall between two flights
    depth = (WALL * FOCAL) / r;
    const above = clamp((h - depth) / RISE);
    colour = mixColor(WALLC, UNDER, 0.3 + 0.7 * Math.exp(-above * 4));
    // a strip runs along the wall, parallel to the flight above it
    const scale = r / depth; // pixels per unit of height here
    const half = Math.max(0.5, 0.012 * scale);
    const slope = 1 + RISE * (n + (side + flight) / 3); // unstepped flight height
    const off = Math.abs(slope - depth - RISE * 0.45) * scale;
    const strip = clamp(0.5 + half - off) * Math.min(1, 0.024 * scale) * flicker[(n * 3 + side + 101) & 255];
    colour = mixColor(colour, mixColor(STRIP, STRIP_HOT, 0.3), strip).map((c) => c * (1 + strip * 0.4));
  }

  // far flights sink into the violet haze under the roof light
  const fog = 1 - Math.exp(-Math.max(0, depth - 1) * 0.11);
  colour = mixColor(colour, HAZE, fog * 0.85);
  // where the turns crowd together, blend toward their average tone
  if (detail < 1) colour = mixColor(mixColor(HAZE, STRIP, 0.35), colour, detail);
  return colour;
}

export function render() {
  const W = WIDTH, H = HEIGHT;
  const hdr = new Float32Array(W * H * 3);
  // 2 x 2 samples per pixel
  const offs = [-0.25, 0.25];
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const p = (y * W + x) * 3;
      for (const oy of offs) {
        for (const ox of offs) {
          const c = sample(x + 0.5 + ox, y + 0.5 + oy);
          hdr[p] += c[0] / 4; hdr[p + 1] += c[1] / 4; hdr[p + 2] += c[2] / 4;
        }
      }
    }
  }

  // bloom of the bright strips and the roof light
  const bright = new Float32Array(W * H);
  for (let i = 0; i < W * H; i++) {
    const l = hdr[i * 3] * 0.3 + hdr[i * 3 + 1] * 0.5 + hdr[i * 3 + 2] * 0.2;
    bright[i] = Math.max(0, l - 0.45);
  }
  const near = blur(bright, W, H, 6);
  const far = blur(bright, W, H, 40);
  const bloom = hex('#a25cff');

  const out = new Canvas(W, H);
  const grain = rng(0xb16b00b5);
  const d = out.data;
  const diag = Math.hypot(W / 2, H / 2);
  for (let i = 0, p = 0; p < W * H; p++, i += 4) {
    const x = (p % W) + 0.5, y = Math.floor(p / W) + 0.5;
    const b = near[p] * 0.9 + far[p] * 1.6;
    // glow of the roof light over everything, and a soft vignette
    const rc = Math.hypot(x - VP[0], y - VP[1]);
    const halo = Math.exp(-rc / 120) * 0.35;
    const vig = 1 - 0.55 * smoothstep(0.45, 1.05, Math.hypot(x - W / 2, y - H / 2) / diag);
    const n = (grain() - 0.5) * 0.012;
    for (let c = 0; c < 3; c++) {
      let v = (hdr[p * 3 + c] + bloom[c] * b + SKY[c] * halo) * vig + n;
      v = v < 0.8 ? v : 0.8 + 0.2 * (1 - Math.exp(-(v - 0.8) / 0.2)); // soft shoulder
      d[i + c] = clamp(v);
    }
    d[i + 3] = 1;
  }
  return out;
}
