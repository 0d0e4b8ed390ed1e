// The handle's camera maths against three.js' real camera and orbit controls
// and skinview3d's real animations (the viewer itself needs WebGL).
import { PerspectiveCamera, Vector3 } from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { IdleAnimation, WalkingAnimation } from 'skinview3d';
import { describe, expect, it } from 'vitest';
import { FREE_POSITION, rotate, toggle3D, toggleWalk } from './skinViewerHandle.js';

function viewerParts() {
  const camera = new PerspectiveCamera(50, 0.75);
  const element = document.createElement('div');
  const controls = new OrbitControls(camera, element);
  const assigned = [];
  const viewer = {
    camera,
    controls,
    _animation: null,
    get animation() { return this._animation; },
    set animation(value) { assigned.push(value); this._animation = value; },
  };
  camera.position.set(10, 5, 30);
  controls.update();
  return { viewer, assigned };
}

const at = (v) => [v.x, v.y, v.z];
const expectNear = (actual, expected) => actual.forEach((value, i) => expect(value).toBeCloseTo(expected[i], 6));

describe('skin viewer handle', () => {
  it('twelve turns in the 3D view bring the camera back; each keeps height and distance', () => {
    const { viewer } = viewerParts();
    const flags = { is3D: true, isWalking: false };
    const start = viewer.camera.position.clone();
    rotate(viewer, flags);
    // 30° from +z toward -x.
    const first = viewer.camera.position;
    expect(first.y).toBeCloseTo(start.y);
    expect(first.length()).toBeCloseTo(start.length());
    expect(start.angleTo(first)).toBeGreaterThan(0);
    expect(new Vector3(start.x, 0, start.z).angleTo(new Vector3(first.x, 0, first.z))).toBeCloseTo(Math.PI / 6);
    for (let i = 1; i < 12; i++) rotate(viewer, flags);
    expectNear(at(viewer.camera.position), at(start));
  });

  it('turns (0, y, 0) as if it were (0, y, 30)', () => {
    const { viewer } = viewerParts();
    viewer.camera.position.set(0, 5, 0);
    rotate(viewer, { is3D: true });
    expect(viewer.camera.position.x).toBeCloseTo(-15);
    expect(viewer.camera.position.z).toBeCloseTo(30 * Math.cos(Math.PI / 6));
  });

  it('does not turn in the front view', () => {
    const { viewer } = viewerParts();
    const flags = { is3D: true, isWalking: false };
    toggle3D(viewer, flags);
    const front = at(viewer.camera.position);
    rotate(viewer, flags);
    expect(at(viewer.camera.position)).toEqual(front);
    expectNear(front, [0, 0, 40]);
    expect(viewer.controls.enableRotate).toBe(false);
  });

  it('toggle3D twice lands in the 3D view at (15, 5, 37), about 40.2 from the origin', () => {
    const { viewer } = viewerParts();
    const flags = { is3D: true, isWalking: false };
    toggle3D(viewer, flags);
    toggle3D(viewer, flags);
    expect(flags.is3D).toBe(true);
    expectNear(at(viewer.camera.position), FREE_POSITION);
    expect(viewer.camera.position.length()).toBeCloseTo(40.2, 1);
    expect(viewer.controls.enableRotate).toBe(true);
  });

  it('toggleWalk switches to a new walking animation at 0.8 and back to a new idle one at 0.5', () => {
    const { viewer, assigned } = viewerParts();
    const flags = { is3D: true, isWalking: false };
    toggleWalk(viewer, flags);
    toggleWalk(viewer, flags);
    expect(flags.isWalking).toBe(false);
    expect(assigned[0]).toBeInstanceOf(WalkingAnimation);
    expect(assigned[0].speed).toBe(0.8);
    expect(assigned[1]).toBeInstanceOf(IdleAnimation);
    expect(assigned[1].speed).toBe(0.5);
    expect(assigned[1].progress).toBe(0);
  });
});
