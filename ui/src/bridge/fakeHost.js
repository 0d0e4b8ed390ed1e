// Test stand-in for the host's page bridge (window.__QVL__), for page unit tests
// only; no page code imports it.
//
// Strict: a command without a handler, a request without a route, or a request
// id the host never gave out is rejected like a host failure AND recorded;
// verify() (run it in afterEach) then fails the test, even when the code under
// test swallowed the rejection.

// The real host's text for a request or body read that the page cancelled.
export const HOST_CANCEL_TEXT = 'Request cancelled';

export function installFakeHost() {
  const handlers = new Map();
  const listeners = new Map();
  const problems = [];
  const calls = [];

  const host = {
    calls,
    on(cmd, handler) {
      handlers.set(cmd, handler);
      return host;
    },
    // Records a fault and returns the text the fake host rejects with.
    problem(text) {
      problems.push(text);
      return text;
    },
    commands() {
      return calls.map((call) => call.cmd);
    },
    emitEvent(event, payload) {
      window.__QVL__.dispatch([event, [payload]]);
    },
    verify() {
      if (problems.length) throw new Error(`fake host: ${problems.join('; ')}`);
    },
    uninstall() {
      delete window.__QVL__;
    },
  };

  window.__QVL__ = {
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const handler = handlers.get(cmd);
      if (!handler) throw host.problem(`unexpected command ${cmd}`);
      return handler(args);
    },
    addListener(event, handler, id) {
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return id;
    },
    removeListener(event, id) {
      listeners.get(event)?.delete(id);
    },
    // The host's batch: runs of one event name, [event, [payload, ...], ...].
    dispatch(batch) {
      for (let run = 0; run + 1 < batch.length; run += 2) {
        const event = batch[run];
        for (const payload of batch[run + 1]) {
          for (const [id, handler] of [...(listeners.get(event) ?? [])]) {
            handler({ event, id, payload });
          }
        }
      }
    },
  };
  return host;
}

const utf8 = (text) => new TextEncoder().encode(text);

function toBase64(bytes) {
  return btoa(String.fromCharCode(...bytes));
}

function fromBase64(text) {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

// Answers for routes.
//   { status, statusText, headers: [[name, value]], body: string | Uint8Array }
//   { refuse: 'host text' }     fetch_send fails with that text
//   { hang: true }              fetch_send waits until fetch_cancel
//   { hangBody: true, ... }     fetch_read_body waits until fetch_cancel_body
export const answer = {
  json: (value, status = 200, contentType = 'application/json') => ({
    status,
    headers: [['Content-Type', contentType]],
    body: JSON.stringify(value),
  }),
  raw: (body, status = 200, headers = []) => ({ status, headers, body }),
  html: (status) => ({
    status,
    headers: [['Content-Type', 'text/html; charset=utf-8']],
    body: `<html><body><h1>${status}</h1></body></html>`,
  }),
  refused: (text = 'error sending request: connection refused') => ({ refuse: text }),
  hanging: () => ({ hang: true }),
};

// The host's HTTP client on top of a fake host: requests are matched by
// "METHOD url" and recorded with their body decoded. As on the real host,
// fetch_send answers with status and headers; the body stays on the host
// until fetch_read_body takes it or fetch_cancel_body (or fetch_cancel of its
// request) drops it, which fails a read that waits for it.
export function installFakeBackend(host = installFakeHost()) {
  const routes = new Map();
  const requests = [];
  const sending = new Map();
  const bodies = new Map();
  const bodyOfRequest = new Map();
  let nextRid = 1;

  const known = (table, rid, command) => {
    if (!table.has(rid)) throw host.problem(`${command} for unknown id ${rid}`);
    return table.get(rid);
  };

  host.on('plugin:http|fetch', ({ clientConfig }) => {
    const { method, url, headers, data } = clientConfig;
    requests.push({
      method,
      url,
      headers,
      body: data == null ? null : new TextDecoder().decode(fromBase64(data)),
      clientConfig,
    });
    const reply = routes.get(`${method} ${url}`);
    if (!reply) throw host.problem(`unexpected request ${method} ${url}`);
    const rid = nextRid++;
    sending.set(rid, { reply, url });
    return rid;
  });

  host.on('plugin:http|fetch_send', ({ rid }) => {
    const entry = known(sending, rid, 'fetch_send');
    const { reply, url } = entry;
    if (reply.refuse) {
      sending.delete(rid);
      throw reply.refuse;
    }
    if (reply.hang) {
      return new Promise((_, reject) => {
        entry.cancel = () => reject(HOST_CANCEL_TEXT);
      });
    }
    sending.delete(rid);
    const bodyRid = nextRid++;
    bodies.set(bodyRid, { reply });
    bodyOfRequest.set(rid, bodyRid);
    return {
      status: reply.status,
      statusText: reply.statusText ?? '',
      url,
      headers: reply.headers,
      rid: bodyRid,
    };
  });

  host.on('plugin:http|fetch_read_body', ({ rid }) => {
    const entry = known(bodies, rid, 'fetch_read_body');
    if (entry.reading) throw host.problem(`body ${rid} read twice`);
    entry.reading = true;
    const { reply } = entry;
    if (reply.hangBody) {
      return new Promise((_, reject) => {
        entry.cancel = () => reject(HOST_CANCEL_TEXT);
      });
    }
    bodies.delete(rid);
    const bytes = typeof reply.body === 'string' ? utf8(reply.body) : (reply.body ?? new Uint8Array());
    return { data: toBase64(bytes) };
  });

  const drop = (table, rid) => {
    const entry = table.get(rid);
    table.delete(rid);
    entry?.cancel?.();
  };
  host.on('plugin:http|fetch_cancel', ({ rid }) => {
    drop(sending, rid);
    // After the answer, cancelling the request stops its body too.
    if (bodyOfRequest.has(rid)) drop(bodies, bodyOfRequest.get(rid));
    return null;
  });
  host.on('plugin:http|fetch_cancel_body', ({ rid }) => {
    drop(bodies, rid);
    return null;
  });

  return {
    host,
    requests,
    // Body ids the host still holds: neither read nor dropped.
    heldBodies: () => [...bodies.keys()],
    route(method, url, reply) {
      routes.set(`${method} ${url}`, reply);
      return this;
    },
  };
}
