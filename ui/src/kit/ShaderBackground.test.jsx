import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import ShaderBackground from './ShaderBackground.jsx';
import { MAX_FPS, startFrameLoop } from './frameLoop.js';

afterEach(cleanup);

describe('ShaderBackground without WebGL2', () => {
  beforeEach(() => {
    // jsdom has no canvas contexts at all; report none, as an engine without WebGL2 does.
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  });
  afterEach(() => vi.restoreAllMocks());

  it('shows one full-window canvas with the still background and asks for no frames', () => {
    const raf = vi.spyOn(window, 'requestAnimationFrame');
    const { container } = render(<ShaderBackground />);
    const canvas = container.firstChild;
    expect(container.children).toHaveLength(1);
    expect(canvas.tagName).toBe('CANVAS');
    expect(canvas.className).toBe('shader-bg static');
    expect(HTMLCanvasElement.prototype.getContext).toHaveBeenCalledWith('webgl2');
    expect(raf).not.toHaveBeenCalled();
  });
});

// A hand-driven display: frames run only when the test says so.
function fakeDisplay() {
  const pending = new Map();
  let next = 1;
  const doc = Object.assign(new EventTarget(), { hidden: false });
  return {
    doc,
    win: {
      requestAnimationFrame: (cb) => (pending.set(next, cb), next++),
      cancelAnimationFrame: (id) => pending.delete(id),
    },
    pending: () => pending.size,
    frame(time) {
      const callbacks = [...pending.values()];
      pending.clear();
      callbacks.forEach((cb) => cb(time));
    },
    setHidden(hidden) {
      doc.hidden = hidden;
      doc.dispatchEvent(new Event('visibilitychange'));
    },
  };
}

describe('frame loop', () => {
  it('draws at once, then at most about MAX_FPS times a second of a 60 Hz and a 144 Hz display', () => {
    for (const hz of [60, 144]) {
      const display = fakeDisplay();
      const draws = [];
      startFrameLoop((t) => draws.push(t), { ...display, now: () => 0 });
      for (let i = 1; i <= hz; i++) display.frame((i * 1000) / hz);
      expect(draws[0]).toBe(0);
      expect(draws.length).toBeGreaterThanOrEqual(MAX_FPS - 1);
      expect(draws.length).toBeLessThanOrEqual(MAX_FPS + 1);
      const gaps = draws.slice(1).map((t, i) => t - draws[i]);
      expect(Math.min(...gaps)).toBeGreaterThan(1000 / (MAX_FPS + 1));
    }
  });

  it('asks for no frames while the document is hidden and resumes when it shows again', () => {
    const display = fakeDisplay();
    const draw = vi.fn();
    startFrameLoop(draw, { ...display, now: () => 0 });
    display.setHidden(true);
    expect(display.pending()).toBe(0);
    display.frame(100);
    expect(draw).toHaveBeenCalledTimes(1);

    display.setHidden(false);
    display.setHidden(false);
    expect(display.pending()).toBe(1);
    display.frame(200);
    expect(draw).toHaveBeenCalledTimes(2);
    expect(draw).toHaveBeenLastCalledWith(200);
  });

  it('does not draw at start while hidden, and stops for good when stopped', () => {
    const display = fakeDisplay();
    display.doc.hidden = true;
    const draw = vi.fn();
    const stop = startFrameLoop(draw, { ...display, now: () => 0 });
    expect([draw.mock.calls.length, display.pending()]).toEqual([0, 0]);
    display.setHidden(false);
    display.frame(50);
    expect(draw).toHaveBeenCalledTimes(1);

    stop();
    expect(display.pending()).toBe(0);
    display.setHidden(false);
    expect(display.pending()).toBe(0);
  });
});
