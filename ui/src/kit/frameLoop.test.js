import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MAX_FPS, createFrameLoop } from './frameLoop.js';

// The page's window and document under fake timers: animation frames come
// every 16 ms of fake time. Visibility and focus are switched by hand and
// announced with the events the engine sends.
let hidden;
let focused;
let rafCalls;

function setHidden(value) {
  hidden = value;
  document.dispatchEvent(new Event('visibilitychange'));
}
function setActive(value) {
  focused = value;
  window.dispatchEvent(new Event(value ? 'focus' : 'blur'));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'setTimeout', 'Date'] });
  hidden = false;
  focused = true;
  vi.spyOn(document, 'hidden', 'get').mockImplementation(() => hidden);
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
  const raf = window.requestAnimationFrame;
  rafCalls = 0;
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => (rafCalls++, raf(cb)));
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const countIn = (ms, fn) => {
  const before = fn.mock.calls.length;
  vi.advanceTimersByTime(ms);
  return fn.mock.calls.length - before;
};

describe('frame loop rate', () => {
  it.each([
    ['default', undefined, MAX_FPS],
    ['10 a second', 10, 10],
    ['2 a second', 2, 2],
  ])('draws at once, then about maxFps times a second (%s)', (_, maxFps, expected) => {
    const loop = createFrameLoop();
    const draw = vi.fn();
    loop.start(draw, maxFps ? { maxFps } : undefined);
    expect(draw).toHaveBeenCalledTimes(1);
    const drawn = countIn(5000, draw) / 5;
    expect(drawn).toBeGreaterThanOrEqual(expected * 0.9);
    expect(drawn).toBeLessThanOrEqual(expected + 1);
  });

  it('runs every surface on one frame chain, each at its own rate', () => {
    const loop = createFrameLoop();
    const slow = vi.fn();
    const fast = vi.fn();
    loop.start(slow, { maxFps: 5 });
    loop.start(fast, { maxFps: 30 });
    rafCalls = 0;
    vi.advanceTimersByTime(1000);
    // One request per display frame (about 60), not one per surface.
    expect(rafCalls).toBeLessThanOrEqual(64);
    expect(slow.mock.calls.length).toBeLessThanOrEqual(7);
    expect(fast.mock.calls.length).toBeGreaterThanOrEqual(25);
  });

  it('a slow surface wakes the engine only for its own draws, and a faster one joining is not held back', () => {
    const loop = createFrameLoop();
    const slow = vi.fn();
    loop.start(slow, { maxFps: 4 });
    vi.advanceTimersByTime(100);
    rafCalls = 0;
    vi.advanceTimersByTime(2000);
    expect(slow.mock.calls.length).toBeGreaterThanOrEqual(7);
    expect(rafCalls).toBeLessThanOrEqual(10);

    const fast = vi.fn();
    loop.start(fast, { maxFps: 20 });
    expect(countIn(1000, fast)).toBeGreaterThanOrEqual(18);
    expect(countIn(1000, slow)).toBeLessThanOrEqual(5);
  });

  it('stops asking for frames once the last surface stops', () => {
    const loop = createFrameLoop();
    const a = vi.fn();
    const b = vi.fn();
    const stopA = loop.start(a);
    const stopB = loop.start(b);
    stopA();
    stopA();
    expect(countIn(500, a)).toBe(0);
    expect(countIn(500, b)).toBeGreaterThan(5);
    stopB();
    rafCalls = 0;
    expect(countIn(1000, b)).toBe(0);
    expect(rafCalls).toBe(0);
  });

  it('a surface may stop itself or another one from inside its draw', () => {
    const loop = createFrameLoop();
    let stopB;
    const a = vi.fn(() => stopB?.());
    const b = vi.fn();
    loop.start(a);
    stopB = loop.start(b);
    b.mockClear();
    vi.advanceTimersByTime(200);
    expect(b).not.toHaveBeenCalled();
    expect(a.mock.calls.length).toBeGreaterThan(1);
  });
});

describe('frame loop pauses while nobody looks', () => {
  it.each([
    ['the window is not the active one', () => setActive(false), () => setActive(true)],
    ['the document is hidden (minimised)', () => setHidden(true), () => setHidden(false)],
  ])('asks for no frames while %s and draws on the next frame when back', (_, leave, back) => {
    const loop = createFrameLoop();
    const draws = [];
    loop.start((time, elapsed) => draws.push(elapsed));
    vi.advanceTimersByTime(1000);
    leave();
    const drawnBefore = draws.length;
    rafCalls = 0;
    vi.advanceTimersByTime(10_000);
    expect(draws.length).toBe(drawnBefore);
    expect(rafCalls).toBe(0);

    back();
    vi.advanceTimersByTime(17);
    expect(draws.length).toBe(drawnBefore + 1);
    // The paused ten seconds do not count: the animation carries on.
    const resumedAt = draws.at(-1);
    expect(resumedAt - draws[drawnBefore - 1]).toBeLessThan(100);
    vi.advanceTimersByTime(1000);
    expect(draws.length - drawnBefore).toBeGreaterThanOrEqual(MAX_FPS - 2);
  });

  it('stays paused while either rule holds', () => {
    const loop = createFrameLoop();
    const draw = vi.fn();
    loop.start(draw);
    setHidden(true);
    setActive(false);
    setHidden(false);
    expect(countIn(1000, draw)).toBe(0);
    setActive(true);
    expect(countIn(1000, draw)).toBeGreaterThanOrEqual(MAX_FPS - 1);
  });

  it('a surface started in an inactive window shows one still frame; one started hidden waits', () => {
    const loop = createFrameLoop();
    focused = false;
    const inactive = vi.fn();
    loop.start(inactive);
    expect(countIn(1000, inactive)).toBe(0);
    expect(inactive).toHaveBeenCalledTimes(1);

    const other = createFrameLoop();
    hidden = true;
    focused = true;
    const hiddenDraw = vi.fn();
    other.start(hiddenDraw);
    expect(countIn(1000, hiddenDraw)).toBe(0);
    setHidden(false);
    expect(countIn(100, hiddenDraw)).toBeGreaterThan(0);
  });

  it('reports the active state and its changes', () => {
    const loop = createFrameLoop();
    const seen = [];
    const unsubscribe = loop.onWindowActiveChange((active) => seen.push(active));
    expect(loop.isWindowActive()).toBe(true);
    setActive(false);
    setActive(false);
    expect(loop.isWindowActive()).toBe(false);
    setActive(true);
    unsubscribe();
    setActive(false);
    expect(seen).toEqual([false, true]);
  });
});
