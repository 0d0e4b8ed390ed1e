// The builds, news, mod details, online total and textures of the main
// screen, loaded by `refresh` (the screen starts it when shown and on every
// tick of its timer). Only the newest refresh writes, and nothing is written
// once the screen is left.
import { useCallback, useRef, useState } from 'react';
import * as api from '../../api/BackendApiClient.js';
import { refreshData } from './refresh.js';

export function useScreenData(user, skin) {
  const [profiles, setProfiles] = useState([]);
  const [news, setNews] = useState([]);
  const [modDetails, setModDetails] = useState({});
  const [onlineTotal, setOnlineTotal] = useState(0);
  const latestRef = useRef(0);
  const liveRef = useRef(true);
  const userRef = useRef(user);
  userRef.current = user;
  const { texture, discard } = skin;

  const refresh = useCallback(() => {
    liveRef.current = true;
    const id = ++latestRef.current;
    return refreshData({
      api,
      user: userRef.current,
      isCurrent: () => liveRef.current && id === latestRef.current,
      sink: { profiles: setProfiles, news: setNews, modDetails: setModDetails, onlineTotal: setOnlineTotal, texture,
        discard },
    });
  }, [texture, discard]);

  // Requests still under way are not cancelled; their results are dropped.
  const leave = useCallback(() => {
    liveRef.current = false;
  }, []);

  return { profiles, news, modDetails, onlineTotal, refresh, leave };
}
