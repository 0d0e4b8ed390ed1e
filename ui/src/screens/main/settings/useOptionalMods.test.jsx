import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answer, installFakeBackend } from '../../../bridge/fakeHost.js';
import { backendBaseUrl, hardwareId } from '../../../settings.js';
import { PATH_LOAD_DELAY_MS, useOptionalMods } from './useOptionalMods.js';

const user = { accessToken: 'tok', name: 'Steve', uuid: 'u-1' };
const modsUrl = (build) => `${backendBaseUrl}/api/v1/profiles/${build}/mods/optionals`;
const MODS = [
  { id: 1, name: 'minimap', description: 'A map' },
  { id: 2, name: 'shaders', description: 'Light' },
  { id: 3, name: 'zoom', description: 'Zoom in' },
];
const buildA = { name: 'alpha' };
const buildB = { name: 'beta' };

let backend;
let host;
let folder;        // build name -> enabled files, or a function returning a promise
let run;
let log;

beforeEach(() => {
  backend = installFakeBackend();
  host = backend.host;
  backend.route('GET', modsUrl('alpha'), answer.json({ statusCode: 200, data: MODS }));
  backend.route('GET', modsUrl('beta'), answer.json({ statusCode: 200, data: [{ id: 9, name: 'beta-only', description: 'B' }] }));
  folder = { alpha: ['minimap-optional-mod', 'zoom', 'other-optional-mod'], beta: [] };
  host.on('get_enabled_mods', ({ profile }) => {
    const entry = folder[profile];
    return typeof entry === 'function' ? entry() : entry;
  });
  run = { begin: vi.fn(), end: vi.fn() };
  log = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  host.verify();
  host.uninstall();
  vi.restoreAllMocks();
});

const settle = () => act(async () => {
  for (let i = 0; i < 30; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
});

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function renderMods(initial) {
  return renderHook((props) => useOptionalMods({ user, run, ...props }), {
    initialProps: { installPath: '/games/q/', ...initial },
  });
}

const flags = (entries) => entries.map((e) => [e.name, e.enabled]);
const enabledCalls = () => host.calls.filter((c) => c.cmd === 'get_enabled_mods').map((c) => c.args);

describe('loading the optional mods', () => {
  it('lists the backend mods in order with their state from the folder', async () => {
    const { result } = renderMods({ profile: buildA });
    expect(result.current.modEntries).toEqual([]);
    await settle();
    expect(result.current.modEntries).toEqual([
      { ...MODS[0], enabled: true },
      { ...MODS[1], enabled: false },
      { ...MODS[2], enabled: true },
    ]);
    expect(enabledCalls()).toEqual([{ profile: 'alpha', installPath: '/games/q/' }]);
    expect(backend.requests[0].headers).toEqual([['Authorization', 'Bearer tok']]);
  });

  it.each([
    ['a rejected folder scan', () => Promise.reject('scan failed')],
    ['a folder answer that is not a list', () => 'minimap-optional-mod'],
  ])('%s empties the list and is logged', async (_, scan) => {
    const { result, rerender } = renderMods({ profile: buildA });
    await settle();
    expect(result.current.modEntries).toHaveLength(3);
    folder.alpha = scan;
    rerender({ profile: { ...buildA }, installPath: '/games/q/' });
    await settle();
    expect(result.current.modEntries).toEqual([]);
    expect(log.mock.calls.at(-1)[0]).toBe('Failed to load mods:');
  });

  it('a request that cannot be made empties the list', async () => {
    backend.route('GET', modsUrl('alpha'), answer.refused());
    const { result } = renderMods({ profile: buildA });
    await settle();
    expect(result.current.modEntries).toEqual([]);
    expect(log).toHaveBeenCalledWith('Failed to load mods:', expect.anything());
    expect(enabledCalls()).toEqual([]);
  });

  it('without a selected build the list stays as it is and nothing loads', async () => {
    const { result, rerender } = renderMods({ profile: buildA });
    await settle();
    rerender({ profile: undefined, installPath: '/elsewhere/' });
    await new Promise((r) => setTimeout(r, PATH_LOAD_DELAY_MS + 50));
    await settle();
    expect(result.current.modEntries).toHaveLength(3);
    expect(enabledCalls()).toHaveLength(1);
  });

  it('a refreshed build list loads again at once; a load that finds what is shown keeps the list', async () => {
    const { result, rerender } = renderMods({ profile: buildA });
    await settle();
    const shown = result.current.modEntries;
    rerender({ profile: { ...buildA }, installPath: '/games/q/' });
    await settle();
    expect(enabledCalls()).toHaveLength(2);
    expect(result.current.modEntries).toBe(shown);
  });

  it('typing in the path loads once, with the last path, after the pause', async () => {
    const { rerender } = renderMods({ profile: buildA });
    await settle();
    for (const path of ['/g', '/ga', '/gam', '/game']) {
      rerender({ profile: buildA, installPath: path });
      await new Promise((r) => setTimeout(r, 20));
    }
    expect(enabledCalls()).toHaveLength(1);
    await new Promise((r) => setTimeout(r, PATH_LOAD_DELAY_MS + 50));
    await settle();
    expect(enabledCalls()).toEqual([
      { profile: 'alpha', installPath: '/games/q/' },
      { profile: 'alpha', installPath: '/game' },
    ]);
    expect(PATH_LOAD_DELAY_MS).toBeLessThanOrEqual(300);
  });

  it('a path edit whose build is gone before the pause ends loads nothing', async () => {
    const { rerender } = renderMods({ profile: buildA });
    await settle();
    rerender({ profile: buildA, installPath: '/other' });
    rerender({ profile: undefined, installPath: '/other' });
    await new Promise((r) => setTimeout(r, PATH_LOAD_DELAY_MS + 50));
    await settle();
    expect(enabledCalls()).toHaveLength(1);
  });

  it('an older load that ends last does not overwrite the newer one', async () => {
    const slowA = deferred();
    folder.alpha = () => slowA.promise;
    const { result, rerender } = renderMods({ profile: buildA });
    await settle();
    rerender({ profile: buildB, installPath: '/games/q/' });
    await settle();
    expect(flags(result.current.modEntries)).toEqual([['beta-only', false]]);
    await act(async () => slowA.resolve(['minimap-optional-mod']));
    await settle();
    expect(flags(result.current.modEntries)).toEqual([['beta-only', false]]);

    // A toggle now acts on the selected build's list and names that build.
    host.on('toggle_optional_mod', () => 'Sidecar toggle mod started');
    act(() => result.current.toggleMod(result.current.modEntries[0]));
    await settle();
    expect(host.calls.at(-1).args).toMatchObject({ profile: 'beta', modName: 'beta-only', modEnabled: true });
  });

  it('an older load that fails last does not empty the newer list', async () => {
    const slowA = deferred();
    folder.alpha = () => slowA.promise;
    const { result, rerender } = renderMods({ profile: buildA });
    await settle();
    rerender({ profile: buildB, installPath: '/games/q/' });
    await settle();
    await act(async () => slowA.reject('too late'));
    await settle();
    expect(flags(result.current.modEntries)).toEqual([['beta-only', false]]);
  });
});

describe('switching a mod', () => {
  async function loaded(props = { profile: buildA }) {
    const hook = renderMods(props);
    await settle();
    return hook;
  }

  it('flips the box at once, shows the card and sends the exact arguments', async () => {
    const started = deferred();
    host.on('toggle_optional_mod', () => started.promise);
    const { result } = await loaded();
    act(() => result.current.toggleMod(result.current.modEntries[1]));
    expect(flags(result.current.modEntries)).toEqual([['minimap', true], ['shaders', true], ['zoom', true]]);
    expect(run.begin).toHaveBeenCalledWith('ЗАГРУЗКА: SHADERS');
    expect(host.calls.at(-1)).toEqual({
      cmd: 'toggle_optional_mod',
      args: {
        profile: 'alpha',
        accessToken: 'tok',
        userName: 'Steve',
        userUuid: 'u-1',
        hwid: hardwareId,
        modName: 'shaders',
        modEnabled: true,
        installPath: '/games/q/',
      },
    });
    expect(run.end).not.toHaveBeenCalled();
    await act(async () => started.resolve('Sidecar toggle mod started'));
    await settle();
    expect(run.end).toHaveBeenCalledTimes(1);
    // No reload after a switch.
    expect(enabledCalls()).toHaveLength(1);
    expect(flags(result.current.modEntries)).toEqual([['minimap', true], ['shaders', true], ['zoom', true]]);
  });

  it('upper-cases a Cyrillic name for the card', async () => {
    backend.route('GET', modsUrl('alpha'), answer.json({ statusCode: 200, data: [{ id: 'x', name: 'карта', description: '' }] }));
    host.on('toggle_optional_mod', () => 'ok');
    const { result } = await loaded();
    act(() => result.current.toggleMod(result.current.modEntries[0]));
    expect(run.begin).toHaveBeenCalledWith('ЗАГРУЗКА: КАРТА');
    await settle();
  });

  it('a refused switch puts back only its own entry and ends the running state', async () => {
    const first = deferred();
    const answers = [first.promise, 'Sidecar toggle mod started'];
    host.on('toggle_optional_mod', () => answers.shift());
    const { result } = await loaded();
    act(() => result.current.toggleMod(result.current.modEntries[0])); // minimap on -> off (refused later)
    act(() => result.current.toggleMod(result.current.modEntries[1])); // shaders off -> on (accepted)
    await settle();
    expect(run.end).toHaveBeenCalledTimes(1);
    await act(async () => first.reject('No such file or directory (os error 2)'));
    await settle();
    expect(log).toHaveBeenCalledWith('Failed to toggle mod:', 'No such file or directory (os error 2)');
    expect(flags(result.current.modEntries)).toEqual([['minimap', true], ['shaders', true], ['zoom', true]]);
    expect(run.begin).toHaveBeenCalledTimes(2);
    expect(run.end).toHaveBeenCalledTimes(2);
  });

  it('without a selected build nothing changes and nothing is sent', async () => {
    const { result, rerender } = await loaded();
    rerender({ profile: undefined, installPath: '/games/q/' });
    const before = result.current.modEntries;
    act(() => result.current.toggleMod(before[0]));
    await settle();
    expect(result.current.modEntries).toBe(before);
    expect(host.commands()).not.toContain('toggle_optional_mod');
    expect(run.begin).not.toHaveBeenCalled();
  });

  it('while another build is selected and its list is loading, the old list is inert', async () => {
    const slowB = deferred();
    folder.beta = () => slowB.promise;
    const { result, rerender } = await loaded();
    rerender({ profile: buildB, installPath: '/games/q/' });
    await settle();
    const shown = result.current.modEntries;
    expect(flags(shown)).toEqual([['minimap', true], ['shaders', false], ['zoom', true]]);
    act(() => result.current.toggleMod(shown[1]));
    expect(result.current.modEntries).toBe(shown);
    expect(host.commands()).not.toContain('toggle_optional_mod');
    await act(async () => slowB.resolve([]));
    await settle();
    expect(flags(result.current.modEntries)).toEqual([['beta-only', false]]);
  });
});
