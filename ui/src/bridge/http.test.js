import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fetch } from './http.js';
import { answer, HOST_CANCEL_TEXT, installFakeBackend } from './fakeHost.js';

const URL_A = 'https://api.example.test/api/v1/thing';

let backend;
let host;
beforeEach(() => {
  backend = installFakeBackend();
  host = backend.host;
});
afterEach(() => {
  host.verify();
  host.uninstall();
});

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('bridge fetch', () => {
  it('sends method, headers in order and a UTF-8 body, and reads the answer', async () => {
    backend.route('POST', URL_A, {
      status: 201,
      statusText: 'Created',
      headers: [
        ['Content-Type', 'application/json; charset=utf-8'],
        ['X-Multi', 'a'],
        ['x-multi', 'b'],
        ['Content-Disposition', 'inline; filename="скин.png"'],
      ],
      body: '{"имя":"Ёж"}',
    });
    const response = await fetch(URL_A, {
      method: 'post',
      headers: { 'Content-Type': 'application/json', 'X-Hwid': 'h-1' },
      body: '{"login":"Пётр"}',
    });

    expect(backend.requests[0].clientConfig).toEqual({
      method: 'POST',
      url: URL_A,
      headers: [
        ['Content-Type', 'application/json'],
        ['X-Hwid', 'h-1'],
      ],
      data: expect.any(String),
      connectTimeout: null,
      maxRedirections: null,
    });
    expect(backend.requests[0].body).toBe('{"login":"Пётр"}');

    expect(response).toMatchObject({ ok: true, status: 201, statusText: 'Created', url: URL_A });
    expect(response.headers.get('CONTENT-TYPE')).toBe('application/json; charset=utf-8');
    expect(response.headers.get('X-MULTI')).toBe('a, b');
    expect(response.headers.get('content-disposition')).toBe('inline; filename="скин.png"');
    expect(response.headers.get('missing')).toBeNull();
    await expect(response.json()).resolves.toEqual({ имя: 'Ёж' });
    // The body is read once; the host is not asked again.
    await expect(response.text()).rejects.toBeInstanceOf(TypeError);
    expect(host.commands()).toEqual([
      'plugin:http|fetch',
      'plugin:http|fetch_send',
      'plugin:http|fetch_read_body',
    ]);
  });

  it('GET by default with no body; accepts a Headers object', async () => {
    backend.route('GET', URL_A, answer.raw('plain', 404, [['content-type', 'text/plain']]));
    const response = await fetch(URL_A, { headers: new Headers({ Authorization: 'Bearer t' }) });
    expect(backend.requests[0].clientConfig.data).toBeNull();
    expect(backend.requests[0].headers).toEqual([['authorization', 'Bearer t']]);
    expect(response.ok).toBe(false);
    await expect(response.text()).resolves.toBe('plain');
  });

  it('gives the body as bytes and as a blob with its content type', async () => {
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255]);
    backend.route('GET', URL_A, answer.raw(png, 200, [['Content-Type', 'image/png']]));
    const bytes = new Uint8Array(await (await fetch(URL_A)).arrayBuffer());
    expect([...bytes]).toEqual([...png]);

    backend.route('GET', URL_A, answer.raw(png, 200, [['Content-Type', 'image/png']]));
    const blob = await (await fetch(URL_A)).blob();
    expect(blob.type).toBe('image/png');
    expect(blob.size).toBe(png.length);
  });

  it('passes a host refusal on as the host text', async () => {
    const text = `url not allowed on the configured scope: ${URL_A}`;
    host.on('plugin:http|fetch', () => {
      throw text;
    });
    await expect(fetch(URL_A)).rejects.toBe(text);
  });
});

describe('bridge fetch abort', () => {
  it('an already aborted signal fails in the page without reaching the host', async () => {
    const controller = new AbortController();
    controller.abort();
    const failure = await fetch(URL_A, { signal: controller.signal }).catch((e) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(failure.message).toBe('Request cancelled');
    expect(host.calls).toEqual([]);
  });

  it('an abort before the host has taken the request cancels it and fails in the page', async () => {
    let answerFetch;
    host.on('plugin:http|fetch', () => new Promise((resolve) => (answerFetch = resolve)));
    host.on('plugin:http|fetch_cancel', () => null);
    const controller = new AbortController();
    const pending = fetch(URL_A, { signal: controller.signal }).catch((e) => e);
    await tick();
    controller.abort();
    answerFetch(3);
    const failure = await pending;
    expect(failure).toBeInstanceOf(Error);
    expect(failure.message).toBe('Request cancelled');
    expect(host.calls.at(-1)).toEqual({ cmd: 'plugin:http|fetch_cancel', args: { rid: 3 } });
  });

  it('an abort while the host sends cancels the request; the host text comes back', async () => {
    backend.route('GET', URL_A, answer.hanging());
    const controller = new AbortController();
    const pending = fetch(URL_A, { signal: controller.signal }).catch((e) => e);
    await tick();
    controller.abort();
    await expect(pending).resolves.toBe(HOST_CANCEL_TEXT);
    expect(host.commands()).toEqual([
      'plugin:http|fetch',
      'plugin:http|fetch_send',
      'plugin:http|fetch_cancel',
    ]);
  });

  it('an abort while the body is read cancels the body', async () => {
    backend.route('GET', URL_A, { ...answer.json({}), hangBody: true });
    const controller = new AbortController();
    const response = await fetch(URL_A, { signal: controller.signal });
    const reading = response.text().catch((e) => e);
    await tick();
    controller.abort();
    await expect(reading).resolves.toBe(HOST_CANCEL_TEXT);
    expect(host.commands().at(-1)).toBe('plugin:http|fetch_cancel_body');
    expect(backend.heldBodies()).toEqual([]);
  });

  it('an abort after the answer releases the unread body; reading it then fails in the page', async () => {
    backend.route('GET', URL_A, { ...answer.json({}), hangBody: true });
    const controller = new AbortController();
    const response = await fetch(URL_A, { signal: controller.signal });
    expect(backend.heldBodies()).toHaveLength(1);
    controller.abort();
    await tick();
    expect(backend.heldBodies()).toEqual([]);
    const failure = await response.text().catch((e) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(failure.message).toBe('Request cancelled');
    expect(host.commands()).toEqual([
      'plugin:http|fetch',
      'plugin:http|fetch_send',
      'plugin:http|fetch_cancel_body',
    ]);
  });

  it('a body read to its end is not released again by a later abort', async () => {
    backend.route('GET', URL_A, answer.json({ a: 1 }));
    const controller = new AbortController();
    const response = await fetch(URL_A, { signal: controller.signal });
    await expect(response.json()).resolves.toEqual({ a: 1 });
    expect(backend.heldBodies()).toEqual([]);
    controller.abort();
    await tick();
    expect(host.commands().at(-1)).toBe('plugin:http|fetch_read_body');
  });
});
