// The local addresses of the player's fetched skin and cloak. Each refresh
// fetches them anew; an address is released once a newer one of its kind has
// been taken up by the viewer (or there is no viewer to take it up), and all
// of them when the screen is left.
import { useCallback, useEffect, useRef, useState } from 'react';

const revoke = (url) => URL.revokeObjectURL(url);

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

  const texture = useCallback((kind, url) => {
    heldRef.current[kind].push(url);
    setUrls((current) => ({ ...current, [kind]: url }));
  }, []);

  useEffect(() => {
    const held = heldRef.current;
    return () => {
      for (const kind of Object.keys(held)) {
        held[kind].forEach(revoke);
        held[kind] = [];
      }
    };
  }, []);

  return { skinTextureUrl: urls.skin, cloakTextureUrl: urls.cloak, texture, settled, discard: revoke };
}
