// The background's violet field: slowly drifting bands, brighter toward the
// centre. Each pixel's colour, for a field of width × height at `seconds`
// (uv and t as below, y counted from the bottom):
//   uv = (pixel / size) * 2 - 1, uv.x *= width / height; t = seconds * 0.08
//   p = uv turned counter-clockwise by t * 0.15 radians
//   n = sum over five octaves of amp * sin(2 p.x + t + sin(1.5 p.y + 0.7 t)),
//       p scaled by 1.5 and turned by 0.5 rad after each, amp = 0.5, * 0.6 each
//   colour = dark + (purple - dark) * (n / 2 + 1 / 2) + glow * max(0, 0.3 n),
//            times the vignette 1.4 - 0.4 * |uv|

const DARK = [0.08, 0.02, 0.18];
const PURPLE = [0.15, 0.06, 0.35];
const GLOW = [0.35, 0.12, 0.65];
const OCTAVES = 5;
const COS_HALF = Math.cos(0.5);
const SIN_HALF = Math.sin(0.5);

// The field's value n at uv (aspect-corrected) and t.
function bands(ux, uy, t, cosA, sinA) {
  let px = ux * cosA - uy * sinA;
  let py = ux * sinA + uy * cosA;
  let n = 0;
  let amp = 0.5;
  for (let i = 0; i < OCTAVES; i++) {
    n += amp * Math.sin(2 * px + t + Math.sin(1.5 * py + 0.7 * t));
    const sx = px * 1.5;
    const sy = py * 1.5;
    px = sx * COS_HALF - sy * SIN_HALF;
    py = sx * SIN_HALF + sy * COS_HALF;
    amp *= 0.6;
  }
  return n;
}

// The colour (0..1 RGB, not clamped) of the point (x, y) of a width × height
// field at `seconds`; (x, y) is a pixel's centre, y counted from the bottom.
export function fieldColour(x, y, width, height, seconds) {
  const ux = ((x / width) * 2 - 1) * (width / height);
  const uy = (y / height) * 2 - 1;
  const t = seconds * 0.08;
  const n = bands(ux, uy, t, Math.cos(t * 0.15), Math.sin(t * 0.15));
  const mix = n * 0.5 + 0.5;
  const glow = Math.max(0, n * 0.3);
  const vignette = 1.4 - 0.4 * Math.hypot(ux, uy);
  return [0, 1, 2].map((k) => (DARK[k] + (PURPLE[k] - DARK[k]) * mix + GLOW[k] * glow) * vignette);
}

// Paints the field at `seconds` into `image` (an ImageData, rows top to
// bottom, opaque). Allocates nothing: it runs for every frame.
export function paintField(image, seconds) {
  const { width, height, data } = image;
  const t = seconds * 0.08;
  const cosA = Math.cos(t * 0.15);
  const sinA = Math.sin(t * 0.15);
  const aspect = width / height;
  let i = 0;
  for (let row = 0; row < height; row++) {
    const uy = ((height - row - 0.5) / height) * 2 - 1;
    for (let column = 0; column < width; column++) {
      const ux = (((column + 0.5) / width) * 2 - 1) * aspect;
      const n = bands(ux, uy, t, cosA, sinA);
      const mix = n * 0.5 + 0.5;
      const glow = n > 0 ? n * 0.3 : 0;
      const vignette = (1.4 - 0.4 * Math.sqrt(ux * ux + uy * uy)) * 255;
      // Uint8ClampedArray rounds and clamps as a GPU writes a colour.
      data[i] = (DARK[0] + (PURPLE[0] - DARK[0]) * mix + GLOW[0] * glow) * vignette;
      data[i + 1] = (DARK[1] + (PURPLE[1] - DARK[1]) * mix + GLOW[1] * glow) * vignette;
      data[i + 2] = (DARK[2] + (PURPLE[2] - DARK[2]) * mix + GLOW[2] * glow) * vignette;
      data[i + 3] = 255;
      i += 4;
    }
  }
  return image;
}
