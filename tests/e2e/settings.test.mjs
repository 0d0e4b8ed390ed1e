// The settings view in the real launcher against the loopback backend, with
// a recording sidecar beside a copied launcher and a game folder under the
// player's home: what is stored and when, the memory rules across restarts,
// the size fields, the native folder dialog, the optional mods with their
// folder state and toggle, and settings and sign-in surviving a SIGKILL of
// the whole launcher 0.75 s after they were written.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { DEMO_BUILD, DEMO_MOD_FILES, makeModsFolder } from '../fixtures/mods-folder.mjs';
import { tokenFor } from '../fixtures/backend/data.mjs';
import { startBackend } from './support/backend.mjs';
import { fixtureBinDir, installLauncherWith, screenshotWindow, startLauncher } from './support/launcher.mjs';
import { isAlive, killTree, pidsRunning } from './support/processes.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => spawnSync('xdotool', args.map(String), { encoding: 'utf8' });
const HWID = JSON.parse(readFileSync(new URL('../../config/build_settings.json', import.meta.url), 'utf8')).hardwareId;
const DIALOG_TITLE = 'Выберите папку для установки';
// The web view commits local-storage writes in batches that close about
// 0.5 s after their first write; younger writes are lost with a kill, and a
// write exactly 0.5 s old survives only when that commit was not held up (on
// a busy machine it sometimes is; see bench/README.md, "Settings"). The
// rounds kill 0.75 s after the write.
const KILL_AFTER_MS = 750;

// What get_system_ram answers: the kernel's MemTotal in whole MiB.
function systemRamMib() {
  const kib = Number(/MemTotal:\s+(\d+)/.exec(readFileSync('/proc/meminfo', 'utf8'))[1]);
  return Math.floor(kib / 1024);
}
const automaticRam = (m) => Math.max(2048, Math.min(8192, Math.floor(m / 2)));

describe('settings and optional mods', { timeout: 600_000 }, () => {
  let backend;
  let install;
  let launcher;
  let driver;
  const home = mkdtempSync(join(tmpdir(), 'qvl-home-'));
  const defaultFolder = join(home, 'Games/Quorvalen/');
  const systemRam = systemRamMib();

  const start = async (env = {}) => {
    launcher = await startLauncher({ home, binary: install.binary, env: { QVL_EXTRA_CA_FILE: backend.certFile, ...env } });
    driver = launcher.driver;
    await driver.waitFor(`return !!document.querySelector('.login-page, .overview-page')`, { timeout: 30_000 });
  };
  const stop = async () => {
    await launcher?.stop();
    launcher = null;
  };
  // Ends the launcher and every process it started, all at one moment,
  // `ms` after `since`.
  const killLauncherAt = async (since, ms) => {
    const [root] = pidsRunning(install.binary);
    assert.ok(root, 'the launcher runs');
    await sleep(since + ms - Date.now());
    const tree = killTree(root);
    for (let i = 0; i < 50 && tree.some(isAlive); i++) await sleep(50);
    assert.ok(!tree.some(isAlive), 'the whole tree is gone');
    await stop();
  };

  const stored = async (key = 'quorvalen_settings') => driver.execute(`return localStorage.getItem(arguments[0])`, key);
  const storedSettings = async () => JSON.parse(await stored());
  const click = (selector, index = 0) =>
    driver.execute(
      `const el = document.querySelectorAll(arguments[0])[arguments[1]];
       if (!el) return false;
       el.dispatchEvent(new MouseEvent('click', { bubbles: true }));
       return true;`,
      selector,
      index,
    );
  const typeInto = (selector, value, index = 0) => driver.typeInto(selector, value, index);
  const value = (selector, index = 0) =>
    driver.execute(`return document.querySelectorAll(arguments[0])[arguments[1]]?.value ?? null`, selector, index);

  async function signIn() {
    await typeInto('.login-form .cyber-input-group:nth-of-type(1) input', 'demo');
    await typeInto('.login-form .cyber-input-group:nth-of-type(2) input', 'demo123');
    await driver.execute(`document.querySelector('.login-form button[type="submit"]').click(); return true;`);
    await driver.waitFor(`return !!document.querySelector('.overview-page')`);
  }

  // From the main screen's overview to the settings of the first build.
  async function openSettings() {
    if (await driver.execute(`return !!document.querySelector('.settings-view.active')`)) return;
    await driver.waitFor(`return !!document.querySelector('.profile-frame')`);
    assert.ok(await click('.profile-frame'));
    await driver.waitFor(`return !!document.querySelector('.settings-btn-high')`);
    assert.ok(await click('.settings-btn-high'));
    await driver.waitFor(`return !!document.querySelector('.settings-view.active')`);
    // Values typed while the view is still sliding in were sometimes not
    // taken; the tests type into a settled view.
    await driver.waitFor(`return document.querySelector('.settings-view').getAnimations({ subtree: true }).length === 0`);
  }

  const modRows = () =>
    driver.execute(`return [...document.querySelectorAll('.mod-item')].map((row) => [
      row.querySelector('.mod-name').textContent,
      row.querySelector('.mod-desc').textContent,
      row.querySelector('.mod-checkbox').classList.contains('checked')])`);

  async function findDialog(title) {
    for (let i = 0; i < 100; i++) {
      const found = xdotool('search', '--name', `^${title}$`).stdout.trim();
      if (found) return found.split('\n').pop();
      await sleep(100);
    }
    throw new Error(`no dialog titled ${title}`);
  }

  let modsFolder;
  before(async () => {
    backend = await startBackend();
    install = installLauncherWith({ 'launcher-sidecar.exe': join(fixtureBinDir, 'recording_sidecar') });
    modsFolder = makeModsFolder(defaultFolder, DEMO_BUILD, DEMO_MOD_FILES);
  });

  after(async () => {
    writeFileSync(join(install.folder, 'release'), '');
    await stop();
    backend?.stop();
  });

  test('a first start stores the defaults with the home install folder and the automatic amount', async () => {
    await start();
    await signIn();
    const expected = {
      ram: automaticRam(systemRam),
      isAutoRam: true,
      winWidth: 1200,
      winHeight: 800,
      installPath: defaultFolder,
      isFullscreen: false,
    };
    await driver.waitFor(`return JSON.parse(localStorage.getItem('quorvalen_settings')).ram === ${expected.ram}`);
    assert.equal(await stored(), JSON.stringify(expected));
  });

  test('the settings view lists the build\'s mods with their titles and the folder\'s state', async () => {
    await openSettings();
    // Titles come with the refresh's mod details, the state with the folder scan.
    await driver.waitFor(`return document.querySelectorAll('.mod-item').length === 3 &&
      document.querySelector('.mod-item .mod-name').textContent === 'Мини-карта'`);
    assert.deepEqual(await modRows(), [
      ['Мини-карта', 'Карта местности в углу экрана, метки и точки пути.', true],
      ['Шейдеры Lite', 'Мягкие тени и вода без потери FPS.', false],
      ['qv-sound-pack', 'Пакет звуков окружения', false],
    ]);
    assert.equal(await driver.execute(`return document.querySelector('.ram-value').textContent`), `${automaticRam(systemRam)} Мб`);
    assert.equal(await value('.ram-native-input'), String(automaticRam(systemRam)));
    await driver.waitFor(`return document.querySelector('.ram-native-input').max === '${systemRam}'`);
    await sleep(700); // the view's entry animation
    await screenshotWindow('settings-mods.png');
  });

  test('a toggle sends the exact request and shows the card until the command settles', async () => {
    await driver.execute(`
      window.__cards = [];
      const note = () => {
        for (const label of document.querySelectorAll('.notification-frame.type-update .notification-label')) {
          if (window.__cards.at(-1) !== label.textContent) window.__cards.push(label.textContent);
        }
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
      return true;`);
    assert.ok(await click('.mod-item .mod-checkbox', 1));
    const log = join(install.folder, 'requests.log');
    for (let i = 0; i < 100 && !existsSync(log); i++) await sleep(50);
    const user = { token: tokenFor('demo'), name: 'DemoPlayer', uuid: '6f1d2c3b-4a5e-4f60-8b7c-9d0e1f2a3b4c' };
    assert.equal(
      readFileSync(log, 'utf8'),
      `{"command":"TOGGLE_MOD","profile":"${DEMO_BUILD}","access_token":"${user.token}","user_name":"${user.name}",` +
        `"user_uuid":"${user.uuid}","ram":0,"width":0,"height":0,"full_screen":false,"hwid":"${HWID}",` +
        `"optional_mods":[],"mod_name":"qv-shaders-lite","mod_enabled":true,"install_path":${JSON.stringify(defaultFolder)}}\n`,
    );
    // The command settles once the request is written: the card goes while
    // the sidecar, silent so far, still runs.
    await driver.waitFor(`return !document.querySelector('.notification-frame.type-update')`);
    assert.deepEqual(await driver.execute('return window.__cards'), ['ЗАГРУЗКА: QV-SHADERS-LITE']);
    assert.equal(pidsRunning(join(install.folder, 'launcher-sidecar.exe')).length, 1, 'the sidecar still runs');
    assert.deepEqual((await modRows()).map((row) => row[2]), [true, true, false]);
  });

  test('typed window sizes are read as integers; full screen disables the size fields', async () => {
    await typeInto('.win-size-cyber input', '1280px', 0);
    assert.equal(await value('.win-size-cyber input', 0), '1280');
    await typeInto('.win-size-cyber input', 'abc', 1);
    assert.equal(await value('.win-size-cyber input', 1), '0');
    await typeInto('.win-size-cyber input', '0x2D0', 1);
    assert.equal(await value('.win-size-cyber input', 1), '720');
    const sizes = await storedSettings();
    assert.deepEqual([sizes.winWidth, sizes.winHeight], [1280, 720]);

    const fullScreenRow = `[...document.querySelectorAll('.settings-checkbox-row')].find((r) => r.textContent.includes('Полноэкранный режим'))`;
    await driver.execute(`${fullScreenRow}.click(); return true;`);
    assert.deepEqual(
      await driver.execute(`return [document.querySelector('.win-size-inputs').classList.contains('disabled'),
        ...[...document.querySelectorAll('.win-size-cyber input')].map((i) => i.disabled)]`),
      [true, true, true],
    );
    assert.equal((await storedSettings()).isFullscreen, true);
    await driver.execute(`${fullScreenRow}.click(); return true;`);
    assert.equal(await driver.execute(`return document.querySelector('.win-size-cyber input').disabled`), false);
  });

  test('the folder icon opens the native dialog: a cancel changes nothing, a choice is taken as returned', async () => {
    const chosen = join(home, 'Chosen folder');
    mkdirSync(chosen, { recursive: true });
    const pathField = '.install-path-cyber input';

    assert.ok(await click('.path-icons .path-icon', 0));
    xdotool('windowactivate', '--sync', await findDialog(DIALOG_TITLE));
    await sleep(500);
    xdotool('key', 'Escape');
    await sleep(800);
    assert.equal(await value(pathField), defaultFolder);

    assert.ok(await click('.path-icons .path-icon', 0));
    const dialog = await findDialog(DIALOG_TITLE);
    xdotool('windowactivate', '--sync', dialog);
    await sleep(500);
    // The dialog opens on its recent files, where nothing can be chosen: go
    // to the home folder (its sidebar's second place) first.
    xdotool('mousemove', '--window', dialog, 57, 59);
    xdotool('click', 1);
    await sleep(500);
    xdotool('key', 'ctrl+l');
    await sleep(300);
    xdotool('type', '--delay', '20', `${chosen}/`);
    await sleep(800);
    await screenshotWindow('settings-folder-dialog.png', DIALOG_TITLE);
    xdotool('key', 'Return');
    await driver.waitFor(`return document.querySelector('${pathField}').value === ${JSON.stringify(chosen)}`);
    assert.equal((await storedSettings()).installPath, chosen);
    // The new folder holds no game: every mod reads as off.
    await driver.waitFor(`return [...document.querySelectorAll('.mod-item .mod-checkbox')].every((b) => !b.classList.contains('checked'))`);

    // The pencil unlocks the field; the folder icon is inert meanwhile.
    assert.ok(await click('.path-icons .path-icon', 1));
    assert.equal(await driver.execute(`return document.querySelector('${pathField}').disabled`), false);
    assert.equal(await driver.execute(`return document.querySelectorAll('.path-icons .path-icon')[0].classList.contains('inactive')`), true);
    await typeInto(pathField, defaultFolder);
    await driver.waitFor(`return document.querySelectorAll('.mod-item .mod-checkbox.checked').length === 1`);
    assert.ok(await click('.path-icons .path-icon', 1));
  });

  test('a manual amount survives a restart', async () => {
    const autoRow = `[...document.querySelectorAll('.settings-checkbox-row')].find((r) => r.textContent.includes('Автоматически'))`;
    await driver.execute(`${autoRow}.click(); return true;`);
    await driver.waitFor(`return !document.querySelector('.ram-native-input').disabled`);
    await typeInto('.ram-native-input', '4608');
    assert.deepEqual(
      [(await storedSettings()).ram, (await storedSettings()).isAutoRam],
      [4608, false],
    );
    await stop();

    await start();
    await driver.waitFor(`return !!document.querySelector('.overview-page')`);
    await openSettings();
    // Once the host has answered get_system_ram the slider's upper end is the machine's memory.
    await driver.waitFor(`return document.querySelector('.ram-native-input').max === '${systemRam}'`);
    assert.equal(await driver.execute(`return document.querySelector('.ram-value').textContent`), '4608 Мб');
    assert.deepEqual(await storedSettings(), {
      ram: 4608,
      isAutoRam: false,
      winWidth: 1280,
      winHeight: 720,
      installPath: defaultFolder,
      isFullscreen: false,
    });
  });

  test('a setting changed 0.75 s before a SIGKILL of the whole launcher is there after a restart', async () => {
    for (const width of [1024, 1366, 1600]) {
      await openSettings();
      await typeInto('.win-size-cyber input', String(width), 0);
      const written = Date.now();
      assert.equal((await storedSettings()).winWidth, width);
      await killLauncherAt(written, KILL_AFTER_MS);
      await start();
      assert.equal((await storedSettings()).winWidth, width, `width ${width} after the kill`);
    }
  });

  test('a mod switched in the game folder shows its new state after the next refresh, untouched', async () => {
    // Refreshes every 1.5 s instead of 30 s.
    await stop();
    await start({ QVL_REFRESH_INTERVAL_MS: '1500' });
    await openSettings();
    const states = `return [...document.querySelectorAll('.mod-item .mod-checkbox')].map((b) => b.classList.contains('checked')).join()`;
    await driver.waitFor(`${states} === 'true,false,false'`);
    const plain = join(modsFolder, 'qv-sound-pack.jar');
    const optional = join(modsFolder, 'qv-sound-pack-optional-mod.jar');
    renameSync(plain, optional);
    try {
      await driver.waitFor(`${states} === 'true,false,true'`, { timeout: 10_000 });
      renameSync(optional, plain);
      await driver.waitFor(`${states} === 'true,false,false'`, { timeout: 10_000 });
    } finally {
      if (existsSync(optional)) renameSync(optional, plain);
    }
  });

  test('a sign-in 0.75 s before a SIGKILL of the whole launcher is there after a restart', async () => {
    // A fresh start shows the overview with its sign-out button.
    await stop();
    await start();
    for (let round = 0; round < 3; round++) {
      await driver.waitFor(`return !!document.querySelector('.logout-button')`);
      await driver.execute(`document.querySelector('.logout-button').click(); return true;`);
      await driver.waitFor(`return !!document.querySelector('.login-page')`);
      assert.equal(await stored('quorvalen_user'), null);
      await signIn();
      const written = Date.now();
      const user = await stored('quorvalen_user');
      assert.equal(JSON.parse(user).name, 'DemoPlayer');
      await killLauncherAt(written, KILL_AFTER_MS);
      await start();
      assert.equal(await stored('quorvalen_user'), user, `round ${round + 1}`);
      await driver.waitFor(`return !!document.querySelector('.overview-page')`);
    }
  });
});
