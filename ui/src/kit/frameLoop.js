// Animation-frame loop for the background: bounded to about 20 draws a second
// and idle while the document is hidden (the window shell reports a minimised
// window as hidden), so the background costs little when nobody looks at it.
// The bands drift slowly: 20 draws a second look as smooth as more, and on a
// machine that draws WebGL in software each draw is expensive.
export const MAX_FPS = 20;
// Frame timestamps jitter by a fraction of a millisecond; without some slack a
// 60 Hz display would fall to every third frame.
const SLACK_MS = 2;

export function startFrameLoop(draw, { win = window, doc = document, maxFps = MAX_FPS, now = () => performance.now() } = {}) {
  const minGap = 1000 / maxFps - SLACK_MS;
  let handle = 0;
  let lastDraw = -Infinity;
  let stopped = false;

  const step = (time) => {
    lastDraw = time;
    draw(time);
  };
  const tick = (time) => {
    handle = 0;
    if (time - lastDraw >= minGap) step(time);
    schedule();
  };
  const schedule = () => {
    if (!stopped && !handle && !doc.hidden) handle = win.requestAnimationFrame(tick);
  };
  const cancel = () => {
    if (handle) win.cancelAnimationFrame(handle);
    handle = 0;
  };
  const onVisibility = () => {
    if (doc.hidden) cancel();
    else schedule();
  };

  doc.addEventListener('visibilitychange', onVisibility);
  if (!doc.hidden) step(now());
  schedule();

  return () => {
    stopped = true;
    cancel();
    doc.removeEventListener('visibilitychange', onVisibility);
  };
}
