// qvl.png: the emblem with the product's wordmark beneath it, on a
// transparent background (the sign-in card's logo).
import { drawEmblem } from './emblem.mjs';
import { drawWordmark } from './wordmark.mjs';

export const WIDTH = 397;
export const HEIGHT = 334;

export function render() {
  const canvas = drawEmblem(WIDTH, HEIGHT, WIDTH / 2, 122, 236);
  drawWordmark(canvas, 'QVLAUNCHER', WIDTH / 2, 264, 34);
  return canvas;
}
