// The launcher settings as main-screen state: restored from local storage on
// the first render (before anything reads them), written back at once and on
// every change, with the memory rules.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { invoke } from '../../../bridge/core.js';
import {
  INITIAL_MAX_RAM,
  MIN_RAM,
  SETTINGS_KEY,
  automaticRam,
  restoreSettings,
  serializeSettings,
} from './launcherSettings.js';

function readStored() {
  try {
    return localStorage.getItem(SETTINGS_KEY);
  } catch (error) {
    console.error('Failed to parse settings:', error);
    return null;
  }
}

function writeStored(text) {
  try {
    localStorage.setItem(SETTINGS_KEY, text);
  } catch (error) {
    console.error('Failed to store settings:', error);
  }
}

// A usable memory size from get_system_ram's answer, else 0.
const memorySize = (answer) => (Number.isSafeInteger(answer) && answer > 0 ? answer : 0);

export function useLauncherSettings() {
  const [settings, setSettings] = useState(() => restoreSettings(readStored()));
  const [maxRam, setMaxRam] = useState(INITIAL_MAX_RAM);
  const [isPathEditable, setPathEditable] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // Written before the browser paints the change, so the storage holds the
  // values in force as early as possible (the first write stores a restored
  // record, or the defaults, at once).
  const stored = serializeSettings(settings);
  useLayoutEffect(() => {
    writeStored(stored);
  }, [stored]);

  // The automatic amount follows the memory size whenever automatic memory
  // is switched on or the size changes while it is on. Its first run comes
  // after the restore above, so a stored manual amount survives a start.
  const { isAutoRam } = settings;
  useEffect(() => {
    if (!isAutoRam || !(maxRam > MIN_RAM)) return;
    const ram = automaticRam(maxRam);
    setSettings((s) => (s.isAutoRam && s.ram !== ram ? { ...s, ram } : s));
  }, [isAutoRam, maxRam]);

  const setSetting = useCallback((key, value) => {
    setSettings((s) => (Object.is(s[key], value) ? s : { ...s, [key]: value }));
  }, []);

  // Asks the host once for the machine's memory. A zero answer changes
  // nothing; a rejection is logged and leaves the slider's upper end as it is.
  const loadSystemRam = useCallback(async () => {
    let answer;
    try {
      answer = await invoke('get_system_ram');
    } catch (error) {
      console.error(error);
      return;
    }
    const size = memorySize(answer);
    if (!size || !mounted.current) return;
    setMaxRam(size);
    const ram = automaticRam(size);
    setSettings((s) => (s.isAutoRam && s.ram !== ram ? { ...s, ram } : s));
  }, []);

  return { settings, setSetting, maxRam, loadSystemRam, isPathEditable, setPathEditable };
}
