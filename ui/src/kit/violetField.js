// The background's violet field computed on the CPU: the same formula as the
// fragment shader in ShaderBackground.jsx, line for line, for the still frame
// that shows before the shader has started.

const DARK = [0.08, 0.02, 0.18];
const PURPLE = [0.15, 0.06, 0.35];
const GLOW = [0.35, 0.12, 0.65];
const COS_HALF = Math.cos(0.5);
const SIN_HALF = Math.sin(0.5);

// The colour (0..1 RGB) of the pixel whose centre is at (x, y) of a
// width × height field, y counted from the bottom as GL does, at `seconds`.
export function fieldColour(x, y, width, height, seconds) {
  let ux = (x / width) * 2 - 1;
  const uy = (y / height) * 2 - 1;
  ux *= width / height;
  const t = seconds * 0.08;
  // p = uv * rot(a): turns uv by +a.
  const a = t * 0.15;
  const c = Math.cos(a);
  const s = Math.sin(a);
  let px = ux * c - uy * s;
  let py = ux * s + uy * c;
  let n = 0;
  let amp = 0.5;
  for (let i = 0; i < 5; i++) {
    n += amp * Math.sin(2 * px + t + Math.sin(1.5 * py + 0.7 * t));
    const sx = px * 1.5;
    const sy = py * 1.5;
    px = sx * COS_HALF - sy * SIN_HALF;
    py = sx * SIN_HALF + sy * COS_HALF;
    amp *= 0.6;
  }
  const mix = n * 0.5 + 0.5;
  const glow = Math.max(0, n * 0.3);
  const vignette = 1.4 - 0.4 * Math.hypot(ux, uy);
  return [0, 1, 2].map((k) => (DARK[k] + (PURPLE[k] - DARK[k]) * mix + GLOW[k] * glow) * vignette);
}

// Fills `image` (an ImageData, rows top to bottom) with the field at `seconds`.
export function paintField(image, seconds) {
  const { width, height, data } = image;
  for (let row = 0; row < height; row++) {
    const y = height - row - 0.5;
    for (let x = 0; x < width; x++) {
      const [r, g, b] = fieldColour(x + 0.5, y, width, height, seconds);
      const i = (row * width + x) * 4;
      data[i] = Math.round(Math.min(1, Math.max(0, r)) * 255);
      data[i + 1] = Math.round(Math.min(1, Math.max(0, g)) * 255);
      data[i + 2] = Math.round(Math.min(1, Math.max(0, b)) * 255);
      data[i + 3] = 255;
    }
  }
  return image;
}
