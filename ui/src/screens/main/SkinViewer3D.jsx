// The player's skin and cloak in 3D. The library's viewer never runs a frame
// loop of its own: it is created paused and drawn from the page's shared
// frame loop, which bounds the rate and stops while the window is hidden.
import { forwardRef, useEffect, useImperativeHandle, useRef } from 'react';
import { SkinViewer } from 'skinview3d';
import { startFrameLoop } from '../../kit/frameLoop.js';
import { drawFrame, rotate, setUpViewer, toggle3D, toggleWalk } from './skinViewerHandle.js';

// The figure idles or walks slowly; without a GPU every frame is drawn in
// software and the window composited again, so few frames a second are
// drawn (bench/README.md has the figures).
export const VIEWER_MAX_FPS = 10;
// While the figure only idles and nobody turns it, its slow sway changes
// little between frames, so it is drawn at most every this many milliseconds.
export const IDLE_FRAME_GAP_MS = 200;

// Loads an image the way the library does (anonymous cross-origin reads, so
// the fallback skin from another origin can be drawn into its texture).
function loadImage(url) {
  return new Promise((resolve, reject) => {
    const image = document.createElement('img');
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`image not loaded: ${url}`));
    image.crossOrigin = 'anonymous';
    image.src = url;
  });
}

// A button's change is drawn at once rather than with the next frame of a
// figure that may be resting between its idle frames.
function withViewer(viewerRef, operation) {
  const viewer = viewerRef.current;
  if (!viewer) return;
  operation(viewer);
  viewer.render();
}

function createViewer(canvas, width, height) {
  try {
    return new SkinViewer({ canvas, width, height, renderPaused: true });
  } catch (error) {
    // No WebGL: the frame stays empty and the buttons do nothing.
    console.warn('Skin viewer unavailable:', error);
    return null;
  }
}

// onTextureSettled(kind, url): a load of that address ended (shown or failed)
// or cannot happen; the parent may release the addresses before it.
const SkinViewer3D = forwardRef(function SkinViewer3D(
  { skinUrl, capeUrl, width = 300, height = 400, onTextureSettled, walking = false, free3D = true },
  ref,
) {
  const containerRef = useRef(null);
  const viewerRef = useRef(null);
  const flagsRef = useRef({ is3D: true, isWalking: false });
  // The newest requested address per kind: an older load that ends later is
  // not applied.
  const wantedRef = useRef({ skin: '', cape: '' });
  const settledRef = useRef(onTextureSettled);
  settledRef.current = onTextureSettled;
  // The screen's walk and 3D flags outlive the viewer (it is built afresh
  // when the main view returns from the settings): a new viewer takes them up
  // so the buttons' captions and the figure agree.
  const startFlagsRef = useRef({ walking, free3D });
  startFlagsRef.current = { walking, free3D };

  useImperativeHandle(ref, () => ({
    rotate: () => withViewer(viewerRef, (viewer) => rotate(viewer, flagsRef.current)),
    toggleWalk: () => withViewer(viewerRef, (viewer) => toggleWalk(viewer, flagsRef.current)),
    toggle3D: () => withViewer(viewerRef, (viewer) => toggle3D(viewer, flagsRef.current)),
  }), []);

  useEffect(() => {
    const container = containerRef.current;
    const canvas = document.createElement('canvas');
    canvas.className = 'skin-canvas';
    container.replaceChildren(canvas);
    flagsRef.current = { is3D: true, isWalking: false };
    wantedRef.current = { skin: '', cape: '' };
    const viewer = createViewer(canvas, width, height);
    if (!viewer) return undefined;
    setUpViewer(viewer);
    if (startFlagsRef.current.walking) toggleWalk(viewer, flagsRef.current);
    if (!startFlagsRef.current.free3D) toggle3D(viewer, flagsRef.current);
    viewerRef.current = viewer;
    // The loop's running time leaves out its pauses, so the figure carries on
    // where it stopped when the window comes back.
    let last = null;
    let turning = false;
    const onTurnStart = () => { turning = true; };
    const onTurnEnd = () => { turning = false; };
    viewer.controls.addEventListener('start', onTurnStart);
    viewer.controls.addEventListener('end', onTurnEnd);
    const stop = startFrameLoop((time, elapsed) => {
      const calm = !flagsRef.current.isWalking && !turning;
      // A frame of the loop comes every 100 ms or so; a little slack keeps
      // every second one instead of every third.
      if (calm && last !== null && elapsed - last < IDLE_FRAME_GAP_MS - 20) return;
      const dt = last === null ? 0 : Math.max(0, elapsed - last) / 1000;
      last = elapsed;
      drawFrame(viewer, dt);
    }, { maxFps: VIEWER_MAX_FPS });
    return () => {
      stop();
      viewer.controls.removeEventListener('start', onTurnStart);
      viewer.controls.removeEventListener('end', onTurnEnd);
      viewerRef.current = null;
      viewer.dispose();
      // Release the context now rather than whenever the collector runs, so a
      // viewer rebuilt after the settings view never holds two.
      viewer.renderer.forceContextLoss?.();
    };
  }, [width, height]);

  useTexture(viewerRef, wantedRef, settledRef, 'skin', skinUrl, width, height);
  useTexture(viewerRef, wantedRef, settledRef, 'cape', capeUrl, width, height);

  return <div className="skin-viewer-container" ref={containerRef} />;
});

function useTexture(viewerRef, wantedRef, settledRef, kind, url, width, height) {
  useEffect(() => {
    if (!url) return;
    const viewer = viewerRef.current;
    const settleKind = kind === 'cape' ? 'cloak' : 'skin';
    if (!viewer) {
      settledRef.current?.(settleKind, url);
      return;
    }
    wantedRef.current[kind] = url;
    loadImage(url)
      .then((image) => {
        if (viewer.disposed || wantedRef.current[kind] !== url) return;
        if (kind === 'skin') viewer.loadSkin(image);
        else viewer.loadCape(image);
        // Drawn at once: the frame loop rests while the window is inactive,
        // and a new skin should not wait for the player to come back.
        viewer.render();
      })
      .catch((error) => {
        console.warn(kind === 'skin' ? 'Failed to load skin:' : 'Failed to load cape:', error);
      })
      .finally(() => settledRef.current?.(settleKind, url));
    // The viewer is rebuilt when its size changes; the textures load again then.
  }, [viewerRef, wantedRef, settledRef, kind, url, width, height]);
}

export default SkinViewer3D;
