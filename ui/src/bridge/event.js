import { hostBridge, invoke } from './core.js';

// Registers a handler for a host event; resolves with the function that
// removes it again. Handlers receive { event, id, payload }.
export async function listen(event, handler) {
  const eventId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' } });
  const bridge = hostBridge();
  const localId = bridge.addListener(event, handler, eventId) ?? eventId;
  let listening = true;
  return async function unlisten() {
    if (!listening) return;
    listening = false;
    // Drop the handler locally first: events already on their way must not reach it.
    bridge.removeListener(event, localId);
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}

export function emit(event, payload) {
  return invoke('plugin:event|emit', { event, payload });
}
