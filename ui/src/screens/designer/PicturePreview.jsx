// A pasted picture on the canvas. The markup becomes an SVG image (see
// svgPicture.js), and the image is drawn once into a bitmap at the size it
// shows on screen: the page repaints the canvas area whenever the animated
// background moves under it, and a bitmap costs a copy where a detailed SVG
// would be drawn again from its shapes every time.
//
// The size is the one the page's layout gives the picture's empty <svg>
// frame, which lies hidden over the box and follows the box's size. The
// bitmap then stands in the text flow at that size, where an <svg> in the
// page would stand (on the line's baseline), and may reach past the box as
// such an <svg> does.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { pictureSource } from './svgPicture.js';

// Largest bitmap drawn for one picture; a bigger box shows a scaled-up one.
const MAX_PIXELS = 4_000_000;

export function bitmapSize(width, height, scale) {
  const w = Math.max(0, Number(width) * scale) || 0;
  const h = Math.max(0, Number(height) * scale) || 0;
  const shrink = w * h > MAX_PIXELS ? Math.sqrt(MAX_PIXELS / (w * h)) : 1;
  return [Math.round(w * shrink), Math.round(h * shrink)];
}

// The decoded image of a data address, or null until it is decoded (and for
// markup that does not decode: nothing is drawn then).
function useDecodedImage(src) {
  const [decoded, setDecoded] = useState(null);
  useEffect(() => {
    if (!src) return undefined;
    let live = true;
    const image = new Image();
    image.src = src;
    const ready = typeof image.decode === 'function'
      ? image.decode()
      : new Promise((resolve, reject) => {
        image.onload = resolve;
        image.onerror = reject;
      });
    ready.then(
      () => live && setDecoded({ src, image }),
      () => live && setDecoded(null),
    );
    return () => {
      live = false;
    };
  }, [src]);
  return decoded?.src === src ? decoded.image : null;
}

// The layout size of an element in CSS pixels (untouched by the canvas's
// zoom), or null until it is laid out.
function useLaidOutSize(ref) {
  const [size, setSize] = useState(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver !== 'function') return undefined;
    const observer = new ResizeObserver(([entry]) => {
      const { width, height } = entry.contentRect;
      setSize((old) => (old && old.width === width && old.height === height ? old : { width, height }));
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return size;
}

function PictureBitmap({ picture, zoom }) {
  const frameRef = useRef(null);
  const canvasRef = useRef(null);
  const size = useLaidOutSize(frameRef);
  const src = useMemo(() => (size ? picture.imageAt(size.width, size.height) : null), [picture, size]);
  const image = useDecodedImage(src);
  const [noCanvas, setNoCanvas] = useState(false);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !image) return;
    const context = canvas.getContext('2d');
    if (!context) {
      setNoCanvas(true);
      return;
    }
    const [w, h] = bitmapSize(size.width, size.height, zoom * (window.devicePixelRatio || 1));
    canvas.width = w;
    canvas.height = h;
    if (w > 0 && h > 0) context.drawImage(image, 0, 0, w, h);
  }, [image, size, zoom]);

  const shown = size && { width: size.width, height: size.height };
  return (
    <>
      <svg ref={frameRef} aria-hidden="true" {...picture.frame} />
      {/* Without a 2D canvas the image itself is shown. */}
      {shown && (noCanvas ? <img src={src} alt="" draggable={false} style={shown} /> : <canvas ref={canvasRef} style={shown} />)}
    </>
  );
}

export default memo(function PicturePreview({ svg, zoom }) {
  // Worked out once per markup text, not on every move.
  const source = useMemo(() => pictureSource(svg), [svg]);
  return (
    <div className="svg-preview">
      {source.kind === 'picture' ? <PictureBitmap picture={source} zoom={zoom} /> : source.text}
    </div>
  );
});
