import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  FALLBACK_INSTALL_PATH,
  automaticRam,
  defaultSettings,
  hostDefaultInstallPath,
  ramSliderPercent,
  readInteger,
  restoreSettings,
  serializeSettings,
} from './launcherSettings.js';

const HOME_PATH = '/home/steve/Games/Quorvalen/';
const defaults = defaultSettings(HOME_PATH);

afterEach(() => {
  vi.restoreAllMocks();
  delete window.__QVL__;
});

describe('default settings', () => {
  it('stores the defaults as compact JSON in the fixed key order', () => {
    expect(serializeSettings(defaultSettings(FALLBACK_INSTALL_PATH))).toBe(
      '{"ram":8192,"isAutoRam":true,"winWidth":1200,"winHeight":800,"installPath":"C:\\\\Games\\\\Quorvalen\\\\","isFullscreen":false}',
    );
  });

  it('serialises exactly the six keys, in order, whatever else the record holds', () => {
    const text = serializeSettings({ isFullscreen: true, extra: 1, installPath: '', winHeight: 2, winWidth: 3, isAutoRam: false, ram: 4 });
    expect(text).toBe('{"ram":4,"isAutoRam":false,"winWidth":3,"winHeight":2,"installPath":"","isFullscreen":true}');
  });

  it('takes the install folder the host hands the page, else the Windows text', () => {
    expect(hostDefaultInstallPath()).toBe(FALLBACK_INSTALL_PATH);
    window.__QVL__ = { values: { defaultInstallPath: HOME_PATH } };
    expect(hostDefaultInstallPath()).toBe(HOME_PATH);
    expect(defaultSettings().installPath).toBe(HOME_PATH);
    window.__QVL__ = { values: { defaultInstallPath: 7 } };
    expect(hostDefaultInstallPath()).toBe(FALLBACK_INSTALL_PATH);
  });
});

describe('restoring stored settings', () => {
  const restore = (text) => restoreSettings(text, defaults);

  it.each([
    ['no record', null, {}],
    ['the defaults themselves', serializeSettings(defaults), {}],
    ['a full manual record', '{"ram":6144,"isAutoRam":false,"winWidth":1920,"winHeight":1080,"installPath":"/srv/q","isFullscreen":true}',
      { ram: 6144, isAutoRam: false, winWidth: 1920, winHeight: 1080, installPath: '/srv/q', isFullscreen: true }],
    ['ram 0 and width 0 keep their defaults', '{"ram":0,"winWidth":0,"winHeight":0}', {}],
    ['an empty install path keeps the default', '{"installPath":""}', {}],
    ['false flags are taken', '{"isAutoRam":false,"isFullscreen":false}', { isAutoRam: false }],
    ['a negative width is an integer the host takes', '{"winWidth":-5}', { winWidth: -5 }],
    ['missing keys keep their defaults', '{"winHeight":900}', { winHeight: 900 }],
    ['unknown keys are ignored', '{"volume":3,"ram":4096}', { ram: 4096 }],
  ])('%s', (_, text, changed) => {
    expect(restore(text)).toEqual({ ...defaults, ...changed });
  });

  it.each([
    ['isFullscreen null', '{"isFullscreen":null}'],
    ['isAutoRam as text', '{"isAutoRam":"false"}'],
    ['installPath a number', '{"installPath":5}'],
    ['ram as text with automatic memory off', '{"ram":"8192","isAutoRam":false}', { isAutoRam: false }],
    ['ram a fraction', '{"ram":4096.5}'],
    ['ram negative', '{"ram":-4096}'],
    ['width beyond the 32-bit range', '{"winWidth":2147483648}'],
    ['height below the 32-bit range', '{"winHeight":-2147483649}'],
    ['width as text', '{"winWidth":"1920"}'],
    ['sizes as nested values', '{"winWidth":[1920],"winHeight":{"v":1}}'],
  ])('a field of the wrong type keeps its default: %s', (_, text, changed = {}) => {
    expect(restore(text)).toEqual({ ...defaults, ...changed });
  });

  it.each([
    ['unparsable text', '{"ram":'],
    ['the JSON value null', 'null'],
    ['a list', '[1,2]'],
    ['a bare number', '42'],
  ])('%s is logged and leaves all defaults', (_, text) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(restore(text)).toEqual(defaults);
    expect(log).toHaveBeenCalledTimes(1);
    expect(log.mock.calls[0][0]).toBe('Failed to parse settings:');
  });

  it('accepts the extremes of the 32-bit range', () => {
    expect(restore('{"winWidth":2147483647,"winHeight":-2147483648,"ram":2147483647}')).toEqual({
      ...defaults,
      winWidth: 2147483647,
      winHeight: -2147483648,
      ram: 2147483647,
    });
  });
});

describe('automatic memory amount', () => {
  it.each([
    [16236, 8118],
    [3000, 2048],
    [2000, 2048],
    [0, 2048],
    [4097, 2048],
    [4099, 2049],
    [16384, 8192],
    [32768, 8192],
  ])('for %i MiB is %i MiB', (m, amount) => {
    expect(automaticRam(m)).toBe(amount);
  });
});

describe('reading a size field', () => {
  it.each([
    ['1280px', 1280],
    ['', 0],
    ['px', 0],
    ['0', 0],
    ['-0', 0],
    ['  42', 42],
    ['+7', 7],
    ['-15', -15],
    ['0x10', 16],
    ['0X1f', 31],
    ['0x', 0],
    ['0xg', 0],
    ['012', 12],
    ['1 280', 1],
    ['12.9', 12],
    ['2147483647', 2147483647],
    ['2147483648', 2147483647],
    ['99999999999999999999', 2147483647],
    ['-2147483649', -2147483648],
    ['9'.repeat(400), 2147483647],
    ['0xffffffffff', 2147483647],
  ])('%j reads as %i', (text, value) => {
    expect(Object.is(readInteger(text), value)).toBe(true);
  });
});

describe('slider position', () => {
  it.each([
    [2048, 16384, 0],
    [16384, 16384, 100],
    [9216, 16384, 50],
    [8118, 16236, (6070 / 14188) * 100],
    [20000, 16384, 100],
    [2048, 2048, 100],
    [2048, 2000, 100],
  ])('ram %i with upper end %i sits at %f %%', (ram, maxRam, percent) => {
    const value = ramSliderPercent(ram, maxRam);
    expect(Number.isFinite(value)).toBe(true);
    expect(value).toBeCloseTo(percent, 9);
  });
});
