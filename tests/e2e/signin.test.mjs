// A player's road through the real launcher against the loopback backend:
// splash and start-up sequence, sign-in with and without a second factor
// (answers whose bodies stall included), the restored session on the next
// start, and the title bar.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startBackend } from './support/backend.mjs';
import { pressAndDrag, screenshotWindow, startLauncher, waitForWindow, xWindowFacts } from './support/launcher.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const PROBE = '/api/v1/integrations/sentry/dsn';
const CHECK = '/api/v1/integrations/auth/checkToken';
const SIGN_IN = '/api/v1/integrations/auth/signin';
// Longer than the page's 15 s sign-in limit: the body never comes in time.
const STALLED_BODY = { mode: 'slow-body', path: SIGN_IN, delayMs: 60_000 };

describe('sign-in road', { timeout: 300_000 }, () => {
  let backend;
  const home = mkdtempSync(join(tmpdir(), 'qvl-home-'));
  let launcher;

  const start = async () => {
    launcher = await startLauncher({ home, env: { QVL_EXTRA_CA_FILE: backend.certFile } });
    return launcher.driver;
  };
  const stop = async () => {
    await launcher?.stop();
    launcher = null;
  };
  const text = (driver, selector) =>
    driver.execute(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
  const storedUser = (driver) => driver.execute(`return localStorage.getItem('quorvalen_user')`);

  // The texts the splash shows until the sign-in or main screen appears.
  async function splashTexts(driver, onNewText = async () => {}) {
    const seen = [];
    for (let i = 0; i < 400; i++) {
      const state = await driver.execute(`return {
        status: document.querySelector('.splash-status-text')?.textContent ?? null,
        done: !!document.querySelector('.login-page, .overview-page') }`);
      if (state.status && seen.at(-1) !== state.status) {
        seen.push(state.status);
        await onNewText(state.status);
      }
      if (state.done) return seen;
      await sleep(25);
    }
    throw new Error(`splash never ended: ${seen}`);
  }

  const TAB = '\uE004';
  const SHIFT = '\uE008';
  // Presses the keys together (in order), then lets them go, as a user's keyboard does.
  async function pressKeys(driver, keys) {
    const actions = [
      ...keys.map((value) => ({ type: 'keyDown', value })),
      ...[...keys].reverse().map((value) => ({ type: 'keyUp', value })),
    ];
    await driver.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await driver.command('DELETE', '/actions');
  }

  async function submitCredentials(driver, login, password) {
    await driver.typeInto('.login-form .cyber-input-group:nth-of-type(1) input', login);
    await driver.typeInto('.login-form .cyber-input-group:nth-of-type(2) input', password);
    await driver.execute(`document.querySelector('.login-form button[type="submit"]').click(); return true;`);
  }

  before(async () => {
    // The probe answers slowly at first, so the splash can be watched.
    backend = await startBackend({ args: ['--mode', 'slow', '--path', PROBE, '--delay-ms', '1500'] });
  });

  after(async () => {
    await stop();
    backend?.stop();
  });

  test('a first start shows the splash, then the sign-in screen', async () => {
    const driver = await start();
    const seen = await splashTexts(driver, async (status) => {
      if (status === 'Проверка сервера...') {
        await sleep(300);
        await screenshotWindow('splash.png');
      }
    });
    // The splash starts with "Запуск..." until the sequence takes over; without
    // a stored user the restore step passes within one render.
    const sequence = seen.slice(seen.indexOf('Проверка сервера...'));
    assert.deepEqual(sequence.filter((t) => t !== 'Восстановление сессии...'), ['Проверка сервера...', 'Запуск...']);
    await backend.control({ mode: 'normal' });
    assert.equal(await text(driver, '.splash-version'), null, 'the splash is gone');
    assert.equal(new URL(await driver.url()).pathname, '/');
    await sleep(800);
    await screenshotWindow('sign-in.png');
  });

  test('a wrong password shows the backend\'s joined errors', async () => {
    const driver = launcher.driver;
    await submitCredentials(driver, 'demo', 'wrong');
    await driver.waitFor(`return !!document.querySelector('.login-error-text')`);
    const error = await text(driver, '.login-error-text');
    assert.ok(error.length > 0);
    const stats = await backend.stats();
    const last = stats.recent.at(-1);
    assert.equal(last.url, '/api/v1/integrations/auth/signin');
    assert.deepEqual(JSON.parse(last.body), { login: 'demo', password: 'wrong', accessToken: '' });
  });

  test('a sign-in answer whose body stalls shows the unreadable-answer text', async () => {
    const driver = launcher.driver;
    await backend.control(STALLED_BODY);
    try {
      await submitCredentials(driver, 'demo', 'demo123');
      await driver.waitFor(`return !!document.querySelector('.login-error-text')`, { timeout: 30_000 });
      assert.equal(await text(driver, '.login-error-text'), 'Не удалось разобрать JSON ответ от сервера.');
      await screenshotWindow('sign-in-stalled-body.png');
    } finally {
      await backend.control({ mode: 'normal' });
    }
  });

  test('a second factor opens the layer; a wrong code keeps it open; the right code signs in', async () => {
    const driver = launcher.driver;
    await submitCredentials(driver, 'secure', 'secure123');
    await driver.waitFor(`return !!document.querySelector('.overlay-2fa .input-2fa')`);
    await sleep(500);
    await screenshotWindow('two-factor.png');

    await driver.typeInto('.input-2fa', '000000');
    await driver.execute(`document.querySelector('.overlay-2fa .btn-primary').click(); return true;`);
    await driver.waitFor(`return !!document.querySelector('.overlay-2fa .login-error-text')`);
    assert.equal(await driver.execute(`return document.querySelector('.input-2fa').value`), '');
    assert.equal(await driver.execute(`return document.querySelector('.overlay-2fa .btn-primary').disabled`), true);

    // A second answer whose body stalls.
    await backend.control(STALLED_BODY);
    try {
      await driver.typeInto('.input-2fa', '123456');
      await driver.execute(`document.querySelector('.overlay-2fa .btn-primary').click(); return true;`);
      await driver.waitFor(
        `return document.querySelector('.overlay-2fa .login-error-text')?.textContent === 'Ошибка обработки ответа'`,
        { timeout: 30_000 },
      );
    } finally {
      await backend.control({ mode: 'normal' });
    }
    await screenshotWindow('two-factor-error.png');

    // Keys go round the layer's own controls; the card beneath takes no focus.
    await driver.typeInto('.input-2fa', '123456');
    await driver.execute(`document.querySelector('.input-2fa').focus(); return true;`);
    const focused = [];
    for (const shift of [false, false, false, true, true]) {
      await pressKeys(driver, shift ? [SHIFT, TAB] : [TAB]);
      focused.push(await driver.execute(`const el = document.activeElement;
        return el?.closest('.overlay-2fa') ? el.className : 'outside: ' + (el?.outerHTML ?? '').slice(0, 80);`));
    }
    assert.deepEqual(focused, ['btn-primary', 'input-2fa', 'btn-primary', 'input-2fa', 'btn-primary']);
    assert.equal(await driver.execute(`document.querySelector('.login-form input').focus();
      return !!document.activeElement?.closest('.login-form');`), false);

    await driver.execute(`document.querySelector('.overlay-2fa .btn-primary').click(); return true;`);
    await driver.waitFor(`return location.pathname === '/overview' && !!document.querySelector('.overview-page')`);
    assert.equal(await driver.execute(`return !!document.querySelector('.overlay-2fa')`), false);
    const user = JSON.parse(await storedUser(driver));
    assert.ok(user.accessToken);
    assert.ok(user.name);
  });

  test('the title bar minimises, toggles maximise, and moves the window when dragged', async () => {
    const driver = launcher.driver;
    const before = await xWindowFacts();
    await pressAndDrag(before.x + 400, before.y + 12, 80, 40);
    const moved = await waitForWindow((f) => f.x - before.x === 80 && f.y - before.y === 40);
    assert.deepEqual([moved.x - before.x, moved.y - before.y], [80, 40]);

    await driver.execute(`document.querySelectorAll('.titlebar-btn')[1].click(); return true;`);
    await sleep(500);
    const maximized = await xWindowFacts();
    assert.deepEqual([maximized.width, maximized.height], [1200, 800]);
    await driver.execute(`document.querySelectorAll('.titlebar-btn')[1].click(); return true;`);
    await sleep(300);

    await driver.execute(`document.querySelectorAll('.titlebar-btn')[0].click(); return true;`);
    let minimised;
    for (let i = 0; i < 30; i++) {
      minimised = await driver.executeAsync(`return window.__QVL__.invoke('plugin:window|is_minimized', { label: 'main' });`);
      if (minimised.value === true) break;
      await sleep(100);
    }
    assert.deepEqual(minimised, { value: true });
    // The window goes away under the driver, which may report that as an error.
    await driver.execute(`setTimeout(() => document.querySelector('.titlebar-close').click(), 50); return true;`);
    assert.equal(await launcher.waitForExit(), 0);
    await stop();
  });

  test('the next start restores the session, with the probe\'s body still on its way', async () => {
    // The probe's 2xx headers come at once and its body much later than the
    // page's 8 s limit: the server counts as online.
    await backend.control({ mode: 'slow-body', path: PROBE, delayMs: 30_000 });
    try {
      const driver = await start();
      const seen = await splashTexts(driver);
      assert.ok(!seen.includes('Сервер недоступен. Продолжение в автономном режиме...'), seen.join(' | '));
      assert.ok(seen.some((t) => t.startsWith('Сессия восстановлена: ')), seen.join(' | '));
      await driver.waitFor(`return location.pathname === '/overview'`);
      await stop();
    } finally {
      await backend.control({ mode: 'normal' });
    }
  });

  test('with the backend unreachable the stored user survives', async () => {
    await backend.control({ mode: 'refuse' });
    const driver = await start();
    const seen = await splashTexts(driver);
    assert.ok(seen.includes('Сервер недоступен. Продолжение в автономном режиме...'), seen.join(' | '));
    assert.ok(await storedUser(driver));
    assert.equal(new URL(await driver.url()).pathname, '/');
    await stop();
    await backend.control({ mode: 'normal' });
  });

  test('a refused token on the next start drops the stored user', async () => {
    await backend.control({ mode: 'json401', path: CHECK });
    const driver = await start();
    await splashTexts(driver);
    assert.equal(await storedUser(driver), null);
    assert.ok(await driver.execute(`return !!document.querySelector('.login-page')`));
    await backend.control({ mode: 'normal' });
  });

  test('a path without a route shows only the title bar; "/overview" without a user leads to "/"', async () => {
    const driver = launcher.driver;
    await driver.navigate('qvl://localhost/nowhere');
    await driver.waitFor(`return !document.querySelector('.splash-screen') && !!document.querySelector('.app-content')`);
    assert.equal(await driver.execute(`return document.querySelector('.app-content').children.length`), 0);
    await driver.navigate('qvl://localhost/overview');
    await driver.waitFor(`return !!document.querySelector('.login-page')`);
    assert.equal(new URL(await driver.url()).pathname, '/');
  });
});
