// The player's launcher settings: memory, game window, full screen and the
// install folder. Plain rules, no React; the hook in useLauncherSettings.js
// keeps the record in local storage.

export const SETTINGS_KEY = 'quorvalen_settings';

// Memory amounts are MiB.
export const MIN_RAM = 2048;
export const RAM_STEP = 512;
export const INITIAL_MAX_RAM = 16384;
const AUTO_RAM_CAP = 8192;

// The host takes memory and window sizes as signed 32-bit integers.
export const INT32_MIN = -2147483648;
export const INT32_MAX = 2147483647;

// The install folder when the host names none (the Windows build's default).
export const FALLBACK_INSTALL_PATH = 'C:\\Games\\Quorvalen\\';

// The host hands the page its platform's default install folder with the
// bridge (window.__QVL__.values); without it the Windows text applies.
export function hostDefaultInstallPath() {
  const value = globalThis.window?.__QVL__?.values?.defaultInstallPath;
  return typeof value === 'string' ? value : FALLBACK_INSTALL_PATH;
}

export function defaultSettings(installPath = hostDefaultInstallPath()) {
  return {
    ram: 8192,
    isAutoRam: true,
    winWidth: 1200,
    winHeight: 800,
    installPath,
    isFullscreen: false,
  };
}

const isInt32 = (value) => Number.isInteger(value) && value >= INT32_MIN && value <= INT32_MAX;

// Each field is taken only when it has the right type (and the stored value
// is one the launch command accepts); anything else keeps its default, so a
// damaged or foreign record cannot break every later launch.
const FIELD_RULES = {
  ram: (v) => isInt32(v) && v > 0,
  isAutoRam: (v) => typeof v === 'boolean',
  winWidth: (v) => isInt32(v) && v !== 0,
  winHeight: (v) => isInt32(v) && v !== 0,
  installPath: (v) => typeof v === 'string' && v !== '',
  isFullscreen: (v) => typeof v === 'boolean',
};

// The record kept under SETTINGS_KEY, or the defaults when there is none or
// it cannot be read.
export function restoreSettings(storageText, defaults = defaultSettings()) {
  const settings = { ...defaults };
  if (storageText === null || storageText === undefined) return settings;
  let stored;
  try {
    stored = JSON.parse(storageText);
    if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) {
      throw new TypeError(`settings record is ${stored === null ? 'null' : typeof stored}`);
    }
  } catch (error) {
    console.error('Failed to parse settings:', error);
    return settings;
  }
  for (const [key, accepts] of Object.entries(FIELD_RULES)) {
    if (Object.hasOwn(stored, key) && accepts(stored[key])) settings[key] = stored[key];
  }
  return settings;
}

// Compact JSON with the six keys in their fixed order.
export function serializeSettings(settings) {
  const { ram, isAutoRam, winWidth, winHeight, installPath, isFullscreen } = settings;
  return JSON.stringify({ ram, isAutoRam, winWidth, winHeight, installPath, isFullscreen });
}

// Half the machine's memory, at least 2048 and at most 8192 MiB.
export function automaticRam(m) {
  return Math.max(MIN_RAM, Math.min(AUTO_RAM_CAP, Math.floor(m / 2)));
}

// The memory a launch asks for: a fixed 4096 while the amount is automatic.
export function launchRam(settings) {
  return settings.isAutoRam ? 4096 : settings.ram;
}

// A size field's text read as an integer from its start: leading white space
// and a sign allowed, "0x"/"0X" for hexadecimal, reading stops at the first
// character that is not a digit; 0 when the text does not start with a
// number. Kept within the signed 32-bit range the host accepts.
export function readInteger(text) {
  const value = Number.parseInt(String(text ?? ''), undefined);
  if (Number.isNaN(value)) return 0;
  return Math.min(INT32_MAX, Math.max(INT32_MIN, value)) || 0;
}

// Position of `ram` on the slider, in percent of the track. A slider whose
// upper end is not above its lower end has no span to divide by: it shows
// the value at the end of the track.
export function ramSliderPercent(ram, maxRam) {
  const span = maxRam - MIN_RAM;
  if (!(span > 0)) return 100;
  const percent = ((ram - MIN_RAM) / span) * 100;
  return Math.min(100, Math.max(0, percent));
}
