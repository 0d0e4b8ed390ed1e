// logo.png: the emblem alone on a transparent background (also the window icon).
import { drawEmblem } from './emblem.mjs';

export const WIDTH = 727;
export const HEIGHT = 723;

export function render() {
  return drawEmblem(WIDTH, HEIGHT, WIDTH / 2, HEIGHT / 2, 600);
}
