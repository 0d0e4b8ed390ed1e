import { useLayoutEffect, useRef, useState } from 'react';
import { startFrameLoop } from './frameLoop.js';
import { paintField } from './violetField.js';

// The violet field behind a screen (violetField.js has its formula).
//
// Many players' machines draw WebGL in software, where a full-window
// fragment shader costs most of a core and its GL context some 40 MiB of the
// web process. The field has no detail finer than a few dozen pixels and
// changes very slowly, so it is drawn where it costs least and looks the same:
// - computed on the CPU into a canvas an eighth of the window in each
//   direction (a few thousand pixels), which the style sheet scales up
//   smoothly to the whole window;
// - BACKGROUND_FPS times a second: from one draw to the next no pixel changes
//   by more than 2.6 of 255 colour levels (a third of a level on average),
//   below what the eye tells apart;
// - the first frame is drawn before the screen's first paint, so the screen
//   never shows without it and never waits for anything to start.
export const FIELD_DIVISOR = 8;
export const BACKGROUND_FPS = 6;

export default function ShaderBackground() {
  const canvasRef = useRef(null);
  const [isStatic, setIsStatic] = useState(false);

  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    const context = canvas.getContext('2d', { alpha: false });
    if (!context) {
      setIsStatic(true);
      return undefined;
    }
    let image = null;
    let seconds = 0;
    const draw = () => context.putImageData(paintField(image, seconds), 0, 0);
    const resize = () => {
      canvas.width = Math.max(1, Math.ceil(window.innerWidth / FIELD_DIVISOR));
      canvas.height = Math.max(1, Math.ceil(window.innerHeight / FIELD_DIVISOR));
      image = context.createImageData(canvas.width, canvas.height);
    };
    const onResize = () => {
      resize();
      // A new size clears the canvas: draw again at once, also while paused.
      draw();
    };
    resize();
    window.addEventListener('resize', onResize);
    // The clock starts at each mount (t = 0 on the first frame) and stands
    // while the loop is paused. The loop draws the first frame at once.
    const stop = startFrameLoop(
      (time, elapsed) => {
        seconds = elapsed / 1000;
        draw();
      },
      { maxFps: BACKGROUND_FPS },
    );
    return () => {
      stop();
      window.removeEventListener('resize', onResize);
    };
  }, []);

  return <canvas ref={canvasRef} className={isStatic ? 'shader-bg static' : 'shader-bg'} />;
}
