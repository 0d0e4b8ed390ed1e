// The real launcher on a network that is down in its usual way: the name
// server never answers, so every host name lookup hangs (the fixture program
// hanging_resolver). The page's time limits must still hold: the splash gives
// up on the server after the probe's 8 s, a sign-in ends after its 15 s, the
// launcher keeps answering meanwhile and closes at once.
//
// The development backend is on "localhost", which libcurl resolves by itself;
// a proxy given by name makes every request of the launcher's HTTP client
// start with a lookup at the name server instead, as a real host name would.
// The web view's own loads (the font style sheet on loopback) are kept off
// that proxy, as they are in a development build.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { canHangLookups, hangingResolver, proxyByName } from './support/hanging-lookups.mjs';
import { screenshotWindow, startLauncher } from './support/launcher.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const OFFLINE = 'Сервер недоступен. Продолжение в автономном режиме...';
// The page waits 500 ms before it starts the 8 s probe; a sign-in has 15 s.
const PROBE_SPAN_MS = 500 + 8000;
const SIGN_IN_LIMIT_MS = 15_000;
// Room for a loaded machine to notice and show the end; far below the name
// server's 30 s that the launcher must not wait for.
const MARGIN_MS = 3000;

describe('a name lookup that never ends', { timeout: 240_000, skip: !canHangLookups && 'needs root' }, () => {
  let launcher;
  let driver;

  const invoke = (command, args) =>
    driver.executeAsync(`return window.__QVL__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)});`);
  // Whether the sign-in form is busy: its button reads "ЗАГРУЗКА..." meanwhile.
  const BUSY = `document.querySelector('.login-form button[type="submit"]')?.textContent === 'ЗАГРУЗКА...'`;
  const loginState = () => driver.execute(`return {
    busy: ${BUSY},
    shown: document.querySelector('.login-error-text')?.textContent ?? null }`);

  // Submits the sign-in form and follows it until it is no longer busy; meanwhile
  // the host must answer a window call and a fetch of its own at once.
  async function signInUntilDone() {
    await driver.execute(`document.querySelector('.login-form button[type="submit"]').click(); return true;`);
    const started = Date.now();
    await driver.waitFor(`return ${BUSY}`);
    await sleep(1000);
    const asked = Date.now();
    assert.deepEqual(await invoke('plugin:window|is_minimized', { label: 'main' }), { value: false });
    const rid = await invoke('plugin:http|fetch', {
      clientConfig: { method: 'GET', url: 'data:,ok', headers: [], data: null, connectTimeout: null, maxRedirections: null },
    });
    assert.equal((await invoke('plugin:http|fetch_send', { rid: rid.value })).value.status, 200);
    assert.ok(Date.now() - asked < MARGIN_MS, 'the launcher answered while the lookup hung');
    let state = await loginState();
    while (state.busy && Date.now() - started < SIGN_IN_LIMIT_MS + 20_000) {
      await sleep(50);
      state = await loginState();
    }
    return { took: Date.now() - started, ...state };
  }

  before(async () => {
    launcher = await startLauncher({
      runUnder: [hangingResolver],
      env: { ...proxyByName, GIO_USE_PROXY_RESOLVER: 'dummy' },
    });
    driver = launcher.driver;
  });

  after(async () => {
    await launcher?.stop();
  });

  test('the splash shows the offline text once the probe\'s 8 s are up', async (t) => {
    let checkingSince = null;
    let offlineAt = null;
    for (let i = 0; i < 2000 && offlineAt === null; i++) {
      const status = await driver.execute(`return document.querySelector('.splash-status-text')?.textContent ?? null`);
      if (status === 'Проверка сервера...' && checkingSince === null) checkingSince = Date.now();
      if (status === OFFLINE) offlineAt = Date.now();
      await sleep(25);
    }
    assert.ok(checkingSince !== null, 'the splash showed "Проверка сервера..."');
    assert.ok(offlineAt !== null, 'the splash showed the offline text');
    await screenshotWindow('hanging-lookup-offline.png');
    const took = offlineAt - checkingSince;
    t.diagnostic(`the splash gave up on the server after ${took} ms`);
    // Not before the limit (the lookup really hung), and not long after it.
    assert.ok(took >= PROBE_SPAN_MS - 1000, `gave up after ${took} ms`);
    assert.ok(took <= PROBE_SPAN_MS + MARGIN_MS, `gave up after ${took} ms`);
  });

  test('a sign-in ends with the connection error once its 15 s are up, twice in a row', async (t) => {
    await driver.waitFor(`return !!document.querySelector('.login-page')`);
    await driver.typeInto('.login-form .cyber-input-group:nth-of-type(1) input', 'demo');
    await driver.typeInto('.login-form .cyber-input-group:nth-of-type(2) input', 'demo123');
    for (const attempt of ['first', 'second']) {
      const outcome = await signInUntilDone();
      t.diagnostic(`${attempt} sign-in ended after ${outcome.took} ms`);
      assert.equal(outcome.busy, false, `${attempt} sign-in still busy after ${outcome.took} ms`);
      assert.equal(outcome.shown, 'Ошибка подключения к серверу', attempt);
      assert.ok(outcome.took >= SIGN_IN_LIMIT_MS - 1000, `${attempt} sign-in ended after ${outcome.took} ms`);
      assert.ok(outcome.took <= SIGN_IN_LIMIT_MS + MARGIN_MS, `${attempt} sign-in ended after ${outcome.took} ms`);
    }
    await screenshotWindow('hanging-lookup-sign-in.png');
  });

  test('closing the window while a lookup hangs ends the launcher at once', async () => {
    await driver.execute(`document.querySelector('.login-form button[type="submit"]').click(); return true;`);
    await driver.waitFor(`return ${BUSY}`);
    await sleep(500);
    const closing = Date.now();
    await driver.execute(`setTimeout(() => document.querySelector('.titlebar-close').click(), 50); return true;`);
    assert.equal(await launcher.waitForExit(MARGIN_MS + 2000), 0, `still running after ${Date.now() - closing} ms`);
  });
});
