import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import ShaderBackground, { BACKGROUND_FPS, BUFFER_DIVISOR } from './ShaderBackground.jsx';
import { fieldColour } from './violetField.js';

afterEach(cleanup);

// A WebGL2 context that records what the component asks of it (jsdom has
// none); the real engine runs the shader in the end-to-end tests.
function recordingContext(canvas) {
  const calls = [];
  const gl = new Proxy(
    { canvas, VERTEX_SHADER: 1, FRAGMENT_SHADER: 2, ARRAY_BUFFER: 3, STATIC_DRAW: 4, FLOAT: 5, TRIANGLE_STRIP: 6 },
    {
      get(target, name) {
        if (name in target) return target[name];
        if (name === 'drawingBufferWidth') return canvas.width;
        if (name === 'drawingBufferHeight') return canvas.height;
        return (...args) => {
          calls.push([name, ...args]);
          return name === 'getUniformLocation' ? args[1] : name === 'getExtension' ? null : {};
        };
      },
    },
  );
  return { gl, calls, draws: () => calls.filter(([name]) => name === 'drawArrays').length };
}

describe('ShaderBackground', () => {
  let contexts;
  let focused;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'setTimeout', 'clearTimeout'] });
    contexts = [];
    focused = true;
    vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function getContext(kind, attributes) {
      if (kind !== 'webgl2') return null;
      const context = { ...recordingContext(this), attributes };
      contexts.push(context);
      return context.gl;
    });
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it('paints the first frame before asking for WebGL, then draws a quarter-size buffer at its own rate', () => {
    const { container } = render(<ShaderBackground />);
    const canvas = container.firstChild;
    expect(container.children).toHaveLength(1);
    expect(canvas.className).toBe('shader-bg');
    expect(contexts).toHaveLength(0);

    act(() => vi.advanceTimersByTime(20)); // the first frame, then the shader
    expect(contexts).toHaveLength(1);
    const [{ calls, draws, attributes }] = contexts;
    expect(attributes).toMatchObject({ antialias: false, depth: false, stencil: false });
    expect([canvas.width, canvas.height]).toEqual([
      Math.ceil(window.innerWidth / BUFFER_DIVISOR),
      Math.ceil(window.innerHeight / BUFFER_DIVISOR),
    ]);
    // The first draw is the still frame's t = 0.
    expect(calls.find(([name, location]) => name === 'uniform1f' && location === 'u_time')[2]).toBe(0);

    const before = draws();
    act(() => vi.advanceTimersByTime(5000));
    const perSecond = (draws() - before) / 5;
    expect(perSecond).toBeGreaterThanOrEqual(BACKGROUND_FPS - 1);
    expect(perSecond).toBeLessThanOrEqual(BACKGROUND_FPS + 1);
  });

  it('stops drawing while the window is not active and when the screen goes', () => {
    const { unmount } = render(<ShaderBackground />);
    act(() => vi.advanceTimersByTime(1000));
    const [{ draws }] = contexts;
    focused = false;
    window.dispatchEvent(new Event('blur'));
    const paused = draws();
    act(() => vi.advanceTimersByTime(3000));
    expect(draws()).toBe(paused);

    focused = true;
    window.dispatchEvent(new Event('focus'));
    act(() => vi.advanceTimersByTime(1000));
    expect(draws()).toBeGreaterThan(paused + BACKGROUND_FPS / 2);

    unmount();
    const gone = draws();
    act(() => vi.advanceTimersByTime(3000));
    expect(draws()).toBe(gone);
  });

  it('leaves before its first frame without ever asking for WebGL', () => {
    const { unmount } = render(<ShaderBackground />);
    unmount();
    act(() => vi.advanceTimersByTime(1000));
    expect(contexts).toHaveLength(0);
  });

  it('without WebGL2 shows the still background and asks for no further frames', () => {
    HTMLCanvasElement.prototype.getContext.mockReturnValue(null);
    const raf = vi.spyOn(window, 'requestAnimationFrame');
    const { container } = render(<ShaderBackground />);
    act(() => vi.advanceTimersByTime(20));
    expect(container.firstChild.className).toBe('shader-bg static');
    expect(HTMLCanvasElement.prototype.getContext).toHaveBeenCalledWith('webgl2', expect.any(Object));
    const asked = raf.mock.calls.length;
    act(() => vi.advanceTimersByTime(1000));
    expect(raf.mock.calls.length).toBe(asked);
  });
});

describe('the field on the CPU', () => {
  it('is the violet of the shader (the end-to-end tests compare it with the shader pixel by pixel)', () => {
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
