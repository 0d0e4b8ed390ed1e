import { act, cleanup, renderHook } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../../bridge/fakeHost.js';
import { SETTINGS_KEY } from './launcherSettings.js';
import { useLauncherSettings } from './useLauncherSettings.js';

const HOME_PATH = '/home/steve/Games/Quorvalen/';
let host;

beforeEach(() => {
  localStorage.clear();
  host = installFakeHost();
  // The Linux host names the default install folder with its bridge.
  window.__QVL__ = { ...window.__QVL__, values: { defaultInstallPath: HOME_PATH } };
});
afterEach(() => {
  cleanup();
  host.verify();
  host.uninstall();
  vi.restoreAllMocks();
});

const stored = () => JSON.parse(localStorage.getItem(SETTINGS_KEY));
const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
});

function renderSettings() {
  return renderHook(() => useLauncherSettings(), { wrapper: StrictMode });
}

describe('useLauncherSettings storage', () => {
  it('writes the defaults at once on a first start, with the host default folder', () => {
    const { result } = renderSettings();
    expect(result.current.settings.installPath).toBe(HOME_PATH);
    expect(localStorage.getItem(SETTINGS_KEY)).toBe(
      `{"ram":8192,"isAutoRam":true,"winWidth":1200,"winHeight":800,"installPath":"${HOME_PATH}","isFullscreen":false}`,
    );
    expect(result.current.maxRam).toBe(16384);
    expect(result.current.isPathEditable).toBe(false);
  });

  it('restores before the first render reads, and writes every change back at once', () => {
    localStorage.setItem(SETTINGS_KEY, '{"ram":6144,"isAutoRam":false,"winWidth":1920,"winHeight":1080,"installPath":"/srv/q","isFullscreen":true}');
    const seen = [];
    const { result } = renderHook(() => {
      const hook = useLauncherSettings();
      seen.push(hook.settings);
      return hook;
    });
    expect(seen[0]).toEqual({ ram: 6144, isAutoRam: false, winWidth: 1920, winHeight: 1080, installPath: '/srv/q', isFullscreen: true });
    act(() => result.current.setSetting('winWidth', 1280));
    expect(stored().winWidth).toBe(1280);
    act(() => result.current.setSetting('installPath', ''));
    expect(stored().installPath).toBe('');
  });

  it('replaces a damaged record by its sound fields and writes that back', () => {
    localStorage.setItem(SETTINGS_KEY, '{"isFullscreen":null,"installPath":5,"ram":"8192","isAutoRam":false,"winWidth":4294967296}');
    renderSettings();
    expect(stored()).toEqual({ ram: 8192, isAutoRam: false, winWidth: 1200, winHeight: 800, installPath: HOME_PATH, isFullscreen: false });
  });
});

describe('useLauncherSettings memory rules', () => {
  it.each([
    // stored record, host answer, expected maxRam, expected ram
    ['automatic, 16236 MiB', null, 16236, 16236, 8118],
    ['automatic, 32768 MiB', null, 32768, 32768, 8192],
    ['automatic, 3000 MiB', null, 3000, 3000, 2048],
    ['automatic, 2000 MiB', null, 2000, 2000, 2048],
    ['automatic, zero answer', null, 0, 16384, 8192],
    ['automatic, not a number', null, '8192', 16384, 8192],
    ['manual 6144 survives, 16236 MiB', '{"ram":6144,"isAutoRam":false}', 16236, 16236, 6144],
    ['manual above the machine is kept', '{"ram":12288,"isAutoRam":false}', 8000, 8000, 12288],
    ['automatic restored with a stale amount', '{"ram":2048,"isAutoRam":true}', 16236, 16236, 8118],
  ])('%s', async (_, record, answer, maxRam, ram) => {
    if (record) localStorage.setItem(SETTINGS_KEY, record);
    host.on('get_system_ram', () => answer);
    const { result } = renderSettings();
    await act(() => result.current.loadSystemRam());
    expect(result.current.maxRam).toBe(maxRam);
    expect(result.current.settings.ram).toBe(ram);
    expect(stored().ram).toBe(ram);
    expect(host.commands()).toEqual(['get_system_ram']);
  });

  it('a rejected memory query logs the error alone and keeps 16384', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('get_system_ram', () => {
      throw 'sysinfo failed';
    });
    const { result } = renderSettings();
    await act(() => result.current.loadSystemRam());
    expect(log).toHaveBeenCalledWith('sysinfo failed');
    expect(result.current.maxRam).toBe(16384);
    expect(result.current.settings.ram).toBe(8192);
  });

  it('switching automatic memory on takes the automatic amount; off keeps it for the slider', async () => {
    localStorage.setItem(SETTINGS_KEY, '{"ram":3072,"isAutoRam":false}');
    host.on('get_system_ram', () => 12000);
    const { result } = renderSettings();
    await act(() => result.current.loadSystemRam());
    expect(result.current.settings.ram).toBe(3072);
    act(() => result.current.setSetting('isAutoRam', true));
    expect(result.current.settings.ram).toBe(6000);
    act(() => result.current.setSetting('isAutoRam', false));
    expect(result.current.settings.ram).toBe(6000);
    act(() => result.current.setSetting('ram', 4608));
    expect(stored()).toMatchObject({ ram: 4608, isAutoRam: false });
  });

  it('an answer after automatic memory was switched off leaves the amount alone', async () => {
    let answer;
    host.on('get_system_ram', () => new Promise((resolve) => (answer = resolve)));
    const { result } = renderSettings();
    let pending;
    act(() => {
      pending = result.current.loadSystemRam();
    });
    act(() => result.current.setSetting('isAutoRam', false));
    act(() => result.current.setSetting('ram', 5120));
    await act(async () => {
      answer(16236);
      await pending;
    });
    await settle();
    expect(result.current.maxRam).toBe(16236);
    expect(result.current.settings.ram).toBe(5120);
  });
});
