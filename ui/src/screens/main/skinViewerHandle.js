// The three operations the skin viewer offers its parent, on the library's
// viewer object (camera, orbit controls, animation). Plain functions so the
// camera maths can be checked against the real three.js objects.
import { IdleAnimation, WalkingAnimation } from 'skinview3d';

export const START_POSITION = [10, 5, 30];
export const START_ZOOM = 0.85;
export const FREE_POSITION = [15, 5, 37];
export const FRONT_POSITION = [0, 0, 40];
export const IDLE_SPEED = 0.5;
export const WALK_SPEED = 0.8;

const STEP = Math.PI / 6;

export function idleAnimation() {
  const animation = new IdleAnimation();
  animation.speed = IDLE_SPEED;
  return animation;
}

export function walkingAnimation() {
  const animation = new WalkingAnimation();
  animation.speed = WALK_SPEED;
  return animation;
}

// Camera, zoom, animation and controls of a freshly built viewer.
export function setUpViewer(viewer) {
  viewer.camera.position.set(...START_POSITION);
  viewer.zoom = START_ZOOM;
  viewer.animation = idleAnimation();
  viewer.controls.enableRotate = true;
  viewer.controls.enableZoom = false;
  viewer.controls.enablePan = false;
  viewer.background = null;
}

// Turns the camera by 30° about the vertical axis through the origin, from +z
// toward -x; only in the 3D view.
export function rotate(viewer, flags) {
  if (!flags.is3D) return;
  let { x, z } = viewer.camera.position;
  if (x === 0 && z === 0) z = 30;
  const cos = Math.cos(STEP);
  const sin = Math.sin(STEP);
  viewer.camera.position.set(x * cos - z * sin, viewer.camera.position.y, x * sin + z * cos);
  viewer.controls.update();
}

// Walking at 0.8 or idle at 0.5; the library restarts the pose and the clock
// whenever the animation object changes.
export function toggleWalk(viewer, flags) {
  flags.isWalking = !flags.isWalking;
  viewer.animation = flags.isWalking ? walkingAnimation() : idleAnimation();
}

// Free 3D view at (15, 5, 37) with dragging, or the fixed front view.
export function toggle3D(viewer, flags) {
  flags.is3D = !flags.is3D;
  const { camera, controls } = viewer;
  if (flags.is3D) {
    camera.position.set(...FREE_POSITION);
    controls.enableRotate = true;
  } else {
    camera.position.set(...FRONT_POSITION);
    camera.rotation.set(0, 0, 0);
    controls.target.set(0, 0, 0);
    controls.enableRotate = false;
  }
  controls.update();
}

// One frame, as the library's own loop would draw it: the animation moves on
// by `dt` seconds, the controls follow and the scene is rendered.
export function drawFrame(viewer, dt) {
  viewer.animation?.update(viewer.playerObject, dt);
  viewer.controls.update();
  viewer.render();
}
