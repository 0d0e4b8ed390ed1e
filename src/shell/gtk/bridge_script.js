// The command bridge on the page side, injected into the top frame before any
// page script runs. The host hands it a per-process token; a message without
// it (from a frame that does not have this closure) is refused.
(() => {
  const token = '@QVL_BRIDGE_TOKEN@';
  const windowLabel = '@QVL_WINDOW_LABEL@';
  const values = Object.freeze(@QVL_PAGE_VALUES@);
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qvl;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();
  let nextListenerId = 1;

  // Calls a host command. Resolves with its JSON value; rejects with the
  // host's error text as a plain string.
  async function invoke(cmd, args = {}) {
    // Sent as JSON text: a string crosses to the host without building a
    // script object on either side, which an object message would.
    // The host's answer comes back as the text of the reply's error (text
    // needs no script value on the host's side): an Error whose message is
    // the answer's JSON. A reply that carries no answer fails the call.
    let raw;
    try {
      await post(JSON.stringify({ token, cmd: String(cmd), args: args ?? {} }));
    } catch (error) {
      if (!(error instanceof Error)) throw error;
      raw = error.message;
    }
    let answer;
    try {
      answer = JSON.parse(raw);
    } catch {
      answer = null;
    }
    if (answer === null || typeof answer !== 'object') throw new Error(`no answer from the host for ${cmd}`);
    if (answer.ok) return answer.value;
    throw answer.error;
  }

  // The handlers of each event as a list, rebuilt only after a change, so a
  // flood of events does not copy the handlers once per event.
  const snapshots = new Map();

  function addListener(event, handler, id = nextListenerId++) {
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    snapshots.delete(event);
    return id;
  }

  function removeListener(event, id) {
    const handlers = listeners.get(event);
    if (handlers) handlers.delete(id);
    snapshots.delete(event);
  }

  // Called by the host with a batch of runs of events of one name, in order:
  // [event, [payload, ...], event, [payload, ...], ...]. Every payload is one
  // event for each handler; a handler added while an event is dispatched
  // hears the next one, a handler removed hears no more.
  function dispatch(batch) {
    for (let run = 0; run + 1 < batch.length; run += 2) {
      const event = batch[run];
      for (const payload of batch[run + 1]) {
        const handlers = listeners.get(event);
        if (!handlers) continue;
        let list = snapshots.get(event);
        if (!list) {
          list = [...handlers];
          snapshots.set(event, list);
        }
        for (const [id, handler] of list) {
          if (!handlers.has(id)) continue;
          try {
            handler({ event, id, payload });
          } catch (error) {
            console.error(error);
          }
        }
      }
    }
  }

  // A batch too long for one call comes in pieces, in order; the last one
  // completes it. A first piece starts afresh, so the rest of a batch begun
  // before the page was loaded is dropped, not joined to the next one.
  let pieces = [];
  function receivePiece(piece, index, count) {
    if (index === 0) pieces = [];
    else if (pieces.length !== index) return;
    pieces.push(piece);
    if (pieces.length < count) return;
    const text = pieces.join('');
    pieces = [];
    dispatch(JSON.parse(text));
  }

  // Drag regions: a primary press on an element carrying the attribute (with
  // any value but "false"), looking only at the element directly under the
  // pointer, moves the window; a double press toggles maximize.
  document.addEventListener('mousedown', (event) => {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element)) return;
    const region = target.getAttribute('data-qvl-drag-region');
    if (region === null || region === 'false') return;
    event.preventDefault();
    const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
    invoke('plugin:window|' + command, { label: windowLabel }).catch(() => {});
  });

  Object.defineProperty(window, '__QVL__', {
    value: Object.freeze({ invoke, addListener, removeListener, dispatch, receivePiece, windowLabel, values }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
