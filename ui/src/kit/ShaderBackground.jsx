import { useLayoutEffect, useRef, useState } from 'react';
import { startFrameLoop } from './frameLoop.js';
import { paintField } from './violetField.js';

// Without a GPU every draw of the full-window field costs the shader's work
// per pixel plus putting a new canvas frame on screen, so the background is
// drawn cheaply in ways the eye does not tell apart:
// - the drawing buffer is a quarter of the window in each direction, scaled
//   up (smoothly) by the style sheet: the field has no detail finer than a
//   few dozen pixels;
// - it draws BACKGROUND_FPS times a second: its bands drift by at most a few
//   pixels a second, so a draw moves them by about a pixel;
// - the screen's first frame shows a still picture of the field, computed on
//   the CPU at a small size, and the shader starts after that frame is on
//   screen, so the screen never waits for the shader to compile.
export const BUFFER_DIVISOR = 4;
export const BACKGROUND_FPS = 8;
const STILL_DIVISOR = 8;
// No multisampling, depth or stencil buffers (one quad needs none of them),
// and an opaque canvas the compositor need not blend.
const CONTEXT_ATTRIBUTES = {
  alpha: false,
  antialias: false,
  depth: false,
  stencil: false,
  preserveDrawingBuffer: false,
  powerPreference: 'low-power',
};

const VERTEX_SHADER = `#version 300 es
in vec2 a_pos;
void main() {
  gl_Position = vec4(a_pos, 0.0, 1.0);
}
`;

const FRAGMENT_SHADER = `#version 300 es
precision highp float;
uniform float u_time;
uniform vec2 u_resolution;
out vec4 fragColor;

mat2 rot(float a) {
  float c = cos(a), s = sin(a);
  return mat2(c, -s, s, c);
}

void main() {
  vec2 uv = gl_FragCoord.xy / u_resolution * 2.0 - 1.0;
  uv.x *= u_resolution.x / u_resolution.y;
  float t = u_time * 0.08;
  vec2 p = uv * rot(t * 0.15);
  float n = 0.0;
  float amp = 0.5;
  for (int i = 0; i < 5; i++) {
    n += amp * sin(2.0 * p.x + t + sin(1.5 * p.y + 0.7 * t));
    p = p * 1.5 * rot(0.5);
    amp *= 0.6;
  }
  vec3 dark = vec3(0.08, 0.02, 0.18);
  vec3 purple = vec3(0.15, 0.06, 0.35);
  vec3 glow = vec3(0.35, 0.12, 0.65);
  vec3 col = dark + (purple - dark) * (n * 0.5 + 0.5);
  col += glow * max(0.0, n * 0.3);
  col *= 1.4 - 0.4 * length(uv);
  fragColor = vec4(col, 1.0);
}
`;

const QUAD = new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]);

function compile(gl, type, source) {
  const shader = gl.createShader(type);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  return shader;
}

// Sets up the program and the quad; returns the draw step and a release.
function createRenderer(gl) {
  const vs = compile(gl, gl.VERTEX_SHADER, VERTEX_SHADER);
  const fs = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT_SHADER);
  const program = gl.createProgram();
  gl.attachShader(program, vs);
  gl.attachShader(program, fs);
  gl.linkProgram(program);
  gl.useProgram(program);

  const buffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  gl.bufferData(gl.ARRAY_BUFFER, QUAD, gl.STATIC_DRAW);
  const aPos = gl.getAttribLocation(program, 'a_pos');
  gl.enableVertexAttribArray(aPos);
  gl.vertexAttribPointer(aPos, 2, gl.FLOAT, false, 0, 0);

  const uTime = gl.getUniformLocation(program, 'u_time');
  const uResolution = gl.getUniformLocation(program, 'u_resolution');

  return {
    draw(seconds) {
      gl.uniform1f(uTime, seconds);
      gl.uniform2f(uResolution, gl.drawingBufferWidth, gl.drawingBufferHeight);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    },
    release() {
      gl.deleteBuffer(buffer);
      gl.deleteProgram(program);
      gl.deleteShader(vs);
      gl.deleteShader(fs);
    },
  };
}

// Shows the field at t = 0 as the canvas's own background picture until the
// shader draws over it (an opaque canvas hides its background once drawn).
function showStillFrame(canvas) {
  const still = document.createElement('canvas');
  still.width = Math.max(1, Math.ceil(window.innerWidth / STILL_DIVISOR));
  still.height = Math.max(1, Math.ceil(window.innerHeight / STILL_DIVISOR));
  const context = still.getContext('2d');
  if (!context) return;
  context.putImageData(paintField(context.createImageData(still.width, still.height), 0), 0, 0);
  canvas.style.backgroundImage = `url(${still.toDataURL()})`;
  canvas.style.backgroundSize = '100% 100%';
}

// Starts the shader on `canvas`; returns its clean-up, or null without WebGL2.
function startShader(canvas) {
  const gl = canvas.getContext('webgl2', CONTEXT_ATTRIBUTES);
  if (!gl) return null;
  const renderer = createRenderer(gl);
  let seconds = 0;

  const resize = () => {
    canvas.width = Math.max(1, Math.ceil(window.innerWidth / BUFFER_DIVISOR));
    canvas.height = Math.max(1, Math.ceil(window.innerHeight / BUFFER_DIVISOR));
    gl.viewport(0, 0, canvas.width, canvas.height);
  };
  const onResize = () => {
    resize();
    // A new size clears the buffer: draw the field again at once, also while
    // the loop is paused.
    renderer.draw(seconds);
  };
  resize();
  window.addEventListener('resize', onResize);
  // The clock starts with the shader, at the still frame's t = 0, and stands
  // while the loop is paused.
  const stopLoop = startFrameLoop(
    (time, elapsed) => {
      seconds = elapsed / 1000;
      renderer.draw(seconds);
    },
    { maxFps: BACKGROUND_FPS },
  );

  return () => {
    stopLoop();
    window.removeEventListener('resize', onResize);
    renderer.release();
    // Give the GL context back once the canvas has really left the page (a
    // development re-mount keeps the same canvas and needs its context).
    setTimeout(() => {
      if (!canvas.isConnected) gl.getExtension('WEBGL_lose_context')?.loseContext();
    }, 0);
  };
}

// The animated violet field behind a screen. Without WebGL2 the canvas gets
// the class `static` and the style sheet paints a still gradient instead.
export default function ShaderBackground() {
  const canvasRef = useRef(null);
  const [isStatic, setIsStatic] = useState(false);

  // Before the screen's first paint: the still frame; after it: the shader.
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    showStillFrame(canvas);
    let stopShader = null;
    let timeout = null;
    const frame = requestAnimationFrame(() => {
      timeout = setTimeout(() => {
        timeout = null;
        stopShader = startShader(canvas);
        if (!stopShader) {
          canvas.style.backgroundImage = '';
          setIsStatic(true);
        }
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timeout !== null) clearTimeout(timeout);
      stopShader?.();
    };
  }, []);

  return <canvas ref={canvasRef} className={isStatic ? 'shader-bg static' : 'shader-bg'} />;
}
