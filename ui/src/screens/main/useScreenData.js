// The builds, news, mod details, online total and textures of the main
// screen, loaded by `refresh` (the screen starts it when shown and on every
// tick of its timer). Only the newest refresh writes, and nothing is written
// once the screen is left.
//
// A tick does not start a refresh while the previous one is still under way
// (unless that one has hung for a whole interval), so refreshes never pile
// up; results equal to what is shown change nothing, so an unchanged refresh
// renders nothing and reloads no texture (only the optional mods are read
// again, see `onBuildsRead`); and while the window is hidden ticks wait, the
// skipped refresh running as soon as the window is shown again.
import { useCallback, useRef, useState } from 'react';
import * as api from '../../api/BackendApiClient.js';
import { REFRESH_INTERVAL_MS, refreshData } from './refresh.js';
import { sameContent } from './sameContent.js';

// Keeps the previous value when the new one has the same content, so React
// sees no change.
function sameOr(setter) {
  return (value) => setter((previous) => (sameContent(previous, value) ? previous : value));
}

export function useScreenData(user, skin) {
  const [profiles, setProfiles] = useState([]);
  // The builds last set, to tell at once whether a refresh changed them.
  const profilesRef = useRef(profiles);
  const buildsReadListeners = useRef(new Set());
  const [news, setNews] = useState([]);
  const [modDetails, setModDetails] = useState({});
  const [onlineTotal, setOnlineTotal] = useState(0);
  const latestRef = useRef(0);
  const liveRef = useRef(true);
  const runningSinceRef = useRef(null);
  const skippedRef = useRef(false);
  const userRef = useRef(user);
  userRef.current = user;
  const { texture, discard } = skin;

  // Every refresh reads the builds anew, but one that finds them unchanged
  // keeps the shown list and so renders nothing; what depends on the builds
  // being read again (the optional mods) hears of every read here, with
  // whether the list changed.
  const onBuildsRead = useCallback((listener) => {
    const listeners = buildsReadListeners.current;
    listeners.add(listener);
    return () => listeners.delete(listener);
  }, []);

  const setBuilds = useCallback((list) => {
    const changed = !sameContent(profilesRef.current, list);
    if (changed) {
      profilesRef.current = list;
      setProfiles(list);
    }
    for (const listener of [...buildsReadListeners.current]) listener(changed);
  }, []);

  const refresh = useCallback(() => {
    liveRef.current = true;
    const id = ++latestRef.current;
    runningSinceRef.current = performance.now();
    return refreshData({
      api,
      user: userRef.current,
      isCurrent: () => liveRef.current && id === latestRef.current,
      sink: {
        profiles: setBuilds, news: sameOr(setNews), modDetails: sameOr(setModDetails),
        onlineTotal: setOnlineTotal, texture, discard,
      },
    }).finally(() => {
      if (id === latestRef.current) runningSinceRef.current = null;
    });
  }, [texture, discard, setBuilds]);

  // One tick of the timer.
  const tick = useCallback(() => {
    if (document.hidden) {
      skippedRef.current = true;
      return;
    }
    const since = runningSinceRef.current;
    if (since !== null && performance.now() - since < REFRESH_INTERVAL_MS) return;
    refresh();
  }, [refresh]);

  // The window is shown again: a refresh skipped meanwhile runs now.
  const shown = useCallback(() => {
    if (document.hidden || !skippedRef.current) return;
    skippedRef.current = false;
    tick();
  }, [tick]);

  // Requests still under way are not cancelled; their results are dropped.
  const leave = useCallback(() => {
    liveRef.current = false;
  }, []);

  return { profiles, news, modDetails, onlineTotal, refresh, tick, shown, leave, onBuildsRead };
}
