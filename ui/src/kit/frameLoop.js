// The one animation-frame loop of the page. Every animated surface (the
// background, the skin viewer, any later animation) draws from it:
//
//   const stop = startFrameLoop((time, elapsed) => { ... }, { maxFps: 20 });
//
// All surfaces share one requestAnimationFrame chain and one set of rules:
// - each surface draws at most `maxFps` times a second (default MAX_FPS);
// - nothing draws while nobody looks at the window: while the document is
//   hidden (the window is minimised or hidden) or the window is not the
//   active one (a game or any other window in front). The chain then stops
//   asking for frames altogether, so a resting launcher costs nothing;
// - when the window is shown and active again, every surface draws on the
//   very next frame;
// - when the next draw is more than a couple of frames away (slow surfaces
//   such as the background), the loop waits on a timer instead of asking for
//   frames nobody draws in, each of which would wake the engine's rendering.
// A surface started while the document is visible draws once at once, even
// in an inactive window, so it never shows an empty canvas.
//
// `draw(time, elapsed)`: `time` is the frame's timestamp (the page's
// monotonic clock, ms); `elapsed` is how long this surface has been animating
// in ms, not counting the time the loop was paused, so an animation carries
// on where it stopped instead of jumping ahead.
//
// Whether the window is active comes from the page's own focus state: the
// web view follows the top-level window's active state (`document.hasFocus()`
// and the window's focus and blur events). `isWindowActive()` and
// `onWindowActiveChange(listener)` give it to surfaces that need it (for
// example to hold an animation clock of their own).

export const MAX_FPS = 20;
// Frame timestamps jitter by a fraction of a millisecond; without some slack a
// 60 Hz display would fall to every third frame.
const SLACK_MS = 2;
// Waits longer than this are timers rather than animation frames; the timer
// asks for the frame a little before the draw is due.
const TIMER_FROM_MS = 40;
const FRAME_LEAD_MS = 17;

// A loop bound to one window and document; the page uses the shared one
// below, tests make their own.
export function createFrameLoop({ win = window, doc = document, now = () => win.performance.now() } = {}) {
  const surfaces = new Set();
  const activeListeners = new Set();
  let handle = null; // pending animation-frame request
  let timer = null; // pending wait for the next draw that is due
  let lastTick = null; // time of the previous frame of the current running stretch
  let clock = 0; // ms the loop has been running, pauses left out
  let active = doc.hasFocus ? doc.hasFocus() : true;
  let listening = false;

  const running = () => !doc.hidden && active;

  // Brings the running clock up to `time` (a frame timestamp or now()).
  const advance = (time) => {
    if (lastTick !== null && time > lastTick) clock += time - lastTick;
    lastTick = time;
  };

  // After a timer's wait the frame may come a little before the draw is due;
  // it draws then rather than asking for one more frame.
  let afterTimer = false;
  const isDue = (surface, slack) => surface.due || clock - surface.lastDraw >= surface.interval - slack;

  const drawSurface = (surface, time) => {
    surface.due = false;
    // Draws keep to a grid of `interval`, so that the rate holds on average
    // whatever the display's frame period; after a gap the grid starts anew.
    const gap = clock - surface.lastDraw;
    surface.lastDraw = gap < 2 * surface.interval ? surface.lastDraw + surface.interval : clock;
    surface.draw(time, clock - surface.startClock);
  };

  const tick = (time) => {
    handle = null;
    advance(time);
    const slack = afterTimer ? FRAME_LEAD_MS : SLACK_MS;
    afterTimer = false;
    for (const surface of [...surfaces]) {
      if (!surfaces.has(surface)) continue; // stopped by an earlier draw of this frame
      if (isDue(surface, slack)) drawSurface(surface, time);
    }
    schedule();
  };

  // Asks for the frame of the next draw that is due. Frames in between would
  // only wake the engine's rendering for nothing, so a long wait is a timer
  // that asks for the frame just before the draw is due.
  const schedule = () => {
    if (handle !== null || timer !== null || surfaces.size === 0 || !running()) return;
    let wait = Infinity;
    for (const surface of surfaces) {
      wait = Math.min(wait, surface.due ? 0 : surface.lastDraw + surface.interval - SLACK_MS - clock);
    }
    if (wait > TIMER_FROM_MS) {
      timer = win.setTimeout(() => {
        timer = null;
        if (running() && handle === null && surfaces.size > 0) {
          afterTimer = true;
          handle = win.requestAnimationFrame(tick);
        }
      }, wait - FRAME_LEAD_MS);
    } else {
      handle = win.requestAnimationFrame(tick);
    }
  };

  const pause = () => {
    if (handle !== null) win.cancelAnimationFrame(handle);
    if (timer !== null) win.clearTimeout(timer);
    handle = null;
    timer = null;
    lastTick = null;
  };

  const update = () => {
    if (running()) {
      if (handle === null && timer === null) {
        // Back in view: everything draws on the next frame.
        for (const surface of surfaces) surface.due = true;
        schedule();
      }
    } else {
      pause();
    }
  };

  const setActive = (value) => {
    if (value === active) return;
    active = value;
    update();
    for (const listener of [...activeListeners]) listener(active);
  };

  const onVisibility = () => update();
  const onFocus = () => setActive(true);
  const onBlur = () => setActive(false);

  const listen = () => {
    if (listening) return;
    listening = true;
    active = doc.hasFocus ? doc.hasFocus() : true;
    doc.addEventListener('visibilitychange', onVisibility);
    win.addEventListener('focus', onFocus);
    win.addEventListener('blur', onBlur);
  };

  const unlistenWhenIdle = () => {
    if (!listening || surfaces.size > 0 || activeListeners.size > 0) return;
    listening = false;
    doc.removeEventListener('visibilitychange', onVisibility);
    win.removeEventListener('focus', onFocus);
    win.removeEventListener('blur', onBlur);
  };

  return {
    start(draw, { maxFps = MAX_FPS } = {}) {
      listen();
      const time = now();
      if (running()) advance(time);
      const surface = { draw, interval: 1000 / maxFps, lastDraw: -Infinity, startClock: clock, due: false };
      surfaces.add(surface);
      if (!doc.hidden) drawSurface(surface, time);
      // The new surface may be due before the wait already asked for.
      if (timer !== null) {
        win.clearTimeout(timer);
        timer = null;
      }
      schedule();
      return () => {
        if (!surfaces.delete(surface)) return;
        if (surfaces.size === 0) pause();
        unlistenWhenIdle();
      };
    },

    // Whether the window is the active one (the player's input goes to it).
    isWindowActive() {
      return listening ? active : doc.hasFocus ? doc.hasFocus() : true;
    },

    // Calls `listener(active)` whenever the window gains or loses the active
    // state; returns the unsubscribe function.
    onWindowActiveChange(listener) {
      listen();
      activeListeners.add(listener);
      return () => {
        activeListeners.delete(listener);
        unlistenWhenIdle();
      };
    },
  };
}

let shared = null;
const sharedLoop = () => (shared ??= createFrameLoop());

// Starts drawing `draw` on the page's one frame loop; returns the stop
// function.
export function startFrameLoop(draw, options) {
  return sharedLoop().start(draw, options);
}

export function isWindowActive() {
  return sharedLoop().isWindowActive();
}

export function onWindowActiveChange(listener) {
  return sharedLoop().onWindowActiveChange(listener);
}
