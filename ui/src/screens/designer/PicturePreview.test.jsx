import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import PicturePreview, { bitmapSize } from './PicturePreview.jsx';

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4" fill="red"/></svg>';

// jsdom decodes no images and has no 2D canvas: both stand-ins record what
// the preview asks of them.
let decoded;
let draws;
beforeEach(() => {
  decoded = [];
  draws = [];
  HTMLImageElement.prototype.decode = function decode() {
    decoded.push(this.src);
    return Promise.resolve();
  };
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function getContext(kind) {
    if (kind !== '2d') return null;
    const canvas = this;
    return { drawImage: (image, x, y, w, h) => draws.push({ src: image.src, size: [canvas.width, canvas.height], rect: [x, y, w, h] }) };
  });
});
afterEach(() => {
  cleanup();
  delete HTMLImageElement.prototype.decode;
  vi.restoreAllMocks();
});

const settle = () => act(async () => {});

describe('picture preview', () => {
  it('draws the picture once decoded, at its size on screen, and again only when that size changes', async () => {
    const view = render(<PicturePreview svg={SVG} width={100} height={50} zoom={1} />);
    await settle();
    expect(decoded).toHaveLength(1);
    expect(decoded[0].startsWith('data:image/svg+xml')).toBe(true);
    expect(draws).toEqual([{ src: decoded[0], size: [100, 50], rect: [0, 0, 100, 50] }]);

    view.rerender(<PicturePreview svg={SVG} width={100} height={50} zoom={1} />);
    await settle();
    expect(draws).toHaveLength(1);

    view.rerender(<PicturePreview svg={SVG} width={100} height={50} zoom={2.5} />);
    await settle();
    expect(draws.at(-1).size).toEqual([250, 125]);
    view.rerender(<PicturePreview svg={SVG} width={0} height={50} zoom={2.5} />);
    await settle();
    expect(draws).toHaveLength(2);
    expect(decoded).toHaveLength(1);
  });

  it('shows the image itself where there is no 2D canvas', async () => {
    HTMLCanvasElement.prototype.getContext.mockReturnValue(null);
    const view = render(<PicturePreview svg={SVG} width={10} height={10} zoom={1} />);
    await settle();
    expect(view.container.querySelector('.svg-preview > img').getAttribute('src')).toBe(decoded[0]);
  });

  it('shows the text of markup without a picture', () => {
    const view = render(<PicturePreview svg="<b>only</b> text" width={10} height={10} zoom={1} />);
    expect(view.container.querySelector('.svg-preview').innerHTML).toBe('only text');
  });

  it.each([
    [100, 100, 1, [100, 100]],
    [100.4, 20.6, 2, [201, 41]],
    [-5, 10, 1, [0, 10]],
    [5000, 5000, 1, [2000, 2000]],
    [500, 500, 5, [2000, 2000]],
  ])('a %s × %s box at scale %s is drawn as %j pixels', (w, h, scale, size) => {
    expect(bitmapSize(w, h, scale)).toEqual(size);
  });
});
