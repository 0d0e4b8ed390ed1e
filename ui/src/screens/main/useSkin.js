// The local addresses of the player's fetched skin and cloak. Each refresh
// fetches them anew; an address is released once a newer one of its kind has
// been taken up by the viewer (or there is no viewer to take it up), and all
// of them when the screen is left.
import { useCallback, useEffect, useRef, useState } from 'react';

const revoke = (url) => URL.revokeObjectURL(url);

async function bytesOf(url) {
  return new Uint8Array(await (await fetch(url)).arrayBuffer());
}

// Whether two local addresses hold the same bytes (false when either cannot
// be read).
export async function sameBytes(a, b) {
  try {
    const [x, y] = await Promise.all([bytesOf(a), bytesOf(b)]);
    return x.length === y.length && x.every((byte, i) => byte === y[i]);
  } catch {
    return false;
  }
}

export function useSkin() {
  const [urls, setUrls] = useState({ skin: '', cloak: '' });
  // Addresses handed out per kind, oldest first; the last one is on show.
  const heldRef = useRef({ skin: [], cloak: [] });

  // Releases every address of the kind older than `url`.
  const settled = useCallback((kind, url) => {
    const held = heldRef.current[kind];
    const index = held.indexOf(url);
    if (index > 0) held.splice(0, index).forEach(revoke);
  }, []);

  // The newest download per kind; the screen still shown.
  const latestRef = useRef({ skin: 0, cloak: 0 });
  const liveRef = useRef(false);

  // A download with the same bytes as the texture on show is dropped, so an
  // unchanged skin is not decoded and uploaded again at every refresh. So is
  // one that a newer download of its kind, or leaving the screen, overtook
  // while the bytes were compared: it would be shown out of turn, or held
  // after everything was released.
  const texture = useCallback(async (kind, url) => {
    const ticket = ++latestRef.current[kind];
    const current = heldRef.current[kind].at(-1);
    const same = current ? await sameBytes(current, url) : false;
    if (same || !liveRef.current || ticket !== latestRef.current[kind]) {
      revoke(url);
      return;
    }
    heldRef.current[kind].push(url);
    setUrls((shown) => ({ ...shown, [kind]: url }));
  }, []);

  useEffect(() => {
    const held = heldRef.current;
    liveRef.current = true;
    return () => {
      liveRef.current = false;
      for (const kind of Object.keys(held)) {
        held[kind].forEach(revoke);
        held[kind] = [];
      }
    };
  }, []);

  return { skinTextureUrl: urls.skin, cloakTextureUrl: urls.cloak, texture, settled, discard: revoke };
}
