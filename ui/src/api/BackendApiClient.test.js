import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as client from './BackendApiClient.js';
import { backendBaseUrl, hardwareId } from '../settings.js';
import { answer, HOST_CANCEL_TEXT, installFakeBackend } from '../bridge/fakeHost.js';

const api = (path) => `${backendBaseUrl}/api/v1/${path}`;
const JSON_HEADERS = [['Content-Type', 'application/json']];
const NOT_JSON_ERROR =
  'Сервер вернул HTML вместо JSON. Возможно, произошла ошибка на стороне сервера или прокси.';
const REFUSED = 'error sending request: connection refused';

let backend;
let host;
let logs;
beforeEach(() => {
  backend = installFakeBackend();
  host = backend.host;
  logs = {
    log: vi.spyOn(console, 'log').mockImplementation(() => {}),
    warn: vi.spyOn(console, 'warn').mockImplementation(() => {}),
    error: vi.spyOn(console, 'error').mockImplementation(() => {}),
  };
  localStorage.clear();
});
afterEach(() => {
  host.verify();
  host.uninstall();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const settled = (promise) => {
  const state = { done: false };
  promise.then(
    () => (state.done = true),
    () => (state.done = true),
  );
  return state;
};

describe('requests', () => {
  const signInHeaders = [
    ['Content-Type', 'application/json'],
    ['X-Hwid', hardwareId],
  ];
  const bearer = [['Authorization', 'Bearer tok']];
  it.each([
    ['checkServer', () => client.checkServer(), 'GET', 'integrations/sentry/dsn', [], null],
    [
      'signIn keeps blanks and an empty password',
      () => client.signIn('  Пётр ', ''),
      'POST',
      'integrations/auth/signin',
      signInHeaders,
      '{"login":"  Пётр ","password":"","accessToken":""}',
    ],
    [
      'signInWithCode',
      () => client.signInWithCode('u', 'p', '12345 '),
      'POST',
      'integrations/auth/signin',
      signInHeaders,
      '{"login":"u","password":"p","twoFactorCode":"12345 ","accessToken":""}',
    ],
    [
      'verifyAccessToken',
      () => client.verifyAccessToken('tok'),
      'POST',
      'integrations/auth/checkToken',
      signInHeaders,
      '{"accessToken":"tok"}',
    ],
    ['getProfiles', () => client.getProfiles('tok'), 'GET', 'profiles', bearer, null],
    [
      'getOptionalMods keeps the profile name one segment',
      () => client.getOptionalMods('a/b ?#%', 'tok'),
      'GET',
      'profiles/a%2Fb%20%3F%23%25/mods/optionals',
      bearer,
      null,
    ],
    ['getModDetails', () => client.getModDetails('tok'), 'GET', 'mods/details', bearer, null],
    ['getNews with a token', () => client.getNews('tok'), 'GET', 'integrations/news/list', bearer, null],
    ['getNews without a token', () => client.getNews(''), 'GET', 'integrations/news/list', [], null],
    [
      'getUserInfo encodes a Cyrillic name as UTF-8',
      () => client.getUserInfo('Игрок'),
      'GET',
      'users/info/%D0%98%D0%B3%D1%80%D0%BE%D0%BA',
      [],
      null,
    ],
  ])('%s', async (_name, call, method, path, headers, body) => {
    backend.route(method, api(path), answer.json({ statusCode: 200, data: [] }));
    await call();
    expect(backend.requests).toHaveLength(1);
    expect(backend.requests[0]).toMatchObject({ method, url: api(path), headers, body });
    // Only the requests that carry the identifier write it.
    const carriesHwid = headers === signInHeaders;
    expect(localStorage.getItem('quorvalen_hwid')).toBe(carriesHwid ? hardwareId : null);
  });

  it('the hardware identifier is 69 characters in four fields and is stored each time', () => {
    expect(hardwareId).toHaveLength(69);
    expect(hardwareId.split('-')).toHaveLength(4);
    expect(client.getHardwareId()).toBe(hardwareId);
    localStorage.clear();
    client.getHardwareId();
    expect(localStorage.getItem('quorvalen_hwid')).toBe(hardwareId);
  });
});

describe('envelope reader', () => {
  it.each([
    [
      'JSON with a charset parameter, extra fields dropped',
      answer.json(
        { statusCode: 200, message: 'ok', data: { name: 'p' }, errors: [], token: 'x' },
        200,
        'application/json; charset=utf-8',
      ),
      { statusCode: 200, message: 'ok', data: { name: 'p' }, errors: [] },
    ],
    [
      'JSON 401 as the backend wrote it',
      answer.json({ statusCode: 4011, message: 'Неверный пароль', errors: ['bad'] }, 401),
      { statusCode: 4011, message: 'Неверный пароль', errors: ['bad'] },
    ],
    [
      'HTML 404',
      answer.html(404),
      { statusCode: 404, message: 'Метод не найден (404)', errors: [NOT_JSON_ERROR] },
    ],
    [
      'HTML 502',
      answer.html(502),
      { statusCode: 502, message: 'Некорректный ответ сервера (502)', errors: [NOT_JSON_ERROR] },
    ],
    [
      'JSON body without a content type',
      answer.raw('{"statusCode":200}', 200, []),
      { statusCode: 200, message: 'Некорректный ответ сервера (200)', errors: [NOT_JSON_ERROR] },
    ],
    [
      'content type in other letter case',
      answer.raw('{"statusCode":200}', 200, [['Content-Type', 'Application/JSON']]),
      { statusCode: 200, message: 'Некорректный ответ сервера (200)', errors: [NOT_JSON_ERROR] },
    ],
    [
      'JSON content type with a broken body',
      answer.raw('{"statusCode":', 500, JSON_HEADERS),
      {
        statusCode: 500,
        message: 'Ошибка обработки ответа',
        errors: ['Не удалось разобрать JSON ответ от сервера.'],
      },
    ],
    ['a bare number', answer.raw('42', 200, JSON_HEADERS), {}],
    ['a bare text', answer.raw('"hi"', 200, JSON_HEADERS), {}],
  ])('%s', async (_name, reply, envelope) => {
    for (const call of [
      () => client.signIn('u', 'p'),
      () => client.signInWithCode('u', 'p', '123456'),
    ]) {
      backend.route('POST', api('integrations/auth/signin'), reply);
      await expect(call()).resolves.toStrictEqual(envelope);
    }
    backend.route('POST', api('integrations/auth/checkToken'), reply);
    await expect(client.verifyAccessToken('t')).resolves.toStrictEqual(envelope);
  });

  it('logs what it got instead of JSON, cut to 100 characters', async () => {
    const body = `<html>${'x'.repeat(150)}</html>`;
    backend.route('POST', api('integrations/auth/signin'), answer.raw(body, 404, [['content-type', 'text/html']]));
    await client.signIn('u', 'p');
    expect(logs.error).toHaveBeenCalledWith('[API] Expected JSON but got:', 'text/html', body.slice(0, 100));

    backend.route('POST', api('integrations/auth/signin'), answer.raw('{', 200, JSON_HEADERS));
    await client.signIn('u', 'p');
    expect(logs.error).toHaveBeenCalledWith('[API] JSON parse error:', expect.any(SyntaxError));
  });

  it('a JSON null fails the envelope and list requests with an exception object', async () => {
    const nullAnswer = answer.raw('null', 200, JSON_HEADERS);
    for (const [method, path, call] of [
      ['POST', 'integrations/auth/signin', () => client.signIn('u', 'p')],
      ['POST', 'integrations/auth/signin', () => client.signInWithCode('u', 'p', '1')],
      ['POST', 'integrations/auth/checkToken', () => client.verifyAccessToken('t')],
      ['GET', 'profiles', () => client.getProfiles('t')],
      ['GET', 'profiles/p/mods/optionals', () => client.getOptionalMods('p', 't')],
      ['GET', 'mods/details', () => client.getModDetails('t')],
    ]) {
      backend.route(method, api(path), nullAnswer);
      await expect(call()).rejects.toBeInstanceOf(TypeError);
    }
    backend.route('GET', api('users/info/u'), nullAnswer);
    await expect(client.getUserInfo('u')).resolves.toBeNull();
  });
});

describe('transport failures', () => {
  it.each([
    ['signIn', 'POST', 'integrations/auth/signin', () => client.signIn('u', 'p'), 'reject'],
    ['signInWithCode', 'POST', 'integrations/auth/signin', () => client.signInWithCode('u', 'p', '1'), 'reject'],
    ['verifyAccessToken', 'POST', 'integrations/auth/checkToken', () => client.verifyAccessToken('t'), 'reject'],
    ['getProfiles', 'GET', 'profiles', () => client.getProfiles('t'), 'reject'],
    ['getOptionalMods', 'GET', 'profiles/p/mods/optionals', () => client.getOptionalMods('p', 't'), 'reject'],
    ['getModDetails', 'GET', 'mods/details', () => client.getModDetails('t'), 'reject'],
    ['checkServer', 'GET', 'integrations/sentry/dsn', () => client.checkServer(), false],
    ['getNews', 'GET', 'integrations/news/list', () => client.getNews('t'), []],
    ['getUserInfo', 'GET', 'users/info/u', () => client.getUserInfo('u'), null],
    ['fetchTextureUrl', 'GET', 'integrations/texture/skins/s', () => client.fetchTextureUrl(api('integrations/texture/skins/s')), ''],
  ])('%s', async (_name, method, path, call, outcome) => {
    backend.route(method, api(path), answer.refused(REFUSED));
    if (outcome === 'reject') {
      // The host's own text, not an exception object: the sign-in screen relies on it.
      await expect(call()).rejects.toBe(REFUSED);
    } else {
      await expect(call()).resolves.toStrictEqual(outcome);
    }
  });

  it('getNews logs the failure', async () => {
    backend.route('GET', api('integrations/news/list'), answer.refused(REFUSED));
    await client.getNews('');
    expect(logs.error).toHaveBeenCalledWith('[API] News fetch error:', REFUSED);
  });
});

describe('time limits', () => {
  it.each([
    ['checkServer', 'GET', 'integrations/sentry/dsn', () => client.checkServer(), 8000],
    ['signIn', 'POST', 'integrations/auth/signin', () => client.signIn('u', 'p'), 15000],
    ['signInWithCode', 'POST', 'integrations/auth/signin', () => client.signInWithCode('u', 'p', '1'), 15000],
  ])('%s gives up when its limit runs out', async (name, method, path, call, limitMs) => {
    vi.useFakeTimers();
    backend.route(method, api(path), answer.hanging());
    const pending = call();
    const state = settled(pending);
    await vi.advanceTimersByTimeAsync(limitMs - 1);
    expect(state.done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.commands()).toContain('plugin:http|fetch_cancel');
    if (name === 'checkServer') await expect(pending).resolves.toBe(false);
    else await expect(pending).rejects.toBe(HOST_CANCEL_TEXT);
  });

  it('a limit that runs out while a JSON answer is read gives the parse-failure envelope', async () => {
    vi.useFakeTimers();
    backend.route('POST', api('integrations/auth/signin'), { ...answer.json({}), hangBody: true });
    const pending = client.signIn('u', 'p');
    await vi.advanceTimersByTimeAsync(15000);
    await expect(pending).resolves.toMatchObject({ statusCode: 200, message: 'Ошибка обработки ответа' });
    expect(host.commands()).toContain('plugin:http|fetch_cancel_body');
  });

  it('the other requests have no time limit', async () => {
    vi.useFakeTimers();
    backend.route('POST', api('integrations/auth/checkToken'), answer.hanging());
    backend.route('GET', api('profiles'), answer.hanging());
    const states = [client.verifyAccessToken('t'), client.getProfiles('t')].map(settled);
    await vi.advanceTimersByTimeAsync(10 * 60 * 1000);
    expect(states.map((s) => s.done)).toEqual([false, false]);
    expect(host.commands()).not.toContain('plugin:http|fetch_cancel');
  });
});

describe('checkServer', () => {
  it.each([
    ['204', answer.raw('', 204), true],
    ['HTML 200', answer.html(200), true],
    ['500', answer.json({}, 500), false],
  ])('%s gives %s without reading the body', async (_name, reply, up) => {
    backend.route('GET', api('integrations/sentry/dsn'), reply);
    await expect(client.checkServer()).resolves.toBe(up);
    expect(host.commands()).not.toContain('plugin:http|fetch_read_body');
  });
});

describe('list requests', () => {
  const profiles = [{ name: 'main', servers: [{ online: 3 }] }, { name: 'b' }];

  it('getProfiles returns data and logs status and count', async () => {
    backend.route('GET', api('profiles'), answer.json({ statusCode: 200, data: profiles }));
    await expect(client.getProfiles('t')).resolves.toEqual(profiles);
    expect(logs.log).toHaveBeenCalledWith('[API] GetProfiles status:', 200);
    expect(logs.log).toHaveBeenCalledWith('[API] GetProfiles data count:', 2);
  });

  it('getProfiles with 401 gives an empty list and logs the failure', async () => {
    backend.route('GET', api('profiles'), {
      ...answer.json({ statusCode: 401 }, 401),
      statusText: 'Unauthorized',
    });
    await expect(client.getProfiles('t')).resolves.toEqual([]);
    expect(logs.error).toHaveBeenCalledWith('[API] GetProfiles failed:', 401, 'Unauthorized');
    expect(host.commands()).not.toContain('plugin:http|fetch_read_body');
  });

  it('getProfiles with data null gives an empty list and logs a count of 0', async () => {
    backend.route('GET', api('profiles'), answer.json({ statusCode: 200, data: null }));
    await expect(client.getProfiles('t')).resolves.toEqual([]);
    expect(logs.log).toHaveBeenCalledWith('[API] GetProfiles data count:', 0);
  });

  it.each([
    ['data', answer.json({ statusCode: 200, data: profiles }), profiles],
    ['data absent', answer.json({ statusCode: 200 }), []],
    ['status 500', answer.json({ statusCode: 500, data: profiles }, 500), []],
    ['HTML', answer.html(200), []],
  ])('getOptionalMods and getModDetails: %s', async (_name, reply, result) => {
    backend.route('GET', api('profiles/p/mods/optionals'), reply);
    backend.route('GET', api('mods/details'), reply);
    await expect(client.getOptionalMods('p', 't')).resolves.toEqual(result);
    await expect(client.getModDetails('t')).resolves.toEqual(result);
  });
});

describe('getNews', () => {
  const items = Array.from({ length: 7 }, (_, i) => ({ title: `n${i}`, content: '<p>x</p>', date: '2025-01-0' + (i + 1) }));
  it.each([
    ['an array of seven gives the first five', items, items.slice(0, 5)],
    ['data list', { data: items.slice(0, 2) }, items.slice(0, 2)],
    ['data object', { data: items[0] }, [items[0]]],
    ['data null', { data: null }, []],
    ['data 0, false or empty', { data: 0 }, []],
    ['no data', { statusCode: 200 }, []],
    ['a JSON text', 'hello', []],
  ])('%s', async (_name, value, result) => {
    backend.route('GET', api('integrations/news/list'), answer.json(value));
    await expect(client.getNews('t')).resolves.toEqual(result);
    expect(logs.log).toHaveBeenCalledWith('[API] News raw response:', value);
  });

  it.each([
    ['status 500', answer.json([1], 500), '[API] News request failed:'],
    ['HTML', answer.html(200), '[API] News: Expected JSON but got'],
  ])('%s gives an empty list without reading the body', async (_name, reply, line) => {
    backend.route('GET', api('integrations/news/list'), reply);
    await expect(client.getNews('t')).resolves.toEqual([]);
    expect(logs.warn.mock.calls[0][0]).toBe(line);
    expect(host.commands()).not.toContain('plugin:http|fetch_read_body');
  });

  it('a broken JSON body gives an empty list', async () => {
    backend.route('GET', api('integrations/news/list'), answer.raw('[{', 200, JSON_HEADERS));
    await expect(client.getNews('t')).resolves.toEqual([]);
    expect(logs.error).toHaveBeenCalledWith('[API] News fetch error:', expect.any(SyntaxError));
  });
});

describe('user info and textures', () => {
  it.each([
    ['data', answer.json({ statusCode: 200, data: { textureSkinGuid: 's' } }), { textureSkinGuid: 's' }],
    ['data null', answer.json({ statusCode: 200, data: null }), null],
    ['status 404', answer.json({ statusCode: 404 }, 404), null],
    ['HTML', answer.html(200), null],
  ])('getUserInfo: %s', async (_name, reply, result) => {
    backend.route('GET', api('users/info/u'), reply);
    await expect(client.getUserInfo('u')).resolves.toEqual(result);
  });

  it.each([
    ['skinTexturePath', client.skinTexturePath, null, ''],
    ['skinTexturePath', client.skinTexturePath, {}, ''],
    ['skinTexturePath', client.skinTexturePath, { textureSkinGuid: '', textureCloakGuid: 'c' }, ''],
    ['skinTexturePath', client.skinTexturePath, { textureSkinGuid: 'ab/c' }, api('integrations/texture/skins/ab%2Fc')],
    ['cloakTexturePath', client.cloakTexturePath, { textureSkinGuid: 's' }, ''],
    ['cloakTexturePath', client.cloakTexturePath, { textureCloakGuid: 'c1' }, api('integrations/texture/cloaks/c1')],
  ])('%s of %o', (_name, fn, info, path) => {
    expect(fn(info)).toBe(path);
  });

  it('fetchTextureUrl turns the bytes into an object address; failures give ""', async () => {
    const made = [];
    URL.createObjectURL = vi.fn((blob) => {
      made.push(blob);
      return `blob:qvl/${made.length}`;
    });
    const address = api('integrations/texture/skins/s');
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10]);
    backend.route('GET', address, answer.raw(png, 200, [['Content-Type', 'image/png']]));
    await expect(client.fetchTextureUrl(address)).resolves.toBe('blob:qvl/1');
    expect(made[0].type).toBe('image/png');
    expect(made[0].size).toBe(png.length);

    backend.route('GET', address, answer.json({}, 404));
    await expect(client.fetchTextureUrl(address)).resolves.toBe('');
    expect(made).toHaveLength(1);
    delete URL.createObjectURL;
  });
});
