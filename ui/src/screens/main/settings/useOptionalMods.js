// The selected build's optional mods: listed by the backend, switched on or
// off according to the build's mods folder (asked of the host), and toggled
// through the sidecar.
import { useCallback, useEffect, useRef, useState } from 'react';
import { getHardwareId, getOptionalMods } from '../../../api/BackendApiClient.js';
import { invoke } from '../../../bridge/core.js';
import { sameContent } from '../sameContent.js';

// Typing in the install-path field loads the list once the typing pauses.
export const PATH_LOAD_DELAY_MS = 250;

// Mods of one build with their on/off state read from the folder listing.
export function withEnabledFlags(mods, enabledFiles) {
  if (!Array.isArray(mods)) throw new TypeError('optional mods answer is not a list');
  if (!Array.isArray(enabledFiles)) throw new TypeError('enabled mods answer is not a list');
  const enabled = new Set(enabledFiles);
  return mods.map((mod) => ({
    ...mod,
    enabled: enabled.has(`${mod.name}-optional-mod`) || enabled.has(mod.name),
  }));
}

const NO_LIST = { profileName: undefined, entries: [] };

// `onBuildsRead(listener)` registers a listener told after every refresh that
// read the builds, with whether they changed; it returns the removal.
export function useOptionalMods({ user, profile, installPath, run, onBuildsRead }) {
  // The entries shown and the build they were loaded for.
  const [list, setList] = useState(NO_LIST);
  const listRef = useRef(list);
  listRef.current = list;

  const latestLoad = useRef(0);
  const alive = useRef(true);
  const accessToken = user?.accessToken;
  const tokenRef = useRef(accessToken);
  tokenRef.current = accessToken;

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // Only the newest load writes: an older one that ends later is dropped, so
  // one build's list never shows under another.
  const loadMods = useCallback(async (profileName, path) => {
    const load = ++latestLoad.current;
    let entries;
    try {
      const mods = await getOptionalMods(profileName, tokenRef.current);
      const enabledFiles = await invoke('get_enabled_mods', { profile: profileName, installPath: path });
      entries = withEnabledFlags(mods, enabledFiles);
    } catch (error) {
      console.error('Failed to load mods:', error);
      entries = [];
    }
    if (load !== latestLoad.current || !alive.current) return;
    // A load that finds what is shown keeps it, so a refresh that changed
    // nothing renders nothing.
    const loaded = { profileName, entries };
    setList((current) => (sameContent(current, loaded) ? current : loaded));
  }, []);

  // A new build or a refreshed build list loads at once; an edited path
  // loads after a short pause in typing. Without a selected build the list
  // stays as it is.
  const seen = useRef({ profile: undefined, installPath });
  const pathTimer = useRef(null);
  useEffect(() => {
    const previous = seen.current;
    seen.current = { profile, installPath };
    const profileChanged = previous.profile !== profile;
    if (!profileChanged && previous.installPath === installPath) return;
    clearTimeout(pathTimer.current);
    pathTimer.current = null;
    if (!profile) return;
    if (profileChanged) {
      loadMods(profile.name, installPath);
    } else {
      pathTimer.current = setTimeout(() => {
        pathTimer.current = null;
        loadMods(profile.name, installPath);
      }, PATH_LOAD_DELAY_MS);
    }
  }, [profile, installPath, loadMods]);

  useEffect(() => () => clearTimeout(pathTimer.current), []);

  // Every refresh reads the mods again, so a change in the game folder, or a
  // load that failed, shows by the next refresh at the latest. Builds that
  // changed come as a new `profile` and load above; unchanged ones keep the
  // same `profile` and render nothing, so they load here.
  const selection = useRef({});
  selection.current = { profile, installPath };
  useEffect(() => {
    if (!onBuildsRead) return undefined;
    return onBuildsRead((changed) => {
      const { profile: selected, installPath: path } = selection.current;
      if (!changed && selected) loadMods(selected.name, path);
    });
  }, [onBuildsRead, loadMods]);

  const runRef = useRef(run);
  runRef.current = run;
  const toggleContext = useRef({});
  toggleContext.current = { user, profile, installPath };

  const toggleMod = useCallback((entry) => {
    const { user: player, profile: selected, installPath: path } = toggleContext.current;
    const profileName = selected?.name;
    // Without a selected build, or while the list shown is another build's,
    // nothing changes and nothing is sent.
    if (!selected || listRef.current.profileName !== profileName) return;
    const wasEnabled = Boolean(entry.enabled);
    const setFlag = (flag) =>
      setList((current) =>
        current.profileName !== profileName
          ? current
          : {
              profileName,
              entries: current.entries.map((e) => (e.id === entry.id ? { ...e, enabled: flag } : e)),
            },
      );
    setFlag(!wasEnabled);

    const running = runRef.current;
    running.begin(`ЗАГРУЗКА: ${String(entry.name).toUpperCase()}`);
    invoke('toggle_optional_mod', {
      profile: profileName,
      accessToken: player?.accessToken,
      userName: player?.name,
      userUuid: player?.uuid,
      hwid: getHardwareId(),
      modName: entry.name,
      modEnabled: !wasEnabled,
      installPath: path,
    })
      .catch((error) => {
        console.error('Failed to toggle mod:', error);
        // Only this entry goes back; changes made meanwhile stay.
        if (alive.current) setFlag(wasEnabled);
      })
      .finally(() => running.end());
  }, []);

  return { modEntries: list.entries, toggleMod };
}
