// fetch() over the host's HTTP client, which enforces the URL allow-list. The
// web view's own networking is never used for backend requests.
//
// The host answers fetch_send as soon as the status and headers are in; the
// body keeps arriving there and fetch_read_body gives it once it is in.
//
// Cancellation: an abort noticed before the host holds the request (or after
// its answer came anyway) fails here with Error('Request cancelled'); an abort
// while the host is working on it is passed to the host, whose pending call then
// fails with the host's own text.
//
// A body the page never reads is released on the host (its transfer stopped)
// when the request's signal aborts before the read, or when the response
// object is garbage-collected unread.
import { invoke } from './core.js';

const CANCELLED = 'Request cancelled';

// Methods the Fetch standard normalises to upper case.
const NORMALISED_METHODS = ['DELETE', 'GET', 'HEAD', 'OPTIONS', 'POST', 'PUT'];

export async function fetch(input, init = {}) {
  const signal = init.signal ?? null;
  if (signal?.aborted) throw new Error(CANCELLED);

  const url = new URL(input instanceof URL ? input.href : String(input), document.baseURI).href;
  const method = normaliseMethod(init.method);
  const headers = headerPairs(init.headers);
  const data = init.body == null ? null : encodeBody(init.body);

  const rid = await invoke('plugin:http|fetch', {
    clientConfig: { method, url, headers, data, connectTimeout: null, maxRedirections: null },
  });
  const cancel = () => release('plugin:http|fetch_cancel', rid);
  if (signal?.aborted) {
    cancel();
    throw new Error(CANCELLED);
  }

  signal?.addEventListener('abort', cancel, { once: true });
  let answer;
  try {
    answer = await invoke('plugin:http|fetch_send', { rid });
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
  if (signal?.aborted) {
    release('plugin:http|fetch_cancel_body', answer.rid);
    throw new Error(CANCELLED);
  }
  return new HostResponse(answer, signal);
}

// Releases the host's copy of a body (and stops its transfer) at most once.
function releaseBody(body) {
  if (body.released) return;
  body.released = true;
  release('plugin:http|fetch_cancel_body', body.rid);
}

const unreadBodies =
  typeof FinalizationRegistry === 'function' ? new FinalizationRegistry(releaseBody) : null;

class HostResponse {
  // { rid, released, onAbort }: kept apart from the response, so that neither
  // the signal's listener nor the registry keeps the response alive.
  #body;
  #signal;
  #used = false;

  constructor({ status, statusText, url, headers, rid }, signal) {
    this.status = status;
    this.statusText = statusText ?? '';
    this.url = url;
    this.ok = status >= 200 && status <= 299;
    this.headers = new ResponseHeaders(headers ?? []);
    const body = { rid, released: false, onAbort: null };
    this.#body = body;
    this.#signal = signal;
    if (signal) {
      body.onAbort = () => releaseBody(body);
      signal.addEventListener('abort', body.onAbort, { once: true });
    }
    unreadBodies?.register(this, body, body);
  }

  get bodyUsed() {
    return this.#used;
  }

  async arrayBuffer() {
    return (await this.#readBody()).buffer;
  }

  async text() {
    return new TextDecoder().decode(await this.#readBody());
  }

  async json() {
    return JSON.parse(await this.text());
  }

  async blob() {
    const bytes = await this.#readBody();
    return new Blob([bytes], { type: this.headers.get('content-type') ?? '' });
  }

  async #readBody() {
    if (this.#used) throw new TypeError('Body has already been read');
    this.#used = true;
    const body = this.#body;
    const signal = this.#signal;
    unreadBodies?.unregister(body);
    if (body.released || signal?.aborted) {
      releaseBody(body);
      throw new Error(CANCELLED);
    }
    // An abort from here on drops the body on the host, which fails the read.
    try {
      const { data } = await invoke('plugin:http|fetch_read_body', { rid: body.rid });
      return fromBase64(data ?? '');
    } finally {
      body.released = true;
      if (body.onAbort) signal.removeEventListener('abort', body.onAbort);
    }
  }
}

// Answer headers, looked up by name in any letter case; repeated names are
// joined with ", ". Not the Headers class: it rejects values outside Latin-1,
// which the host may well pass on from a server.
class ResponseHeaders {
  #values = new Map();

  constructor(pairs) {
    for (const [name, value] of pairs) {
      const key = String(name).toLowerCase();
      const known = this.#values.get(key);
      this.#values.set(key, known === undefined ? String(value) : `${known}, ${value}`);
    }
  }

  get(name) {
    return this.#values.get(String(name).toLowerCase()) ?? null;
  }

  has(name) {
    return this.#values.has(String(name).toLowerCase());
  }

  [Symbol.iterator]() {
    return this.#values.entries();
  }
}

// Fire and forget: the request is being abandoned, its answer no longer matters.
function release(command, rid) {
  invoke(command, { rid }).catch(() => {});
}

function normaliseMethod(method) {
  if (method == null) return 'GET';
  const upper = String(method).toUpperCase();
  return NORMALISED_METHODS.includes(upper) ? upper : String(method);
}

function headerPairs(headers) {
  if (headers == null) return [];
  const entries =
    headers instanceof Headers || Array.isArray(headers) ? [...headers] : Object.entries(headers);
  return entries.map(([name, value]) => [String(name), String(value)]);
}

function encodeBody(body) {
  if (typeof body !== 'string') throw new TypeError('Only text request bodies are supported');
  return toBase64(new TextEncoder().encode(body));
}

function toBase64(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

function fromBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
