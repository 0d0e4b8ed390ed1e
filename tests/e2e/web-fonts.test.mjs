// The web-font service's style sheet and the real window. While the request
// for it hangs, at whatever stage (a name lookup nobody answers, a TLS
// handshake that never starts, a server that reads the request and says
// nothing), the window must still show the splash at once and then the
// offline text and the sign-in screen on time: read from the X display's
// pixels, since the page's own state says nothing about what is on screen.
// With the service answering, the page asks it for the three families and
// sets its text in the faces it serves.
import assert from 'node:assert/strict';
import { networkInterfaces } from 'node:os';
import { after, before, describe, test } from 'node:test';
import { startBackend } from './support/backend.mjs';
import { canHangLookups, hangingResolver, proxyByName } from './support/hanging-lookups.mjs';
import { screenshotWindow, startLauncher, windowPicture } from './support/launcher.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const CHECKING = 'Проверка сервера...';
const OFFLINE = 'Сервер недоступен. Продолжение в автономном режиме...';
const FONTS_QUERY = 'family=Inter:wght@300;400;500;600;700;800&family=Orbitron:wght@400;500;600;700;800;900' +
  '&family=Montserrat:wght@400;500;600;700&display=swap';
// Room for a loaded machine; the hanging requests below last far longer.
const MARGIN_MS = 3000;
const SPLASH_WITHIN_MS = 3000;
// The page waits 500 ms before its 8 s probe, then shows the offline text
// for 1.5 s before the sign-in screen.
const OFFLINE_WITHIN_MS = SPLASH_WITHIN_MS + 500 + 8000 + MARGIN_MS;
const SIGN_IN_WITHIN_MS = OFFLINE_WITHIN_MS + 1500;

// Points inside the splash's round logo, clear of its letters; the splash is
// centred in the fixed 1200 × 800 window.
const LOGO_POINTS = [[575, 275], [625, 275], [575, 360], [630, 360]];
const showsSplash = (picture) => LOGO_POINTS.every(([x, y]) => {
  const [r, g, b] = picture.rgb(x, y);
  return r >= 90 && b >= 130 && g <= 80;
});
// One colour over the whole window: nothing of the page is drawn.
function blank(picture) {
  const first = picture.rgb(0, 0).join();
  for (let y = 0; y < picture.height; y += 40) {
    for (let x = 0; x < picture.width; x += 40) if (picture.rgb(x, y).join() !== first) return false;
  }
  return true;
}
// Light pixels (text) within a box of the window.
function lightPixels(picture, { left, top, width, height }) {
  let count = 0;
  for (let y = Math.round(top); y < Math.round(top + height); y++) {
    for (let x = Math.round(left); x < Math.round(left + width); x++) {
      const [r, g, b] = picture.rgb(x, y);
      if (r + g + b > 3 * 120) count++;
    }
  }
  return count;
}

async function pictureWhen(accept, deadline) {
  for (;;) {
    const picture = await windowPicture();
    if (picture && accept(picture)) return picture;
    if (Date.now() > deadline) return picture;
    await sleep(50);
  }
}

// The system resolver asks the name server only when the machine has an
// address beside loopback (AI_ADDRCONFIG); without one a lookup fails at once.
const hasNetwork = Object.entries(networkInterfaces())
  .some(([, addresses]) => addresses.some((a) => !a.internal));

describe('the font service\'s style sheet', { timeout: 300_000 }, () => {
  let backend;
  let launcher;
  // Launchers still starting (their WebDriver session not yet given) when a
  // test ended early; stopped at the end all the same.
  const starting = new Set();

  before(async () => {
    backend = await startBackend();
  });

  after(async () => {
    await launcher?.stop();
    for (const pending of starting) {
      const late = await Promise.race([pending.catch(() => null), sleep(30_000).then(() => null)]);
      await late?.stop();
    }
    await backend?.stop();
  });

  const fontRequests = async () =>
    (await backend.siteRequests()).map((r) => r.url).filter((url) => url.startsWith('/fonts/'));

  const stalls = [
    { name: 'the font server reads the request and never answers', siteStall: 'fonts', reaches: true },
    { name: 'the font server accepts the connection and never starts TLS', siteStall: 'handshake' },
    {
      // The launcher's HTTP client and the web view alike go through the
      // proxy given by name, so each of their requests starts with a lookup.
      name: 'every name lookup hangs',
      skip: (!canHangLookups && 'needs root') || (!hasNetwork && 'needs an address beside loopback'),
      runUnder: [hangingResolver],
      env: proxyByName,
    },
  ];

  for (const stall of stalls) {
    test(`${stall.name}: the splash, the offline text and the sign-in screen show on time`,
      { skip: stall.skip }, async (t) => {
        // The backend holds the probe past its 8 s, so the splash ends offline.
        await backend.control({ mode: 'slow', siteStall: stall.siteStall ?? 'none' });
        const seenBefore = (await fontRequests()).length;
        const started = Date.now();
        const pending = startLauncher({
          runUnder: stall.runUnder,
          env: { QVL_EXTRA_CA_FILE: backend.certFile, ...stall.env },
        });
        starting.add(pending);
        pending.catch(() => {});

        const splash = await pictureWhen(showsSplash, started + SPLASH_WITHIN_MS + 5000);
        const splashAfter = Date.now() - started;
        assert.ok(splash && showsSplash(splash), `no splash on screen after ${splashAfter} ms`);
        t.diagnostic(`the splash was on screen ${splashAfter} ms after the start`);
        assert.ok(splashAfter <= SPLASH_WITHIN_MS, `the splash showed after ${splashAfter} ms`);

        launcher = await pending;
        starting.delete(pending);
        const { driver } = launcher;
        const statusBox = await driver.execute(`
          const text = document.querySelector('.splash-status-text');
          if (text?.textContent !== arguments[0]) return null;
          const { top, height } = text.getBoundingClientRect();
          return { left: 300, top, width: 600, height };`, CHECKING);
        assert.ok(statusBox, 'the splash is still checking the server');
        const checking = await windowPicture();
        assert.ok(showsSplash(checking), 'the splash stays on screen');

        await driver.waitFor(`return document.querySelector('.splash-status-text')?.textContent === ${JSON.stringify(OFFLINE)}`,
          { timeout: OFFLINE_WITHIN_MS + 5000 });
        const offline = await windowPicture();
        const offlineAfter = Date.now() - started;
        t.diagnostic(`the offline text was shown ${offlineAfter} ms after the start`);
        assert.ok(offlineAfter <= OFFLINE_WITHIN_MS, `the offline text showed after ${offlineAfter} ms`);
        assert.ok(showsSplash(offline), 'the offline text is on the splash on screen');
        // The offline text is more than twice as long as the one before it.
        assert.ok(lightPixels(offline, statusBox) > 1.5 * lightPixels(checking, statusBox),
          'the window shows the new status text');
        if (stall === stalls[0]) await screenshotWindow('web-fonts-hanging-offline.png');

        await driver.waitFor(`return !!document.querySelector('.login-page')`, { timeout: SIGN_IN_WITHIN_MS + 5000 });
        const signInAfter = Date.now() - started;
        t.diagnostic(`the sign-in screen came ${signInAfter} ms after the start`);
        assert.ok(signInAfter <= SIGN_IN_WITHIN_MS, `the sign-in screen came after ${signInAfter} ms`);
        await sleep(800);  // the card fades in
        const signIn = await windowPicture();
        assert.ok(!blank(signIn) && !showsSplash(signIn), 'the window shows the sign-in screen');
        if (stall === stalls[0]) await screenshotWindow('web-fonts-hanging-sign-in.png');

        // The style sheet's request was really still hanging all along.
        const link = await driver.execute(`
          const link = document.querySelector('link[rel="stylesheet"][href*="/fonts/"]');
          return link && { media: link.media, loaded: !!link.sheet };`);
        assert.deepEqual(link, { media: 'not all', loaded: false });
        if (stall.reaches) assert.ok((await fontRequests()).length > seenBefore, 'the request reached the server');

        await launcher.stop();
        launcher = null;
      });
  }

  test('with the service answering, the page asks it for the three families and sets its text in them', async () => {
    await backend.control({ mode: 'normal', siteStall: 'none' });
    launcher = await startLauncher({ env: { QVL_EXTRA_CA_FILE: backend.certFile } });
    const { driver } = launcher;
    await driver.waitFor(`return !!document.querySelector('.login-page')
      && document.querySelector('link[rel="stylesheet"][href*="/fonts/"]')?.media === 'all'`);
    assert.deepEqual((await fontRequests()).at(-1), `/fonts/css2?${FONTS_QUERY}`);

    // The sign-in fields are set in Inter, which the service's sheet names.
    await driver.typeInto('.login-form .cyber-input-group:nth-of-type(1) input', 'demo');
    const inter = await driver.executeAsync(`
      const field = document.querySelector('.login-form .cyber-input-group input');
      await document.fonts.ready;
      return {
        family: getComputedStyle(field).fontFamily.split(',')[0].replace(/"/g, '').trim(),
        loaded: [...document.fonts].some((face) => face.family.replace(/['"]/g, '') === 'Inter' && face.status === 'loaded'),
      };`);
    assert.deepEqual(inter, { value: { family: 'Inter', loaded: true } });
    await screenshotWindow('web-fonts-answering-sign-in.png');
  });
});
