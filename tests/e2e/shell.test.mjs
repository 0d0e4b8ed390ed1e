// The real launcher in a real window: the page comes from the embedded table,
// the bridge answers the host's commands, and closing the window ends it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { screenshotWindow, startLauncher, xWindowFacts } from './support/launcher.mjs';

describe('window shell', { timeout: 120_000 }, () => {
  let launcher;
  let driver;

  before(async () => {
    launcher = await startLauncher();
    driver = launcher.driver;
    await driver.waitFor('return document.readyState === "complete" && !!window.__QVL__');
  });

  after(async () => {
    await launcher?.stop();
  });

  test('opens the page from the embedded table at the root of our origin', async () => {
    assert.equal(await driver.title(), 'Quorvalen Launcher');
    const url = new URL(await driver.url());
    assert.equal(url.protocol, 'qvl:');
    assert.equal(url.pathname, '/');
    const page = await driver.execute(`return {
      lang: document.documentElement.lang,
      root: !!document.getElementById('root'),
      scripts: [...document.scripts].map((s) => s.type),
    }`);
    assert.equal(page.lang, 'ru');
    assert.ok(page.root);
    assert.deepEqual(page.scripts, ['module']);
    await screenshotWindow('shell-window.png');
  });

  test('the window is 1200 × 800, frameless and cannot be resized', async () => {
    const facts = await xWindowFacts();
    assert.ok(facts, 'launcher window found on the display');
    assert.equal(facts.width, 1200);
    assert.equal(facts.height, 800);
    // GTK announces a frameless window to window managers through the Motif hints.
    const motif = /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)/.exec(facts.props)?.[1];
    assert.ok(motif, 'motif hints present');
    const [flags, , decorations] = motif.split(',').map((n) => Number(n.trim()));
    assert.ok(flags & 2, 'decorations flag set');
    assert.equal(decorations, 0);
    const sizeHints = /program specified minimum size: (\d+) by (\d+)[\s\S]*program specified maximum size: (\d+) by (\d+)/.exec(facts.props);
    assert.deepEqual(sizeHints?.slice(1).map(Number), [1200, 800, 1200, 800]);
    // The window icon is set (without a window manager GTK hands it over as a pixmap).
    assert.match(facts.props, /bitmap id # to use for icon|_NET_WM_ICON\(CARDINAL\)/);
  });

  test('the bridge answers the host commands and refuses unknown ones', async () => {
    const greet = await driver.executeAsync(`return window.__QVL__.invoke('greet', { name: 'Анна' });`);
    assert.deepEqual(greet, { value: 'Добро пожаловать, Анна!' });

    const ram = await driver.executeAsync(`return window.__QVL__.invoke('get_system_ram');`);
    const kib = Number(/MemTotal:\s+(\d+)/.exec(readFileSync('/proc/meminfo', 'utf8'))[1]);
    assert.deepEqual(ram, { value: Math.floor(kib / 1024) });

    const unknown = await driver.executeAsync(`return window.__QVL__.invoke('Greet', { name: 'x' });`);
    assert.deepEqual(unknown, { rejected: 'Command Greet not found' });
    const empty = await driver.executeAsync(`return window.__QVL__.invoke('', {});`);
    assert.deepEqual(empty, { rejected: 'Command  not found' });

    const badArgs = await driver.executeAsync(`return window.__QVL__.invoke('greet', {});`);
    assert.deepEqual(badArgs, {
      rejected: 'invalid args `name` for command `greet`: command greet missing required key name',
    });
  });

  test('a message without the bridge token is refused', async () => {
    const forged = await driver.executeAsync(`
      // The host answers through the reply's error text.
      const raw = await window.webkit.messageHandlers.qvl.postMessage({ token: 'guess', cmd: 'greet', args: { name: 'x' } })
        .then(() => null, (error) => error.message);
      return JSON.parse(raw);`);
    assert.deepEqual(forged, { value: { ok: false, error: 'Command greet not allowed by ACL' } });
  });

  test('messages and arguments of unexpected shapes are refused, and the launcher lives on', async () => {
    const odd = await driver.executeAsync(`
      const raw = await window.webkit.messageHandlers.qvl.postMessage({ token: 1, cmd: 5 })
        .then(() => null, (error) => error.message);
      return JSON.parse(raw);`);
    assert.equal(odd.value.ok, false);
    const badTarget = await driver.executeAsync(
      `return window.__QVL__.invoke('plugin:event|emit_to', { target: { kind: 5 }, event: 'x', payload: 1 });`,
    );
    assert.match(badTarget.rejected, /^invalid args for command plugin:event\|emit_to: /);
    const greet = await driver.executeAsync(`return window.__QVL__.invoke('greet', { name: 'ok' });`);
    assert.deepEqual(greet, { value: 'Добро пожаловать, ok!' });
  });

  test('the window stays on our origin', async () => {
    await driver.execute(`window.location.href = 'https://example.invalid/'; return true;`);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(new URL(await driver.url()).protocol, 'qvl:');
  });

  test('closing the window ends the process with code 0', async () => {
    await driver.closeWindow().catch(() => {});
    assert.equal(await launcher.waitForExit(), 0);
  });
});
