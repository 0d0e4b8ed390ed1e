// The style sheet, the display face and the pictures come from the embedded
// table with the types the page relies on, and the kit is drawn with them.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { screenshotWindow, startLauncher } from './support/launcher.mjs';

describe('embedded page assets', { timeout: 120_000 }, () => {
  let launcher;

  before(async () => {
    launcher = await startLauncher();
    await launcher.driver.waitFor(`return !!document.querySelector('.login-page, .splash-screen')`);
  });

  after(async () => {
    await launcher?.stop();
  });

  test('style sheet, scripts, display face and pictures are served with their types', async () => {
    const answer = await launcher.driver.executeAsync(`
      const paths = [
        document.querySelector('link[rel="stylesheet"]').getAttribute('href'),
        document.querySelector('script[type="module"]').getAttribute('src'),
        '/newzelekc.otf',
        '/assets/images/background.png',
        '/assets/images/qvl.png',
        '/assets/images/frametext.png',
      ];
      const out = {};
      for (const path of paths) {
        const response = await fetch(path);
        const bytes = new Uint8Array(await response.arrayBuffer());
        out[path.replace(/-[^.]+\\./, '.')] = [response.status, response.headers.get('content-type'),
          String.fromCharCode(...bytes.slice(0, 4))];
      }
      return out;`);
    assert.deepEqual(answer.value, {
      '/assets/index.css': [200, 'text/css', answer.value['/assets/index.css'][2]],
      '/assets/index.js': [200, 'text/javascript', answer.value['/assets/index.js'][2]],
      '/newzelekc.otf': [200, 'font/otf', 'OTTO'],
      '/assets/images/background.png': [200, 'image/png', '\x89PNG'],
      '/assets/images/qvl.png': [200, 'image/png', '\x89PNG'],
      '/assets/images/frametext.png': [200, 'image/png', '\x89PNG'],
    });
  });

  test('the display face loads from the page itself', async () => {
    const loaded = await launcher.driver.executeAsync(`
      await document.fonts.load('16px NewZelek');
      return [...document.fonts].some((face) => face.family.replace(/"/g, '') === 'NewZelek' && face.status === 'loaded');`);
    assert.deepEqual(loaded, { value: true });
  });

  test('the sign-in screen draws the kit: shader canvas, glass card, framed inputs, button', async () => {
    const { driver } = launcher;
    await driver.waitFor(`return !!document.querySelector('.login-page')`);
    const kit = await driver.execute(`return {
      canvas: !!document.querySelector('.login-page canvas'),
      card: !!document.querySelector('.login-card'),
      inputs: document.querySelectorAll('.cyber-input-group').length,
      button: !!document.querySelector('.profile-custom-btn'),
      images: [...document.images].filter((i) => i.complete && i.naturalWidth > 0).map((i) => i.getAttribute('src')),
    }`);
    assert.equal(kit.canvas, true);
    assert.equal(kit.card, true);
    assert.equal(kit.inputs, 2);
    assert.equal(kit.button, true);
    for (const src of ['/assets/images/background.png', '/assets/images/qvl.png', '/assets/images/frametext.png']) {
      assert.ok(kit.images.includes(src), src);
    }
    await new Promise((r) => setTimeout(r, 800));
    await screenshotWindow('kit-sign-in.png');
  });
});
