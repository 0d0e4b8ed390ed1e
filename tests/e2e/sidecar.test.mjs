// A launch from the page: the answer comes at once, then every line the
// sidecar writes reaches the page as `sidecar-log`, in order, and is echoed
// on the launcher's standard output.
import assert from 'node:assert/strict';
import { appendFileSync, existsSync, mkdtempSync, readlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { fixtureBinDir, installLauncherWith, startLauncher } from './support/launcher.mjs';
import { isAlive, pidsRunning } from './support/processes.mjs';

const here = dirname(fileURLToPath(import.meta.url));

describe('game sidecar', { timeout: 120_000 }, () => {
  let launcher;
  let install;

  before(async () => {
    install = installLauncherWith({ 'launcher-sidecar.exe': join(fixtureBinDir, 'gated_sidecar') });
    launcher = await startLauncher({ binary: install.binary });
    await launcher.driver.waitFor('return !!window.__QVL__');
  });

  after(async () => {
    await launcher?.stop();
  });

  test('launch_game answers before the sidecar writes, then relays each line in order', async () => {
    const { driver } = launcher;
    const answer = await driver.executeAsync(`
      window.sidecarLines = [];
      const id = await window.__QVL__.invoke('plugin:event|listen', { event: 'sidecar-log', target: { kind: 'Any' } });
      window.__QVL__.addListener('sidecar-log', (e) => window.sidecarLines.push(e.payload), id);
      return window.__QVL__.invoke('launch_game', {
        profile: 'Sky "1.20"', accessToken: 'tok', userName: 'Аня', userUuid: 'u-1', ram: 4096, width: 1280,
        height: 720, fullScreen: false, hwid: 'hw', optionalMods: ['a', 'b'], installPath: '' });`);
    assert.deepEqual(answer, { value: 'Sidecar started' });
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await driver.execute('return window.sidecarLines'), []);

    writeFileSync(join(install.folder, 'go'), '');
    await driver.waitFor('return window.sidecarLines.length >= 4');
    const lines = await driver.execute('return window.sidecarLines');
    assert.deepEqual(lines, [
      '{"command":"LAUNCH","profile":"Sky \\"1.20\\"","access_token":"tok","user_name":"Аня","user_uuid":"u-1","ram":4096,"width":1280,"height":720,"full_screen":false,"hwid":"hw","optional_mods":["a","b"],"install_path":""}\n',
      '{"Status":"INITIALIZING","Message":"Подготовка","Progress":0}\r\n',
      'bad byte \uFFFD( here\n',
      '{"Status":"FINISHED","Message":"done","Progress":100}',
    ]);

    // Each echo is the prefix, the line with its own terminator, and one more line feed.
    for (let i = 0; i < 50 && !launcher.stdout().includes('Progress":100}\n'); i++) {
      await new Promise((r) => setTimeout(r, 100));
    }
    const stdout = launcher.stdout();
    assert.ok(stdout.includes('Sidecar: {"Status":"INITIALIZING","Message":"Подготовка","Progress":0}\r\n\n'), stdout);
    assert.ok(stdout.includes('Sidecar: bad byte \uFFFD( here\n\n'), stdout);
    assert.ok(stdout.endsWith('Sidecar: {"Status":"FINISHED","Message":"done","Progress":100}\n'), stdout);
  });
});

describe('arguments from the page', { timeout: 120_000 }, () => {
  test('a lone UTF-16 surrogate is read as U+FFFD and the command still runs', async () => {
    const launcher = await startLauncher();
    try {
      await launcher.driver.waitFor('return !!window.__QVL__');
      const answer = await launcher.driver.executeAsync(
        `return window.__QVL__.invoke('greet', { name: 'a\\ud800b\\udc00' });`);
      assert.deepEqual(answer, { value: 'Добро пожаловать, a\uFFFDb\uFFFD!' });
    } finally {
      await launcher.stop();
    }
  });
});

describe('update sidecar', { timeout: 120_000 }, () => {
  test('every download progress line reaches the page before the answer', async () => {
    const install = installLauncherWith({ 'jzq-launcher-sidecar.exe': join(fixtureBinDir, 'scripted_sidecar') });
    const launcher = await startLauncher({ binary: install.binary });
    try {
      const { driver } = launcher;
      await driver.waitFor('return !!window.__QVL__');
      const result = await driver.executeAsync(`
        const seen = [];
        const id = await window.__QVL__.invoke('plugin:event|listen', { event: 'sidecar-update-progress', target: { kind: 'Any' } });
        window.__QVL__.addListener('sidecar-update-progress', (e) => seen.push(e.payload), id);
        const answer = await window.__QVL__.invoke('download_launcher_update', {
          installPath: '', launcherVersion: '25.3.3', updateGuid: 'scenario-download' });
        return { answer, seenAtAnswer: seen.slice() };`);
      const { answer, seenAtAnswer } = result.value;
      assert.equal(answer, '"DOWNLOADED" without a status key\n');
      assert.equal(seenAtAnswer.length, 7);
      assert.match(seenAtAnswer[0], /"command":"DOWNLOAD_UPDATE"/);
      assert.equal(seenAtAnswer.at(-1), answer);
      assert.match(launcher.stdout(), /Sidecar \(download_update\): \{"Status":"PROGRESS","Message":"downloading","Progress":100\}\n\n/);
    } finally {
      await launcher.stop();
    }
  });
});

// A line larger than the whole event backlog is delivered alone: whole, in
// order, with the sidecar free to finish and a download still answered.
describe('scripted sidecars: lines larger than the event bound, abnormal ends', { timeout: 180_000 }, () => {
  let launcher;
  let marks;

  before(async () => {
    const install = installLauncherWith({
      'launcher-sidecar.exe': join(fixtureBinDir, 'scripted_sidecar'),
      'jzq-launcher-sidecar.exe': join(fixtureBinDir, 'scripted_sidecar'),
    });
    marks = mkdtempSync(join(tmpdir(), 'qvl-huge-'));
    launcher = await startLauncher({ binary: install.binary });
    await launcher.driver.waitFor('return !!window.__QVL__');
    await launcher.driver.executeAsync(`
      window.huge = { log: [], progress: [] };
      for (const [event, list] of [['sidecar-log', 'log'], ['sidecar-update-progress', 'progress']]) {
        const id = await window.__QVL__.invoke('plugin:event|listen', { event, target: { kind: 'Any' } });
        window.__QVL__.addListener(event, (e) => window.huge[list].push(e.payload), id);
      }`);
  });

  after(async () => {
    await launcher?.stop();
  });

  const finished = '{"Status":"FINISHED","Message":"after","Progress":100}\n';
  const downloaded = '{"Status":"DOWNLOADED","Message":"after","Progress":100}\n';
  const cases = [
    { name: '9 MiB of x through launch_game', scenario: 'huge-x', fill: 'x', size: 9437184, last: finished },
    { name: '1.5625 MiB of 0x01 (six-fold once escaped)', scenario: 'huge-ctl', fill: '\u0001', size: 1638400,
      last: finished },
    { name: '40 MiB of characters of two to four bytes, handed over in pieces', scenario: 'huge-mixed',
      fill: '€ж𝄞', size: 4660338, last: finished },
    { name: '9 MiB of x before DOWNLOADED', scenario: 'huge-download', fill: 'x', size: 9437184, last: downloaded,
      download: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const { driver } = launcher;
      const mark = join(marks, c.scenario);
      const tag = `scenario-${c.scenario}:${mark}`;
      const list = c.download ? 'progress' : 'log';
      const answer = await driver.executeAsync(`
        window.huge.${list} = [];
        return window.__QVL__.invoke(${JSON.stringify(c.download ? 'download_launcher_update' : 'launch_game')},
          ${c.download
            ? `{ installPath: '', launcherVersion: '1', updateGuid: ${JSON.stringify(tag)} }`
            : `{ profile: ${JSON.stringify(tag)}, accessToken: 't', userName: 'n', userUuid: 'u', ram: 1, width: 1,
                height: 1, fullScreen: false, hwid: 'h', optionalMods: [], installPath: '' }`});`);
      assert.deepEqual(answer, { value: c.download ? c.last : 'Sidecar started' });
      await driver.waitFor(`return window.huge.${list}.length >= 2`, { timeout: 60_000 });
      // Compared inside the page; only the verdict crosses WebDriver.
      const seen = await driver.execute(`
        const lines = window.huge.${list};
        const expected = ${JSON.stringify(c.fill)}.repeat(${c.size}) + '\\n';
        return { count: lines.length, firstWhole: lines[0] === expected, firstLength: lines[0].length, last: lines[1] };`);
      assert.deepEqual(seen, { count: 2, firstWhole: true, firstLength: c.fill.length * c.size + 1, last: c.last });
      // The sidecar got every byte out and ended.
      for (let i = 0; i < 100 && !existsSync(mark); i++) await new Promise((r) => setTimeout(r, 100));
      assert.ok(existsSync(mark), 'the sidecar finished its writes');
    });
  }

  test('a launch sidecar killed before its final status is followed by one ERROR line of the host', async () => {
    const { driver } = launcher;
    const answer = await driver.executeAsync(`
      window.huge.log = [];
      return window.__QVL__.invoke('launch_game', { profile: 'scenario-killed', accessToken: 't', userName: 'n',
        userUuid: 'u', ram: 1, width: 1, height: 1, fullScreen: false, hwid: 'h', optionalMods: [], installPath: '' });`);
    assert.deepEqual(answer, { value: 'Sidecar started' });
    await driver.waitFor('return window.huge.log.length >= 2');
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await driver.execute('return window.huge.log'), [
      '{"Status":"PROGRESS","Message":"m","Progress":5}\n',
      '{"Status":"ERROR","Message":"Игра завершилась по сигналу 9"}\n',
    ]);
  });
});

// Started with standard descriptors closed, the launcher must not let the
// files it opens itself (the X connection, GLib's wake-up descriptor) take
// their places, or the sidecar echo meant for standard output lands in them.
describe('a launcher started with standard streams closed', { timeout: 240_000 }, () => {
  const starts = [
    { name: 'standard output closed (>&-)', closed: [1] },
    { name: 'all three closed (<&- >&- 2>&-)', closed: [0, 1, 2] },
  ];
  for (const start of starts) {
    test(`${start.name}: it lives, relays every line and answers afterwards`, async () => {
      const install = installLauncherWith({ 'launcher-sidecar.exe': join(here, 'support/scripted-sidecar.cjs') });
      const launcher = await startLauncher({ binary: install.binary, closedStreams: start.closed });
      try {
        const { driver } = launcher;
        await driver.waitFor('return !!window.__QVL__');
        const [pid] = pidsRunning(install.binary);
        assert.ok(pid, 'the launcher runs');
        const answer = await driver.executeAsync(`
          window.sidecarLines = [];
          const id = await window.__QVL__.invoke('plugin:event|listen', { event: 'sidecar-log', target: { kind: 'Any' } });
          window.__QVL__.addListener('sidecar-log', (e) => window.sidecarLines.push(e.payload), id);
          return window.__QVL__.invoke('launch_game', { profile: 'p', accessToken: 't', userName: 'n', userUuid: 'u',
            ram: 1, width: 1, height: 1, fullScreen: false, hwid: 'h', optionalMods: [], installPath: '' });`);
        assert.deepEqual(answer, { value: 'Sidecar started' });
        // The sidecar's commands file is read only once it has its request.
        for (let i = 0; i < 100 && !existsSync(join(install.folder, 'requests.jsonl')); i++) {
          await new Promise((r) => setTimeout(r, 50));
        }
        appendFileSync(join(install.folder, 'commands.txt'), 'FLOOD 20\n');
        const expected = Array.from({ length: 20 }, (_, i) =>
          `{"Status":"PROGRESS","Message":"flood","Progress":${(((i + 1) * 100) / 20).toFixed(3)}}\n`);
        await driver.waitFor('return window.sidecarLines.length >= 20', { timeout: 20_000 });
        await new Promise((r) => setTimeout(r, 300));
        assert.deepEqual(await driver.execute('return window.sidecarLines'), expected);

        const greet = await driver.executeAsync(`return window.__QVL__.invoke('greet', { name: 'x' });`);
        assert.deepEqual(greet, { value: 'Добро пожаловать, x!' });
        assert.ok(isAlive(pid), 'the launcher lives');
        assert.equal(launcher.exitCode(), null);

        // A closed descriptor now holds /dev/null; an open one is what the launcher was given.
        const target = (owner, fd) => readlinkSync(`/proc/${owner}/fd/${fd}`);
        const given = [launcher.givenStdin(), /\/stdout\.txt$/, /\/stderr\.txt$/];
        for (const fd of [0, 1, 2]) {
          if (start.closed.includes(fd)) assert.equal(target(pid, fd), '/dev/null', `descriptor ${fd}`);
          else if (fd === 0) assert.equal(target(pid, fd), given[fd], 'descriptor 0');
          else assert.match(target(pid, fd), given[fd], `descriptor ${fd}`);
        }
      } finally {
        await launcher.stop();
      }
    });
  }
});
