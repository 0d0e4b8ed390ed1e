// The page's road to the host: window.__QVL__ is injected by the host before
// any page script runs. Host-side failures reject with the host's text (a plain
// string); failures raised on this side are Error objects. Callers tell the two
// apart, so keep it that way.

export function hostBridge() {
  const bridge = window.__QVL__;
  if (!bridge) throw new Error('host bridge unavailable');
  return bridge;
}

export async function invoke(cmd, args = {}) {
  return hostBridge().invoke(cmd, args);
}
