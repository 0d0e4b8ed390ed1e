// A pasted picture on the canvas. The markup becomes an SVG image (see
// svgPicture.js), and the image is drawn once into a bitmap at the size it
// shows on screen: the page repaints the canvas area whenever the animated
// background moves under it, and a bitmap costs a copy where a detailed SVG
// would be drawn again from its shapes every time.
import { memo, useEffect, useMemo, useRef, useState } from 'react';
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

function PictureBitmap({ src, width, height, zoom }) {
  const canvasRef = useRef(null);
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
    const [w, h] = bitmapSize(width, height, zoom * (window.devicePixelRatio || 1));
    canvas.width = w;
    canvas.height = h;
    if (w > 0 && h > 0) context.drawImage(image, 0, 0, w, h);
  }, [image, width, height, zoom]);

  // Without a 2D canvas the image itself is shown.
  if (noCanvas) return <img src={src} alt="" draggable={false} />;
  return <canvas ref={canvasRef} />;
}

export default memo(function PicturePreview({ svg, width, height, zoom }) {
  // Worked out once per markup text, not on every move.
  const source = useMemo(() => pictureSource(svg), [svg]);
  return (
    <div className="svg-preview">
      {source.kind === 'image' ? <PictureBitmap src={source.src} width={width} height={height} zoom={zoom} /> : source.text}
    </div>
  );
});
