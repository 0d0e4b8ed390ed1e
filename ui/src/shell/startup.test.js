import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '../api/BackendApiClient.js';
import { answer, installFakeBackend } from '../bridge/fakeHost.js';
import { backendBaseUrl } from '../settings.js';
import { USER_KEY, runStartupSequence } from './startup.js';

const url = (path) => `${backendBaseUrl}/api/v1/${path}`;
const PROBE = url('integrations/sentry/dsn');
const CHECK = url('integrations/auth/checkToken');

let backend;
let errors;
beforeEach(() => {
  vi.useFakeTimers();
  backend = installFakeBackend();
  localStorage.clear();
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  backend.host.verify();
  backend.host.uninstall();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

// Runs the sequence to its end and returns what the splash and App saw, with
// the simulated time at which each change happened.
async function run() {
  const events = [];
  const record = (kind) => (value) => events.push([kind, value, Date.now() - start]);
  const ui = {
    setStatus: record('status'),
    setProgress: record('progress'),
    setError: record('error'),
    setUser: record('user'),
    setPhase: record('phase'),
  };
  const start = Date.now();
  const done = runStartupSequence(ui, api);
  await vi.runAllTimersAsync();
  await done;
  return {
    events,
    statuses: events.filter(([kind]) => kind === 'status').map(([, text]) => text),
    user: events.find(([kind]) => kind === 'user')?.[1],
    readyAt: events.find(([kind, value]) => kind === 'phase' && value === 'ready')?.[2],
  };
}

const user = { accessToken: 'tok', name: 'Steve', uuid: 'u-1' };

describe('runStartupSequence', () => {
  it('without a stored user: probe, restore step, start, then ready after 0.9 s', async () => {
    backend.route('GET', PROBE, answer.json({ statusCode: 200 }));
    const result = await run();
    expect(result.statuses).toEqual(['Проверка сервера...', 'Восстановление сессии...', 'Запуск...']);
    expect(result.events.filter(([k]) => k === 'progress').map(([, v]) => v)).toEqual([-1, -1, 100]);
    expect(result.readyAt).toBe(900);
    expect(result.user).toBeUndefined();
  });

  it('restores an accepted token with the answer data, not the stored object', async () => {
    localStorage.setItem(USER_KEY, JSON.stringify(user));
    backend
      .route('GET', PROBE, answer.json({}))
      .route('POST', CHECK, answer.json({ statusCode: 200, data: { ...user, name: 'Стив', fresh: true } }));
    const result = await run();
    expect(result.user).toEqual({ ...user, name: 'Стив', fresh: true });
    expect(result.statuses).toContain('Сессия восстановлена: Стив');
    expect(result.readyAt).toBe(1500);
    expect(JSON.parse(backend.requests[1].body)).toEqual({ accessToken: 'tok' });
    // A restore does not rewrite the stored text.
    expect(localStorage.getItem(USER_KEY)).toBe(JSON.stringify(user));
  });

  it.each([
    ['a refused token', answer.json({ statusCode: 401, message: 'expired', data: null }), false],
    ['an answer without data', answer.json({ statusCode: 200 }), false],
    ['a failed request', answer.refused(), true],
  ])('drops the stored user on %s', async (_, reply, logged) => {
    localStorage.setItem(USER_KEY, JSON.stringify(user));
    backend.route('GET', PROBE, answer.json({})).route('POST', CHECK, reply);
    const result = await run();
    expect(result.user).toBeUndefined();
    expect(localStorage.getItem(USER_KEY)).toBeNull();
    expect(errors.mock.calls.some(([first]) => first === 'Session restoration error:')).toBe(logged);
    expect(result.statuses.at(-1)).toBe('Запуск...');
  });

  it('drops stored text that is not JSON and logs it', async () => {
    localStorage.setItem(USER_KEY, '{not json');
    backend.route('GET', PROBE, answer.json({}));
    await run();
    expect(localStorage.getItem(USER_KEY)).toBeNull();
    expect(errors).toHaveBeenCalledWith('Session restoration error:', expect.any(SyntaxError));
  });

  it.each([['{"name":"x"}'], ['{"accessToken":""}'], ['[1,2]'], ['42']])(
    'keeps stored JSON %s without an access token and asks nothing',
    async (stored) => {
      localStorage.setItem(USER_KEY, stored);
      backend.route('GET', PROBE, answer.json({}));
      const result = await run();
      expect(localStorage.getItem(USER_KEY)).toBe(stored);
      expect(backend.requests).toHaveLength(1);
      expect(result.readyAt).toBe(900);
    },
  );

  it('with the server unreachable, goes on offline and leaves the stored user alone', async () => {
    localStorage.setItem(USER_KEY, JSON.stringify(user));
    backend.route('GET', PROBE, answer.refused());
    const result = await run();
    expect(result.statuses).toEqual(['Проверка сервера...', 'Сервер недоступен. Продолжение в автономном режиме...']);
    expect(result.readyAt).toBe(2000);
    expect(localStorage.getItem(USER_KEY)).toBe(JSON.stringify(user));
  });

  it('drops an empty stored text as unparsable', async () => {
    localStorage.setItem(USER_KEY, '');
    backend.route('GET', PROBE, answer.json({}));
    await run();
    expect(localStorage.getItem(USER_KEY)).toBeNull();
    expect(errors).toHaveBeenCalledWith('Session restoration error:', expect.any(SyntaxError));
  });

  it('shows the start-up error when local storage cannot be reached at all', async () => {
    backend.route('GET', PROBE, answer.json({}));
    const events = [];
    const ui = {
      setStatus: () => {},
      setProgress: () => {},
      setError: (text) => events.push(text),
      setUser: () => {},
      setPhase: (phase) => events.push(phase),
    };
    const done = runStartupSequence(ui, api, () => {
      throw new DOMException('denied', 'SecurityError');
    });
    await vi.runAllTimersAsync();
    await done;
    expect(events).toEqual(['Ошибка при запуске: SecurityError: denied', 'ready']);
  });

  it('shows the start-up error for 3 s when the sequence itself fails', async () => {
    backend.route('GET', PROBE, answer.json({}));
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('storage refused');
    });
    const result = await run();
    expect(result.events.find(([k]) => k === 'error')?.[1]).toBe('Ошибка при запуске: Error: storage refused');
    expect(errors).toHaveBeenCalledWith('Startup error:', expect.any(Error));
    expect(result.readyAt).toBe(3500);
  });
});
