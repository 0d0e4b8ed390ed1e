// The sign-in screen's animated background in the real window: it draws
// while the window is the active one, stops (with its last frame kept on
// screen) while another window is in front or the window is minimised, and
// draws again as soon as the window is active again.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { screenshotWindow, startLauncher, xWindowFacts } from './support/launcher.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => spawnSync('xdotool', args.map(String), { encoding: 'utf8' });

// Mean colour of a region of a picture of the window (ImageMagick).
function meanColour(file, geometry) {
  const out = spawnSync('convert', [file, '-crop', geometry, '-resize', '1x1!', '-depth', '8', 'txt:-'],
    { encoding: 'utf8' }).stdout;
  return /\((\d+),(\d+),(\d+)/.exec(out).slice(1, 4).map(Number);
}

describe('animated background', { timeout: 120_000 }, () => {
  let launcher;
  let driver;
  let front;

  before(async () => {
    launcher = await startLauncher();
    driver = launcher.driver;
    await driver.waitFor(`return !!document.querySelector('.login-page .shader-bg')`, { timeout: 30_000 });
    // Count what the background draws and every frame the page asks for.
    await driver.execute(`
      const counts = window.__qvlCounts = { draws: 0, frameRequests: 0 };
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        if (this.canvas.classList.contains('shader-bg')) counts.draws++;
        return put.apply(this, args);
      };
      const request = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (callback) => { counts.frameRequests++; return request(callback); };
      return true;`);
  });

  after(async () => {
    front?.kill();
    await launcher?.stop();
  });

  const counts = () => driver.execute('return { ...window.__qvlCounts };');
  const focusState = () => driver.execute('return [document.visibilityState, document.hasFocus()];');
  async function waitForState(wanted) {
    let state;
    for (let i = 0; i < 50; i++) {
      state = await focusState();
      if (state[0] === wanted[0] && state[1] === wanted[1]) return;
      await sleep(100);
    }
    assert.deepEqual(state, wanted);
  }
  // Draws and frame requests over `ms` of the page's life.
  async function over(ms) {
    const before = await counts();
    await sleep(ms);
    const later = await counts();
    return { draws: later.draws - before.draws, frameRequests: later.frameRequests - before.frameRequests };
  }

  test('draws stop while another window is active and while minimised, and resume at once after', async () => {
    const own = await xWindowFacts();
    xdotool('windowactivate', '--sync', own.id);
    await waitForState(['visible', true]);
    const active = await over(2000);
    // About six draws a second, never the display's sixty.
    assert.ok(active.draws >= 6 && active.draws <= 16, `draws in 2 s while active: ${active.draws}`);

    front = spawn('xmessage', ['-name', 'qvl-test-front', '-geometry', '300x80+1250+850', 'in front'], { stdio: 'ignore' });
    let frontId = '';
    for (let i = 0; i < 50 && !frontId; i++) {
      frontId = xdotool('search', '--name', '^qvl-test-front$').stdout.trim().split('\n').filter(Boolean).pop() ?? '';
      if (!frontId) await sleep(100);
    }
    assert.ok(frontId, 'the other window is on the display');
    xdotool('windowactivate', '--sync', frontId);
    await waitForState(['visible', false]);
    await sleep(300);
    assert.deepEqual(await over(2500), { draws: 0, frameRequests: 0 });
    // The last frame stays on screen: the field's violet, not the page's grey.
    const still = await screenshotWindow('background-inactive.png');
    const [r, g, b] = meanColour(still, '200x200+20+560');
    assert.ok(b > r && r > g && b >= 40, `background colour while paused: ${[r, g, b]}`);

    xdotool('windowactivate', '--sync', own.id);
    await waitForState(['visible', true]);
    const resumed = await over(1000);
    assert.ok(resumed.draws >= 3, `draws in 1 s after coming back: ${resumed.draws}`);

    await driver.executeAsync(`return window.__QVL__.invoke('plugin:window|minimize', { label: 'main' });`);
    await waitForState(['hidden', false]);
    await sleep(300);
    assert.deepEqual(await over(2000), { draws: 0, frameRequests: 0 });

    xdotool('windowactivate', '--sync', own.id);
    await waitForState(['visible', true]);
    assert.ok((await over(1000)).draws >= 3);
  });
});
