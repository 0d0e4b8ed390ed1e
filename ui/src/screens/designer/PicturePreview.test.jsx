import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeLayout } from './fakeLayout.js';
import PicturePreview, { bitmapSize } from './PicturePreview.jsx';

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4" fill="red"/></svg>';

// jsdom decodes no images, has no 2D canvas and lays nothing out: the
// stand-ins record what the preview asks of them.
let decoded;
let draws;
let layout;
beforeEach(() => {
  decoded = [];
  draws = [];
  layout = installFakeLayout({ width: 100, height: 50 });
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
  layout.uninstall();
  delete HTMLImageElement.prototype.decode;
  vi.restoreAllMocks();
});

const settle = () => act(async () => {});
// The width and height the image document of a data address states.
const imageSize = (src) => {
  const root = new DOMParser().parseFromString(decodeURIComponent(src.split(',')[1]), 'image/svg+xml').documentElement;
  return [root.getAttribute('width'), root.getAttribute('height')];
};

describe('picture preview', () => {
  it('lays out an empty frame with the picture\'s own sizing, and shows the picture at the size it is given', async () => {
    const view = render(<PicturePreview svg={'<svg viewBox="0 0 4 4" width="80%" style="height: 3em"><rect onclick="x()"/></svg>'} zoom={1} />);
    const [frame] = layout.observed();
    expect(frame.outerHTML).toBe('<svg aria-hidden="true" width="80%" viewBox="0 0 4 4" style="height: 3em;"></svg>');
    expect(frame.parentNode.className).toBe('svg-preview');
    await settle();
    const canvas = view.container.querySelector('.svg-preview > canvas');
    expect([canvas.style.width, canvas.style.height]).toEqual(['100px', '50px']);
    expect(imageSize(decoded[0])).toEqual(['100', '50']);
  });

  it('draws the picture once decoded, at its size on screen, and again only when that size changes', async () => {
    const view = render(<PicturePreview svg={SVG} zoom={1} />);
    await settle();
    expect(decoded).toHaveLength(1);
    expect(decoded[0].startsWith('data:image/svg+xml')).toBe(true);
    expect(draws).toEqual([{ src: decoded[0], size: [100, 50], rect: [0, 0, 100, 50] }]);

    view.rerender(<PicturePreview svg={SVG} zoom={1} />);
    await settle();
    expect(draws).toHaveLength(1);

    // A zoom draws the same image again at the scale shown.
    view.rerender(<PicturePreview svg={SVG} zoom={2.5} />);
    await settle();
    expect(draws.at(-1).size).toEqual([250, 125]);
    expect(decoded).toHaveLength(1);

    // A new layout (the box was resized) makes an image of the new size.
    layout.layOut(layout.observed()[0], 40, 20);
    await settle();
    expect(decoded).toHaveLength(2);
    expect(imageSize(decoded[1])).toEqual(['40', '20']);
    expect(draws.at(-1)).toEqual({ src: decoded[1], size: [100, 50], rect: [0, 0, 100, 50] });
    const canvas = view.container.querySelector('.svg-preview > canvas');
    expect([canvas.style.width, canvas.style.height]).toEqual(['40px', '20px']);

    // The same size reported again changes nothing.
    layout.layOut(layout.observed()[0], 40, 20);
    await settle();
    expect([decoded.length, draws.length]).toEqual([2, 3]);
  });

  it('shows the image itself where there is no 2D canvas', async () => {
    HTMLCanvasElement.prototype.getContext.mockReturnValue(null);
    const view = render(<PicturePreview svg={SVG} zoom={1} />);
    await settle();
    const image = view.container.querySelector('.svg-preview > img');
    expect(image.getAttribute('src')).toBe(decoded[0]);
    expect([image.style.width, image.style.height]).toEqual(['100px', '50px']);
  });

  it('shows the text of markup without a picture', () => {
    const view = render(<PicturePreview svg="<b>only</b> text" zoom={1} />);
    expect(view.container.querySelector('.svg-preview').innerHTML).toBe('only text');
    expect(layout.observed()).toEqual([]);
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
