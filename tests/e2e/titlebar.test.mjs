// The launcher's own title bar lies over every layer of the ready phase: its
// buttons and its free strip take the pointer over the two-factor layer and
// over the settings view, and a real pointer (xdotool under the window
// manager) minimises, moves and closes the window with the settings open.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { startBackend } from './support/backend.mjs';
import { pressAndDrag, screenPoint, screenshotWindow, startLauncher, waitForWindow, xWindowFacts } from './support/launcher.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => spawnSync('xdotool', args.map(String), { encoding: 'utf8' });

describe('title bar over the layers of the ready phase', { timeout: 180_000 }, () => {
  let backend;
  let launcher;
  let driver;
  const home = mkdtempSync(join(tmpdir(), 'qvl-home-'));

  // What the page finds under each of the title bar's places: the centres of
  // its three buttons and a point of its free strip.
  const titleBarHits = () =>
    driver.execute(`
      const bar = document.querySelector('.titlebar');
      const hitAt = (x, y) => {
        const el = document.elementFromPoint(x, y);
        return el ? el.closest('.titlebar-btn, .titlebar')?.className ?? 'outside: ' + el.className : null;
      };
      const centre = (el) => { const r = el.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; };
      return {
        buttons: [...bar.querySelectorAll('.titlebar-btn')].map((b) => hitAt(...centre(b))),
        strip: hitAt(400, 18),
      };`);
  const expectTitleBarOnTop = async (layer) => {
    const hits = await titleBarHits();
    assert.deepEqual(
      hits,
      { buttons: ['titlebar-btn ', 'titlebar-btn ', 'titlebar-btn titlebar-close'], strip: 'titlebar' },
      `the title bar takes the pointer over ${layer}`,
    );
  };
  const isMinimised = async () =>
    (await driver.executeAsync(`return window.__QVL__.invoke('plugin:window|is_minimized', { label: 'main' });`)).value;

  before(async () => {
    backend = await startBackend();
    launcher = await startLauncher({ home, env: { QVL_EXTRA_CA_FILE: backend.certFile } });
    driver = launcher.driver;
    await driver.waitFor(`return !!document.querySelector('.login-page')`, { timeout: 30_000 });
  });

  afterEach(() => {
    xdotool('mouseup', 1);
  });

  after(async () => {
    await launcher?.stop();
    backend?.stop();
  });

  test('over the two-factor layer', async () => {
    await driver.typeInto('.login-form .cyber-input-group:nth-of-type(1) input', 'secure');
    await driver.typeInto('.login-form .cyber-input-group:nth-of-type(2) input', 'secure123');
    await driver.execute(`document.querySelector('.login-form button[type="submit"]').click(); return true;`);
    await driver.waitFor(`return !!document.querySelector('.overlay-2fa .input-2fa')`);
    await expectTitleBarOnTop('the two-factor layer');

    await driver.typeInto('.input-2fa', '123456');
    await driver.execute(`document.querySelector('.overlay-2fa .btn-primary').click(); return true;`);
    await driver.waitFor(`return location.pathname === '/overview' && !!document.querySelector('.overview-page')`);
  });

  test('over the settings view, a real pointer minimises, moves and closes the window', async () => {
    const click = (selector) =>
      driver.execute(`document.querySelector(arguments[0]).dispatchEvent(new MouseEvent('click', { bubbles: true })); return true;`, selector);
    await driver.waitFor(`return !!document.querySelector('.profile-frame')`, { timeout: 30_000 });
    await click('.profile-frame');
    await driver.waitFor(`return !!document.querySelector('.settings-btn-high')`);
    await click('.settings-btn-high');
    await driver.waitFor(`return !!document.querySelector('.settings-view.active')`);
    await driver.waitFor(`return document.querySelector('.settings-view').getAnimations({ subtree: true }).length === 0`);
    await expectTitleBarOnTop('the settings view');
    await screenshotWindow('titlebar-over-settings.png');

    const button = async (index) => {
      const r = await driver.execute(
        `const { left, top, width, height } = document.querySelectorAll('.titlebar-btn')[arguments[0]].getBoundingClientRect();
         return { x: left + width / 2, y: top + height / 2 };`,
        index,
      );
      return screenPoint(r.x, r.y);
    };

    // ─ minimises.
    xdotool('mousemove', ...(await button(0)));
    await sleep(100);
    xdotool('click', 1);
    let minimised = false;
    for (let i = 0; i < 30 && !minimised; i++) {
      minimised = await isMinimised();
      if (!minimised) await sleep(100);
    }
    assert.equal(minimised, true, '─ minimised the window');
    const win = await xWindowFacts();
    xdotool('windowactivate', '--sync', win.id);
    await sleep(300);
    assert.equal(await isMinimised(), false);
    assert.ok(await driver.execute(`return !!document.querySelector('.settings-view.active')`), 'the settings stay open');

    // The free strip moves the window.
    const before = await xWindowFacts();
    await pressAndDrag(before.x + 400, before.y + 18, 60, 30);
    const moved = await waitForWindow((f) => f.x - before.x === 60 && f.y - before.y === 30);
    assert.deepEqual([moved.x - before.x, moved.y - before.y], [60, 30]);

    // ✕ ends the launcher.
    xdotool('mousemove', ...(await button(2)));
    await sleep(100);
    xdotool('click', 1);
    assert.equal(await launcher.waitForExit(), 0);
  });
});
