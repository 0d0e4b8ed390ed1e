import { useEffect, useRef, useState } from 'react';
import { startFrameLoop } from './frameLoop.js';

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

// The animated violet field behind a screen. Without WebGL2 the canvas gets
// the class `static` and the style sheet paints a still gradient instead.
export default function ShaderBackground() {
  const canvasRef = useRef(null);
  const [isStatic, setIsStatic] = useState(false);

  useEffect(() => {
    const canvas = canvasRef.current;
    const gl = canvas.getContext('webgl2');
    if (!gl) {
      setIsStatic(true);
      return undefined;
    }
    const renderer = createRenderer(gl);
    const start = performance.now();

    const resize = () => {
      canvas.width = window.innerWidth;
      canvas.height = window.innerHeight;
      gl.viewport(0, 0, canvas.width, canvas.height);
    };
    resize();
    window.addEventListener('resize', resize);
    const stopLoop = startFrameLoop((time) => renderer.draw((time - start) / 1000));

    return () => {
      stopLoop();
      window.removeEventListener('resize', resize);
      renderer.release();
      // Give the GL context back once the canvas has really left the page (a
      // development re-mount keeps the same canvas and needs its context).
      setTimeout(() => {
        if (!canvas.isConnected) gl.getExtension('WEBGL_lose_context')?.loseContext();
      }, 0);
    };
  }, []);

  return <canvas ref={canvasRef} className={isStatic ? 'shader-bg static' : 'shader-bg'} />;
}
