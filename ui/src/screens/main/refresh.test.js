import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { REFRESH_INTERVAL_MS, refreshData, refreshInterval } from './refresh.js';

const user = { accessToken: 'tok', name: 'Steve' };
const builds = [{ name: 'a', servers: [{ online: 3 }] }, { name: 'b', servers: [{ online: 4 }] }];

// An api whose answers are given per call; every call is recorded in order.
function fakeApi(overrides = {}) {
  const calls = [];
  const record = (name, value) => (...args) => {
    calls.push([name, ...args]);
    return typeof value === 'function' ? value(...args) : Promise.resolve(value);
  };
  const api = {
    getProfiles: record('getProfiles', builds),
    getNews: record('getNews', [{ title: 'n' }]),
    getModDetails: record('getModDetails', [{ key: 'm.jar', title: 'M' }]),
    getUserInfo: record('getUserInfo', { textureSkinGuid: 's', textureCloakGuid: 'c' }),
    skinTexturePath: (info) => (info.textureSkinGuid ? `skin/${info.textureSkinGuid}` : ''),
    cloakTexturePath: (info) => (info.textureCloakGuid ? `cloak/${info.textureCloakGuid}` : ''),
    fetchTextureUrl: record('fetchTextureUrl', (path) => Promise.resolve(`blob:${path}`)),
    ...overrides,
  };
  return { api, calls };
}

function recordingSink() {
  const writes = [];
  const sink = {};
  for (const key of ['profiles', 'news', 'modDetails', 'onlineTotal', 'discard']) {
    sink[key] = (value) => writes.push([key, value]);
  }
  sink.texture = (kind, url) => writes.push(['texture', kind, url]);
  return { sink, writes };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('refreshData', () => {
  it('runs its five steps in order and writes each result', async () => {
    const { api, calls } = fakeApi();
    const { sink, writes } = recordingSink();
    await refreshData({ api, user, sink });
    expect(calls).toEqual([
      ['getProfiles', 'tok'], ['getNews', 'tok'], ['getModDetails', 'tok'], ['getUserInfo', 'Steve'],
      ['fetchTextureUrl', 'skin/s'], ['fetchTextureUrl', 'cloak/c'],
    ]);
    expect(writes).toEqual([
      ['profiles', builds], ['news', [{ title: 'n' }]], ['modDetails', { 'm.jar': { key: 'm.jar', title: 'M' } }],
      ['texture', 'skin', 'blob:skin/s'], ['texture', 'cloak', 'blob:cloak/c'], ['onlineTotal', 7],
    ]);
  });

  it('skips a texture without an address or without a download, keeping the previous one', async () => {
    const { api, calls } = fakeApi({
      getUserInfo: () => Promise.resolve({ textureSkinGuid: 's', textureCloakGuid: '' }),
      fetchTextureUrl: () => Promise.resolve(''),
    });
    const { sink, writes } = recordingSink();
    await refreshData({ api, user, sink });
    expect(writes.filter(([key]) => key === 'texture')).toEqual([]);
    expect(writes.at(-1)).toEqual(['onlineTotal', 7]);
    expect(calls.map(([name]) => name)).not.toContain('fetchTextureUrl'); // fetchTextureUrl was overridden unrecorded
  });

  it('takes no user info as no textures', async () => {
    const { api, calls } = fakeApi({ getUserInfo: () => Promise.resolve(null) });
    const { sink, writes } = recordingSink();
    await refreshData({ api, user, sink });
    expect(calls.some(([name]) => name === 'fetchTextureUrl')).toBe(false);
    expect(writes.map(([key]) => key)).toEqual(['profiles', 'news', 'modDetails', 'onlineTotal']);
  });

  // A failure stops the refresh where it happens; what was written stays.
  it.each([
    ['profiles', { getProfiles: () => Promise.reject('connection refused') }, []],
    ['mod details', { getModDetails: () => Promise.reject(new Error('offline')) }, ['profiles', 'news']],
  ])('stops at a failing %s request and logs "Failed to load data:"', async (_name, overrides, written) => {
    const { api } = fakeApi(overrides);
    const { sink, writes } = recordingSink();
    await refreshData({ api, user, sink });
    expect(writes.map(([key]) => key)).toEqual(written);
    expect(console.error).toHaveBeenCalledWith('Failed to load data:', expect.anything());
  });

  it('reads an answer that is not a list as no builds and an online total of 0', async () => {
    const { api } = fakeApi({ getProfiles: () => Promise.resolve({ unexpected: true }) });
    const { sink, writes } = recordingSink();
    await refreshData({ api, user, sink });
    expect(writes[0]).toEqual(['profiles', []]);
    expect(writes.at(-1)).toEqual(['onlineTotal', 0]);
  });

  it('stops writing once a newer refresh started, and releases a texture it fetched meanwhile', async () => {
    let current = true;
    let releaseSkin;
    const { api } = fakeApi({
      fetchTextureUrl: () => new Promise((resolve) => { releaseSkin = () => resolve('blob:old-skin'); }),
    });
    const { sink, writes } = recordingSink();
    const done = refreshData({ api, user, sink, isCurrent: () => current });
    await vi.waitFor(() => expect(releaseSkin).toBeTypeOf('function'));
    current = false;
    releaseSkin();
    await done;
    expect(writes.map(([key]) => key)).toEqual(['profiles', 'news', 'modDetails', 'discard']);
    expect(writes.at(-1)).toEqual(['discard', 'blob:old-skin']);
  });
});

describe('refreshInterval', () => {
  it('is 30 s unless a test build shortens it', () => {
    expect(refreshInterval({})).toBe(REFRESH_INTERVAL_MS);
    expect(REFRESH_INTERVAL_MS).toBe(30_000);
    expect(refreshInterval({ __QVL_TEST__: { refreshIntervalMs: 50 } })).toBe(50);
    expect(refreshInterval({ __QVL_TEST__: { refreshIntervalMs: '50' } })).toBe(REFRESH_INTERVAL_MS);
  });
});
