// The platform commands the page uses, in the real window: window requests
// and dragging, events, the URL opener, and the permission check in front of
// all of them.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync, chmodSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pressAndDrag, startLauncher, waitForWindow, xWindowFacts } from './support/launcher.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => spawnSync('xdotool', args.map(String), { encoding: 'utf8' });

// A stand-in default browser: GIO hands https links to this desktop entry,
// which records every link it is given.
function installRecordingBrowser(home) {
  const record = join(home, 'opened.txt');
  const script = join(home, 'record-url.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${record}"\n`);
  chmodSync(script, 0o755);
  const apps = join(home, '.local/share/applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(join(apps, 'qvl-test-browser.desktop'), `[Desktop Entry]
Type=Application
Name=Recording browser
Exec=${script} %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/ftp;x-scheme-handler/file;
NoDisplay=true
`);
  const config = join(home, '.config');
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, 'mimeapps.list'), `[Default Applications]
x-scheme-handler/http=qvl-test-browser.desktop
x-scheme-handler/https=qvl-test-browser.desktop
x-scheme-handler/mailto=qvl-test-browser.desktop
x-scheme-handler/ftp=qvl-test-browser.desktop
`);
  return () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n').filter(Boolean) : []);
}

describe('platform commands', { timeout: 120_000 }, () => {
  let launcher;
  let driver;
  let openedLinks;
  const invoke = (cmd, args = {}) =>
    driver.executeAsync(`return window.__QVL__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)});`);

  before(async () => {
    const home = mkdtempSync(join(tmpdir(), 'qvl-home-'));
    openedLinks = installRecordingBrowser(home);
    launcher = await startLauncher({ home });
    driver = launcher.driver;
    await driver.waitFor('return document.readyState === "complete" && !!window.__QVL__');
  });

  after(async () => {
    await launcher?.stop();
  });

  test('platform commands pass the permission check before anything runs', async () => {
    assert.deepEqual(await invoke('plugin:shell|execute', { program: 'sh' }), {
      rejected: 'Command plugin:shell|execute not allowed by ACL',
    });
    assert.deepEqual(await invoke('plugin:window|set_fullscreen', { value: true }), {
      rejected: 'Command plugin:window|set_fullscreen not allowed by ACL',
    });
    assert.deepEqual(await invoke('plugin:nothing|at_all'), {
      rejected: 'Command plugin:nothing|at_all not allowed by ACL',
    });
    assert.deepEqual(await invoke('plugin:shell|spawn', { program: 'sh', args: [] }), {
      rejected: 'program not allowed on the configured shell scope: sh',
    });
  });

  test('events reach listeners until they unlisten', async () => {
    const result = await driver.executeAsync(`
      const seen = [];
      const id = await window.__QVL__.invoke('plugin:event|listen', { event: 'probe', target: { kind: 'Any' } });
      window.__QVL__.addListener('probe', (e) => seen.push(e.payload), id);
      await window.__QVL__.invoke('plugin:event|emit', { event: 'probe', payload: 'one' });
      // An answer comes after the events emitted before it.
      const seenAtAnswer = seen.length;
      await window.__QVL__.invoke('plugin:event|emit', { event: 'probe', payload: { n: 2 } });
      await window.__QVL__.invoke('plugin:event|unlisten', { event: 'probe', eventId: id });
      window.__QVL__.removeListener('probe', id);
      await window.__QVL__.invoke('plugin:event|emit', { event: 'probe', payload: 'three' });
      await new Promise((r) => setTimeout(r, 200));
      let bad;
      try { await window.__QVL__.invoke('plugin:event|emit', { event: 'x");alert(1);("', payload: 1 }); } catch (e) { bad = e; }
      return { seen, bad, seenAtAnswer };`);
    assert.deepEqual(result.value.seen, ['one', { n: 2 }]);
    assert.equal(result.value.seenAtAnswer, 1);
    assert.match(result.value.bad, /Event name must include only/);
  });

  test('the URL opener opens only links that pass its rule', async () => {
    assert.deepEqual(await invoke('plugin:shell|open', { path: 'https://example.org/page' }), { value: null });
    for (const path of ['https://a', 'ftp://files.example.org/', 'file:///etc/passwd', 'mailto:a', 'javascript:alert(1)']) {
      const answer = await invoke('plugin:shell|open', { path });
      assert.equal(answer.rejected, `url not allowed to be opened: ${path}`, path);
    }
    for (let i = 0; i < 50 && openedLinks().length === 0; i++) await sleep(100);
    await sleep(300);
    assert.deepEqual(openedLinks(), ['https://example.org/page']);
  });

  test('a press and drag on a drag region moves the window; a press elsewhere does not', async () => {
    // Above the page's own screens (the splash covers everything while it shows).
    await driver.waitFor(`return !document.querySelector('.splash-screen')`);
    await driver.execute(`
      const bar = document.createElement('div');
      bar.id = 'bar';
      bar.setAttribute('data-qvl-drag-region', 'true');
      bar.style.cssText = 'position:fixed;left:0;top:0;width:1200px;height:40px;z-index:2147483647';
      const button = document.createElement('button');
      button.id = 'btn';
      button.style.cssText = 'position:absolute;right:0;top:0;width:100px;height:40px';
      bar.appendChild(button);
      document.body.appendChild(bar);
      return true;`);
    const before = await xWindowFacts();
    await pressAndDrag(before.x + 300, before.y + 20, 150, 100);
    const moved = await waitForWindow((f) => f.x - before.x === 150 && f.y - before.y === 100);
    assert.deepEqual([moved.x - before.x, moved.y - before.y], [150, 100]);

    // The button inside the bar carries no attribute: pressing it drags nothing.
    const start = await xWindowFacts();
    await pressAndDrag(start.x + 1150, start.y + 20, -50, 100);
    await sleep(500);
    const still = await xWindowFacts();
    assert.deepEqual([still.x, still.y], [start.x, start.y]);
  });

  test('the folder picker opens a native dialog; choosing answers the path, cancelling answers null', async () => {
    const pick = (title) =>
      driver.executeAsync(`return window.__QVL__.invoke('plugin:dialog|open', { options: {
        directory: true, multiple: false, title: arguments[0], defaultPath: '/tmp' } });`, title);
    const findDialog = async (title) => {
      for (let i = 0; i < 100; i++) {
        const found = spawnSync('xdotool', ['search', '--name', `^${title}$`], { encoding: 'utf8' }).stdout.trim();
        if (found) return found.split('\n').pop();
        await sleep(100);
      }
      throw new Error(`no dialog titled ${title}`);
    };

    const cancelled = pick('Pick folder A');
    const first = await findDialog('Pick folder A');
    await sleep(500);
    // Real key presses (XTEST) to the focused dialog; GTK ignores sent events.
    xdotool('windowactivate', '--sync', first);
    xdotool('key', 'Escape');
    assert.deepEqual(await cancelled, { value: null });

    const chosen = pick('Pick folder B');
    const second = await findDialog('Pick folder B');
    await sleep(500);
    xdotool('windowactivate', '--sync', second);
    // Type the folder into the location bar and accept it.
    xdotool('key', 'ctrl+l');
    await sleep(300);
    xdotool('type', '/tmp/');
    await sleep(300);
    xdotool('key', 'Return');
    const answer = await chosen;
    assert.equal(answer.value, '/tmp');
  });

  test('window requests: maximize keeps the size limits, minimize hides the window', async () => {
    assert.deepEqual(await invoke('plugin:window|toggle_maximize', { label: 'main' }), { value: null });
    await sleep(500);
    const maximized = await xWindowFacts();
    assert.deepEqual([maximized.width, maximized.height], [1200, 800]);
    await invoke('plugin:window|toggle_maximize', { label: 'main' });

    assert.deepEqual(await invoke('plugin:window|minimize', { label: 'main' }), { value: null });
    let state;
    for (let i = 0; i < 30; i++) {
      state = await invoke('plugin:window|is_minimized', { label: 'main' });
      if (state.value === true) break;
      await sleep(100);
    }
    assert.deepEqual(state, { value: true });
  });
});
