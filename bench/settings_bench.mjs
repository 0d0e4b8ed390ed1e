// Settings benchmarks, run in an X display with a window manager:
//
//   node bench/settings_bench.mjs --build DIR [--only kill,typing] [--rounds N] [--delays 0,100,...] [--keystrokes N] [--filler N]
//
// kill:   how old a local-storage write must be to survive a SIGKILL of the
//         launcher's whole process tree (web view processes included): a
//         fresh value is written, the tree is killed `delay` ms later, the
//         launcher is started again on the same home and the value is looked
//         for. Delays are interleaved round by round.
// typing: keystroke-to-paint latency of the install-path field while 30
//         characters are typed with real key presses (XTEST): from just
//         before the key is sent to the animation frame that paints the new
//         text, wall clock on both sides. Against a mods folder of 5,000
//         files and, interleaved, one of three files (the floor), at a
//         fast (80 ms) and a slow (300 ms, every key a load) cadence.
//         Needs the loopback backend on port 47443 (run inside a private
//         network namespace, see bench/README.md).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const options = { build: join(root, 'build-bench'), only: null, rounds: 6, delays: [0, 100, 200, 300, 400, 500, 750, 1000], keystrokes: 30, filler: 5000 };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) {
  const name = argv[i].replace(/^--/, '');
  const value = argv[i + 1];
  if (name === 'build') options.build = resolve(value);
  else if (name === 'only') options.only = value.split(',');
  else if (name === 'delays') options.delays = value.split(',').map(Number);
  else options[name] = Number(value);
}
process.env.QVL_LAUNCHER_BIN ??= join(options.build, 'bin/quorvalen-launcher');
process.env.QVL_FIXTURE_BIN_DIR ??= join(options.build, 'fixtures');

const { installLauncherWith, startLauncher } = await import('../tests/e2e/support/launcher.mjs');
const { isAlive, killTree, pidsRunning } = await import('../tests/e2e/support/processes.mjs');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function percentile(xs, p) {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function killAll(binary, launcher) {
  const [pid] = pidsRunning(binary);
  const tree = pid ? killTree(pid) : [];
  for (let i = 0; i < 100 && tree.some(isAlive); i++) await sleep(20);
  await launcher.stop();
}

async function benchKill() {
  const install = installLauncherWith({});
  const home = mkdtempSync(join(tmpdir(), 'qvl-bench-home-'));
  const survived = Object.fromEntries(options.delays.map((d) => [d, []]));
  let launcher = await startLauncher({ home, binary: install.binary });
  await launcher.driver.waitFor('return !!window.__QVL__');
  for (let round = 0; round < options.rounds; round++) {
    // A different order each round, so no delay always follows the same one.
    const order = options.delays.map((d, i) => options.delays[(i + round) % options.delays.length]);
    for (const delay of order) {
      const mark = `${delay}-${round}-${Date.now()}`;
      await launcher.driver.execute(`localStorage.setItem('qvl_bench_kill', arguments[0]); return true;`, mark);
      await sleep(delay);
      await killAll(install.binary, launcher);
      launcher = await startLauncher({ home, binary: install.binary });
      await launcher.driver.waitFor('return !!window.__QVL__');
      const found = await launcher.driver.execute(`return localStorage.getItem('qvl_bench_kill')`);
      survived[delay].push(found === mark);
      process.stderr.write(`kill: delay ${delay} ms round ${round + 1}: ${found === mark ? 'kept' : 'lost'}\n`);
    }
  }
  await launcher.stop();
  return Object.fromEntries(
    Object.entries(survived).map(([delay, rows]) => [delay, { kept: rows.filter(Boolean).length, rounds: rows.length }]),
  );
}

async function benchTyping() {
  const { startBackend } = await import('../tests/e2e/support/backend.mjs');
  const { makeModsFolder, DEMO_BUILD, DEMO_MOD_FILES } = await import('../tests/fixtures/mods-folder.mjs');
  const backend = await startBackend();
  const home = mkdtempSync(join(tmpdir(), 'qvl-bench-home-'));
  // The same three mods in both; one folder also holds 5,000 other files.
  const folders = {
    large: join(home, 'Games/Quorvalen/'),
    floor: join(home, 'Games/Small/'),
  };
  makeModsFolder(folders.large, DEMO_BUILD, DEMO_MOD_FILES, { filler: options.filler });
  makeModsFolder(folders.floor, DEMO_BUILD, DEMO_MOD_FILES);
  const install = installLauncherWith({});
  const launcher = await startLauncher({ home, binary: install.binary, env: { QVL_EXTRA_CA_FILE: backend.certFile } });
  const { driver } = launcher;
  const xdotool = (...args) => spawnSync('xdotool', args.map(String), { encoding: 'utf8' });
  const setField = (selector, value) => driver.typeInto(selector, value);
  const PATH = '.install-path-cyber input';
  const optionalsRoute = `GET /api/v1/profiles/${DEMO_BUILD}/mods/optionals`;
  const samples = {};
  const loads = {};
  try {
    await driver.waitFor(`return !!document.querySelector('.login-page')`, { timeout: 30_000 });
    await setField('.login-form .cyber-input-group:nth-of-type(1) input', 'demo');
    await setField('.login-form .cyber-input-group:nth-of-type(2) input', 'demo123');
    await driver.execute(`document.querySelector('.login-form button[type="submit"]').click(); return true;`);
    await driver.waitFor(`return !!document.querySelector('.profile-frame')`);
    await driver.execute(`document.querySelector('.profile-frame').click(); return true;`);
    await driver.waitFor(`return !!document.querySelector('.settings-btn-high')`);
    await driver.execute(`document.querySelector('.settings-btn-high').click(); return true;`);
    await driver.waitFor(`return document.querySelectorAll('.mod-item').length > 0`);
    await driver.execute(`document.querySelectorAll('.path-icons .path-icon')[1].dispatchEvent(new MouseEvent('click', { bubbles: true })); return true;`);
    // Every input event asks for the next animation frame and notes the wall
    // clock there: the frame that paints the new text.
    await driver.execute(`
      window.__painted = [];
      document.querySelector(arguments[0]).addEventListener('input', () => {
        requestAnimationFrame(() => window.__painted.push(performance.timeOrigin + performance.now()));
      });
      return true;`, PATH);
    await sleep(1500); // the settings view's entry animation is over
    const window = xdotool('search', '--name', '^Quorvalen Launcher$').stdout.trim().split('\n').pop();
    xdotool('windowactivate', '--sync', window);

    for (let round = 0; round < options.rounds; round++) {
      for (const cadence of [80, 300]) {
        // Interleaved: the floor and the large folder take turns.
        const order = round % 2 ? ['floor', 'large'] : ['large', 'floor'];
        for (const folder of order) {
          const name = `${folder}@${cadence}ms`;
          await setField(PATH, folders[folder]);
          await driver.execute(`const i = document.querySelector(arguments[0]); i.focus();
            i.setSelectionRange(i.value.length, i.value.length); return true;`, PATH);
          await sleep(1000);
          await driver.execute('window.__painted = []; return true;');
          const before = (await backend.stats()).byRoute[optionalsRoute] ?? 0;
          // Extra separators keep the path on the same folder, so every load
          // the typing triggers lists the same files. Real key presses.
          const sent = [];
          for (let i = 0; i < options.keystrokes; i++) {
            sent.push(Date.now());
            xdotool('key', '--delay', '0', 'slash');
            await sleep(cadence);
          }
          await sleep(1500);
          const painted = await driver.execute('return window.__painted');
          const typed = (await driver.execute(`return document.querySelector(arguments[0]).value`, PATH)).length -
            folders[folder].length;
          if (painted.length !== sent.length || typed !== sent.length) {
            throw new Error(`${name}: ${painted.length} paints and ${typed} characters for ${sent.length} keys`);
          }
          (samples[name] ??= []).push(...painted.map((t, i) => t - sent[i]));
          (loads[name] ??= []).push(((await backend.stats()).byRoute[optionalsRoute] ?? 0) - before);
          process.stderr.write(`typing: ${name} round ${round + 1} done\n`);
        }
      }
    }
  } catch (error) {
    process.stderr.write(`launcher exit code ${launcher.exitCode()}\n${launcher.stderr().slice(-4000)}\n`);
    throw error;
  } finally {
    await launcher.stop();
    backend.stop();
  }
  return Object.fromEntries(Object.entries(samples).map(([name, xs]) => [name, {
    keystrokes: xs.length,
    p50Ms: Math.round(percentile(xs, 50) * 10) / 10,
    p99Ms: Math.round(percentile(xs, 99) * 10) / 10,
    maxMs: Math.round(Math.max(...xs) * 10) / 10,
    modLoadsPerRound: loads[name],
    samples: xs,
  }]));
}

const results = {};
for (const [name, bench] of [['kill', benchKill], ['typing', benchTyping]]) {
  if (options.only && !options.only.includes(name)) continue;
  results[name] = await bench();
  process.stderr.write(`${name}: ${JSON.stringify({ ...results[name], samples: undefined })}\n`);
}
const file = join(options.build, 'settings-bench-results.json');
writeFileSync(file, JSON.stringify({ date: new Date().toISOString(), cores: (await import('node:os')).cpus().length, results }, null, 2));
console.log(JSON.stringify(results, (k, v) => (k === 'samples' ? undefined : v), 2));
process.exit(0);
