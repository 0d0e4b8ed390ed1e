// The running state, the progress card and the error card, driven by the
// sidecar's status lines (`sidecar-log`) and by the screen's own launches and
// mod toggles.
//
// The current status lives in a ref, read and changed synchronously (the play
// guard reads and sets it with no wait between); what the cards show follows
// at most once per frame, so a flood of status lines costs one render a frame.
import { useCallback, useMemo, useRef, useState } from 'react';
import { listen } from '../../bridge/event.js';
import { INITIAL_STATUS, readStatusLine } from './statusLine.js';

export function useSidecarStatus() {
  const [shown, setShown] = useState(INITIAL_STATUS);
  const currentRef = useRef(INITIAL_STATUS);
  const frameRef = useRef(0);
  const liveRef = useRef(true);

  const showNow = useCallback(() => {
    if (frameRef.current) cancelAnimationFrame(frameRef.current);
    frameRef.current = 0;
    if (liveRef.current) setShown(currentRef.current);
  }, []);

  const change = useCallback((next, { now = false } = {}) => {
    if (next === currentRef.current) return;
    currentRef.current = next;
    if (now) showNow();
    else if (!frameRef.current) {
      frameRef.current = requestAnimationFrame(() => {
        frameRef.current = 0;
        if (liveRef.current) setShown(currentRef.current);
      });
    }
  }, [showNow]);

  // Registers the `sidecar-log` listener; returns the function that removes
  // it, also when the registration completes only after the removal asked.
  const startListening = useCallback(() => {
    liveRef.current = true;
    let active = true;
    let remove = null;
    listen('sidecar-log', (event) => {
      if (active) change(readStatusLine(currentRef.current, event.payload));
    })
      .then((unlisten) => {
        if (active) remove = unlisten;
        else unlisten();
      })
      .catch((error) => console.error('Failed to listen for sidecar-log:', error));
    return () => {
      active = false;
      liveRef.current = false;
      if (frameRef.current) cancelAnimationFrame(frameRef.current);
      frameRef.current = 0;
      remove?.();
    };
  }, [change]);

  // Starts a run (launch or mod toggle) unless one is under way; true when
  // it started.
  const tryBegin = useCallback((title) => {
    if (currentRef.current.isRunning) return false;
    change({ ...currentRef.current, isRunning: true, statusTitle: title, progress: 0 }, { now: true });
    return true;
  }, [change]);

  const begin = useCallback((title) => {
    change({ ...currentRef.current, isRunning: true, statusTitle: title, progress: 0 }, { now: true });
  }, [change]);

  const end = useCallback(() => {
    change({ ...currentRef.current, isRunning: false }, { now: true });
  }, [change]);

  const closeError = useCallback(() => {
    change({ ...currentRef.current, errorCard: null }, { now: true });
  }, [change]);

  const { isRunning } = shown;
  const run = useMemo(() => ({ isRunning, begin, end }), [isRunning, begin, end]);

  return { status: shown, run, tryBegin, closeError, startListening };
}
