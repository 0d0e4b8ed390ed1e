// The main screen in the real launcher against the loopback backend: builds
// and news from the fixture, the detail view, a launch through a scripted
// sidecar beside a copied launcher (the request line it receives, the cards
// its status lines drive), the skin viewer and sign-out.
import assert from 'node:assert/strict';
import { appendFileSync, existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { accounts, tokenFor } from '../fixtures/backend/data.mjs';
import { startBackend } from './support/backend.mjs';
import { installLauncherWith, screenshotWindow, startLauncher } from './support/launcher.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const { hardwareId } = JSON.parse(readFileSync(join(root, 'config/build_settings.json'), 'utf8'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('main screen', { timeout: 400_000 }, () => {
  let backend;
  let install;
  let launcher;
  let driver;

  const sidecar = (...commands) => appendFileSync(join(install.folder, 'commands.txt'), commands.join('\n') + '\n');
  const requests = () => {
    const file = join(install.folder, 'requests.jsonl');
    return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
  };
  const texts = (selector) =>
    driver.execute(`return [...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent)`);
  const text = (selector) =>
    driver.execute(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
  const click = (selector, index = 0) =>
    driver.execute(`document.querySelectorAll(${JSON.stringify(selector)})[${index}].click(); return true;`);
  const clickButton = (caption) =>
    driver.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent === arguments[0]).click();
      return true;`, caption);

  async function signIn(login, password) {
    await driver.waitFor(`return !!document.querySelector('.login-form')`);
    await driver.typeInto('.login-form input', login, 0);
    await driver.typeInto('.login-form input', password, 1);
    await driver.execute(`document.querySelector('.login-form button[type="submit"]').click(); return true;`);
    await driver.waitFor(`return document.querySelectorAll('.profile-frame').length === 4`);
  }

  // Pixels of the skin canvas that are not transparent, counted right after
  // the viewer drew a frame: its drawing buffer is not kept once the frame is
  // on screen, so a read at any other moment finds it empty. Waits for a frame
  // with more than 500 such pixels and returns the most any frame had.
  async function skinPixels(timeoutMs = 10_000) {
    const result = await driver.executeAsync(`
      const [timeoutMs] = args;
      const source = document.querySelector('.skin-canvas');
      const gl = source?.getContext('webgl2') ?? source?.getContext('webgl');
      if (!gl) return 0;
      const count = () => {
        const copy = document.createElement('canvas');
        copy.width = source.width;
        copy.height = source.height;
        const context = copy.getContext('2d');
        context.drawImage(source, 0, 0);
        const data = context.getImageData(0, 0, copy.width, copy.height).data;
        let opaque = 0;
        for (let i = 3; i < data.length; i += 4) if (data[i] > 0) opaque++;
        return opaque;
      };
      return new Promise((resolve) => {
        let most = 0;
        let queued = false;
        const finish = () => {
          clearTimeout(timer);
          delete gl.drawElements;
          delete gl.drawArrays;
          resolve(most);
        };
        const timer = setTimeout(finish, timeoutMs);
        // The frame's draw calls all run in one task; the count follows it.
        for (const name of ['drawElements', 'drawArrays']) {
          const draw = gl[name];
          gl[name] = function (...drawArgs) {
            draw.apply(this, drawArgs);
            if (queued) return;
            queued = true;
            queueMicrotask(() => {
              queued = false;
              most = Math.max(most, count());
              if (most > 500) finish();
            });
          };
        }
      });`, timeoutMs);
    assert.equal(result.rejected, undefined, String(result.rejected));
    return result.value;
  }

  before(async () => {
    backend = await startBackend();
    install = installLauncherWith({ 'launcher-sidecar.exe': join(here, 'support/scripted-sidecar.cjs') });
    // Refreshes every 2 s instead of 30 s, so changed backend data shows soon.
    launcher = await startLauncher({
      binary: install.binary,
      env: { QVL_EXTRA_CA_FILE: backend.certFile, QVL_REFRESH_INTERVAL_MS: '2000' },
    });
    driver = launcher.driver;
  });

  after(async () => {
    if (install) sidecar('EXIT 0');
    await launcher?.stop();
    backend?.stop();
  });

  test('after sign-in the builds, their counts and the news come from the backend', async () => {
    await signIn('demo', 'demo123');
    assert.deepEqual(await texts('.profile-name'), ['Quorvalen HiTech', 'Магия и древние руины', 'Vanilla Plus', 'Classic']);
    assert.deepEqual(await texts('.profile-online-count'), ['49 чел.', '21 чел.', '0 чел.', '0 чел.']);
    assert.deepEqual(await texts('.profile-players'), ['1.20.1', '1.19.2', '1.21.1', '---']);
    const icons = await driver.execute(`return [...document.querySelectorAll('.profile-icon img')].map((i) => i.getAttribute('src'))`);
    assert.match(icons[0], /^data:image\/png;base64,/);
    assert.equal(icons[2], '/assets/images/logo.png');
    await driver.waitFor(`return document.querySelectorAll('.news-frame').length === 5`);
    assert.equal((await texts('.news-item-title'))[0], 'Открытие сезона «Северный ветер»');
    const first = (await texts('.news-item-text'))[0];
    assert.ok(first.startsWith('Новый сезон стартует в пятницу в 19:00 МСК. Сброс карты'), first);
    assert.ok(first.endsWith('...'));
    assert.match((await texts('.news-item-date'))[0], /^\d\d\.03\.2025$/);
    await driver.waitFor(`return document.querySelector('.online-count').textContent === '70'`);
    // The player's own skin, fetched through the host, is on the canvas.
    assert.ok(await skinPixels() > 500, 'the skin is drawn');
    await sleep(800);
    await screenshotWindow('main-overview.png');
  });

  test('a changed build list is shown at the next refresh, and the old one after it', async () => {
    const { profiles } = await import('../fixtures/backend/data.mjs');
    await backend.control({ data: { profiles: [profiles[1], { ...profiles[0], servers: [{ online: 5 }] }, 'broken'] } });
    await driver.waitFor(`return document.querySelectorAll('.profile-frame').length === 2`, { timeout: 10_000 });
    assert.deepEqual(await texts('.profile-online-count'), ['21 чел.', '5 чел.']);
    await driver.waitFor(`return document.querySelector('.online-count').textContent === '26'`);
    await backend.control({ data: null });
    await driver.waitFor(`return document.querySelectorAll('.profile-frame').length === 4`, { timeout: 10_000 });
    await driver.waitFor(`return document.querySelector('.online-count').textContent === '70'`);
  });

  test('the walk and 2D/3D buttons change their captions', async () => {
    await click('[title="Ходьба"]');
    assert.equal(await text('.skin-ctrl-btn.play-btn'), '⏸');
    assert.equal(await driver.execute(`return document.querySelector('.skin-ctrl-btn.play-btn').title`), 'Остановить');
    await click('[title="2D вид"]');
    assert.equal(await text('[title="3D вид"]'), '2D');
    await click('[title="3D вид"]');
    await click('[title="Остановить"]');
    assert.equal(await text('.skin-ctrl-btn.play-btn'), '▶');
  });

  test('a click on a build opens its detail; ИГРАТЬ sends launch_game with the exact arguments', async () => {
    await click('.profile-frame', 0);
    await driver.waitFor(`return !!document.querySelector('.description-column.active')`);
    assert.equal(await text('.server-desc-title'), 'Quorvalen HiTech');
    assert.equal(await driver.execute(`return !!document.querySelector('.server-mini-footer.visible')`), true);
    const settings = JSON.parse(await driver.execute(`return localStorage.getItem('quorvalen_settings')`));
    await driver.waitFor(`return document.querySelector('.play-btn.profile-custom-btn')?.disabled === false`);
    await clickButton('ИГРАТЬ');
    await driver.waitFor(`return document.querySelector('.play-btn.profile-custom-btn').textContent === 'ЗАПУЩЕНО'`);
    for (let i = 0; i < 100 && requests().length === 0; i++) await sleep(50);
    const demo = accounts.find((a) => a.login === 'demo');
    assert.deepEqual(requests(), [JSON.stringify({
      command: 'LAUNCH', profile: 'QuorvalenHiTech', access_token: tokenFor('demo'), user_name: demo.name,
      user_uuid: demo.uuid, ram: 4096, width: settings.winWidth, height: settings.winHeight, full_screen: false,
      hwid: hardwareId, optional_mods: [], install_path: settings.installPath,
    })]);
    assert.equal(settings.isAutoRam, true);
  });

  test('status lines drive the progress card and FINISHED ends it', async () => {
    sidecar('OUT {"Status":"INITIALIZING","Message":"Проверка файлов","Progress":0}');
    await driver.waitFor(`return document.querySelector('.notification-label')?.textContent === 'ПРОВЕРКА ФАЙЛОВ'`);
    sidecar('OUT {"Status":"PROGRESS","Message":"загрузка библиотек","Progress":42.5}');
    await driver.waitFor(`return document.querySelector('.notification-percentage')?.textContent === '43%'`);
    assert.equal(await text('.notification-label'), 'ЗАГРУЗКА БИБЛИОТЕК');
    await sleep(600);
    await screenshotWindow('main-detail-running.png');
    sidecar('OUT {"Status":"FINISHED","Message":"done","Progress":100}');
    await driver.waitFor(`return !document.querySelector('.notification-container')`);
    assert.equal(await text('.play-btn.profile-custom-btn'), 'ИГРАТЬ');
    sidecar('EXIT 0');
  });

  test('ERROR shows the error card and its cross closes it', async () => {
    await clickButton('ИГРАТЬ');
    for (let i = 0; i < 100 && requests().length < 2; i++) await sleep(50);
    sidecar('OUT {"Status":"ERROR","Message":"Не удалось скачать файлы сборки"}');
    await driver.waitFor(`return !!document.querySelector('.notification-frame.type-error')`);
    assert.equal(await text('.type-error .notification-label'), 'ОШИБКА');
    assert.equal(await text('.type-error .notification-desc'), 'Не удалось скачать файлы сборки');
    assert.equal(await text('.play-btn.profile-custom-btn'), 'ИГРАТЬ');
    await sleep(700);
    await screenshotWindow('main-error-card.png');
    await click('.notification-close');
    await driver.waitFor(`return !document.querySelector('.notification-container')`);
    sidecar('EXIT 0');
  });

  // A sidecar that dies without a final status must not leave ЗАПУЩЕНО on:
  // the launcher relays an ERROR line of its own naming the exit.
  for (const [ending, message] of [
    ['EXIT 3', 'Игра завершилась с ошибкой (код 3)'],
    ['SIGNAL SIGKILL', 'Игра завершилась по сигналу 9'],
  ]) {
    test(`a sidecar that ends abnormally (${ending}) shows the error card`, async () => {
      const before = requests().length;
      await clickButton('ИГРАТЬ');
      for (let i = 0; i < 100 && requests().length === before; i++) await sleep(50);
      sidecar('OUT {"Status":"INITIALIZING","Message":"Запуск игры"}');
      await driver.waitFor(`return document.querySelector('.notification-label')?.textContent === 'ЗАПУСК ИГРЫ'`);
      sidecar(ending);
      await driver.waitFor(`return !!document.querySelector('.notification-frame.type-error')`);
      assert.equal(await text('.type-error .notification-desc'), message);
      assert.equal(await text('.play-btn.profile-custom-btn'), 'ИГРАТЬ');
      assert.equal(await driver.execute(`return !!document.querySelector('.notification-frame.type-update')`), false);
      await click('.notification-close');
    });
  }

  test('a viewer rebuilt after the settings view releases the old one\'s WebGL context', async () => {
    await driver.execute(`
      window.glCanvases = [];
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        const context = getContext.call(this, kind, ...rest);
        if (context && /webgl/.test(kind) && !window.glCanvases.some((c) => c.canvas === this)) {
          window.glCanvases.push({ canvas: this, context });
        }
        return context;
      };
      return true;`);
    for (let visit = 0; visit < 4; visit++) {
      await clickButton('НАСТРОЙКИ');
      await driver.waitFor(`return !!document.querySelector('.settings-view.active')`);
      await clickButton('Назад');
      await driver.waitFor(`return !!document.querySelector('.skin-canvas')`);
    }
    const contexts = await driver.execute(
      `return window.glCanvases.map(({ canvas, context }) => ({ lost: context.isContextLost(), shown: canvas.isConnected }))`);
    assert.equal(contexts.length, 4);
    assert.deepEqual(contexts.slice(0, -1).map((c) => [c.lost, c.shown]), [[true, false], [true, false], [true, false]]);
    assert.deepEqual([contexts.at(-1).lost, contexts.at(-1).shown], [false, true]);
    assert.ok(await skinPixels() > 500, 'the rebuilt viewer draws the skin again');
  });

  test('sign-out returns to sign-in and no later status line acts; the fallback skin shows by name', async () => {
    await clickButton('ИГРАТЬ');
    for (let i = 0; i < 100 && requests().length < 3; i++) await sleep(50);
    await clickButton('НАЗАД');
    await driver.waitFor(`return !!document.querySelector('.logout-button')`);
    await click('.logout-button');
    await driver.waitFor(`return !!document.querySelector('.login-page')`);
    sidecar('OUT {"Status":"ERROR","Message":"late"}');
    await sleep(1000);
    assert.equal(await driver.execute(`return !!document.querySelector('.notification-container')`), false);
    sidecar('EXIT 0');

    // A player without textures gets the skin service's picture by name.
    await signIn('novice', 'novice123');
    assert.ok(await skinPixels() > 500, 'the fallback skin is drawn');
    const siteRequests = await backend.siteRequests();
    assert.ok(siteRequests.some((r) => r.url === '/skin/Novice' && r.origin === 'qvl://localhost'),
      JSON.stringify(siteRequests));
  });
});
