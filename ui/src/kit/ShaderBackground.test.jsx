import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import ShaderBackground, { BACKGROUND_FPS, FIELD_DIVISOR } from './ShaderBackground.jsx';
import { fieldColour } from './violetField.js';

afterEach(cleanup);

// A 2D context that records the pictures put on the canvas (jsdom has none).
function recordingContext(canvas) {
  const frames = [];
  return {
    frames,
    context: {
      createImageData: (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
      putImageData: (image) => frames.push({ width: canvas.width, height: canvas.height, data: image.data.slice() }),
    },
  };
}

describe('ShaderBackground', () => {
  let contexts;
  let focused;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'setTimeout', 'clearTimeout'] });
    contexts = [];
    focused = true;
    vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function getContext(kind) {
      if (kind !== '2d') return null;
      const recorded = recordingContext(this);
      contexts.push(recorded);
      return recorded.context;
    });
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  // The colour the field gives the pixel (column, row) of a frame, as bytes.
  const expectedPixel = (frame, column, row, seconds) =>
    fieldColour(column + 0.5, frame.height - row - 0.5, frame.width, frame.height, seconds).map((v) =>
      Math.round(Math.min(1, Math.max(0, v)) * 255));
  const pixel = (frame, column, row) => [...frame.data.slice((row * frame.width + column) * 4, (row * frame.width + column) * 4 + 3)];

  it('draws the field at t = 0 before the first paint, on a canvas an eighth of the window, then at its own rate', () => {
    const { container } = render(<ShaderBackground />);
    const canvas = container.firstChild;
    expect(container.children).toHaveLength(1);
    expect(canvas.className).toBe('shader-bg');
    const [{ frames }] = contexts;
    expect(frames).toHaveLength(1);
    const [first] = frames;
    expect([first.width, first.height]).toEqual([
      Math.ceil(window.innerWidth / FIELD_DIVISOR),
      Math.ceil(window.innerHeight / FIELD_DIVISOR),
    ]);
    for (const [column, row] of [[0, 0], [first.width - 1, first.height - 1], [first.width >> 1, first.height >> 1]]) {
      expect(pixel(first, column, row)).toEqual(expectedPixel(first, column, row, 0));
    }

    act(() => vi.advanceTimersByTime(5000));
    const perSecond = (frames.length - 1) / 5;
    expect(perSecond).toBeGreaterThanOrEqual(BACKGROUND_FPS - 1);
    expect(perSecond).toBeLessThanOrEqual(BACKGROUND_FPS + 1);
    // The last frame is the field about five seconds on.
    const last = frames.at(-1);
    const centre = pixel(last, last.width >> 1, last.height >> 2);
    const near = [4.7, 4.8, 4.9, 5.0].map((t) => expectedPixel(last, last.width >> 1, last.height >> 2, t));
    expect(near).toContainEqual(centre);
  });

  it('stops drawing while the window is not active, carries on from where it stood, and stops for good when the screen goes', () => {
    const { unmount } = render(<ShaderBackground />);
    act(() => vi.advanceTimersByTime(1000));
    const [{ frames }] = contexts;
    focused = false;
    window.dispatchEvent(new Event('blur'));
    const paused = frames.length;
    act(() => vi.advanceTimersByTime(60_000));
    expect(frames.length).toBe(paused);

    focused = true;
    window.dispatchEvent(new Event('focus'));
    act(() => vi.advanceTimersByTime(20));
    expect(frames.length).toBe(paused + 1);
    // About one second of the field has passed, not sixty-one.
    const resumed = frames.at(-1);
    const [column, row] = [resumed.width >> 2, resumed.height >> 1];
    const candidates = [0.9, 1.0, 1.1, 1.2].map((t) => expectedPixel(resumed, column, row, t));
    expect(candidates).toContainEqual(pixel(resumed, column, row));

    unmount();
    const gone = frames.length;
    act(() => vi.advanceTimersByTime(3000));
    expect(frames.length).toBe(gone);
  });

  it('without a canvas context shows the still background and asks for no frames', () => {
    HTMLCanvasElement.prototype.getContext.mockReturnValue(null);
    const raf = vi.spyOn(window, 'requestAnimationFrame');
    const { container } = render(<ShaderBackground />);
    act(() => vi.advanceTimersByTime(1000));
    expect(container.firstChild.className).toBe('shader-bg static');
    expect(raf).not.toHaveBeenCalled();
  });
});

describe('the field on the CPU', () => {
  it('is violet throughout, and at the centre at t = 0 the mid colour times the vignette', () => {
    const [w, h] = [120, 80];
    // At the centre at t = 0 every octave is sin(0): the mid colour between
    // dark and purple, times the vignette's 1.4.
    fieldColour(w / 2, h / 2, w, h, 0).forEach((value, k) =>
      expect(value).toBeCloseTo([0.161, 0.056, 0.371][k], 6));
    for (const seconds of [0, 40, 400]) {
      for (let y = 0.5; y < h; y += 4) {
        for (let x = 0.5; x < w; x += 4) {
          const [r, g, b] = fieldColour(x, y, w, h, seconds);
          expect(b).toBeGreaterThan(r);
          expect(r).toBeGreaterThan(g);
        }
      }
    }
  });
});
