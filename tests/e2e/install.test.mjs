// The install as players and packagers run it, from the build the test
// command made: the menu entry it writes must start the launcher that the
// same install put in place, wherever the prefix was given.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { accessSync, constants, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, describe, test } from 'node:test';
import { displayEnv, launcherBinary, screenshotWindow, windowPicture } from './support/launcher.mjs';
import { isAlive, killTree, pidsRunning } from './support/processes.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const buildDir = resolve(dirname(launcherBinary), '..');
const { identifier } = JSON.parse(readFileSync(join(root, 'config/build_settings.json'), 'utf8'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function run(command, args, env = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', env: { ...process.env, ...env } });
  assert.equal(result.status, 0, `${command} ${args.join(' ')}:\n${result.stdout}${result.stderr}`);
}

// Asks `probe` until it answers something truthy or the deadline passes.
async function until(probe, deadline) {
  for (;;) {
    const answer = await probe();
    if (answer || Date.now() > deadline) return answer;
    await sleep(100);
  }
}

// The keys of the entry's [Desktop Entry] group, string escapes undone.
function readEntry(file) {
  const keys = {};
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const match = /^([A-Za-z0-9-]+)=(.*)$/.exec(line);
    if (match) {
      keys[match[1]] = match[2].replace(/\\(.)/g, (_, c) => ({ s: ' ', n: '\n', t: '\t', r: '\r' })[c] ?? c);
    }
  }
  return keys;
}

// The program Exec starts: its first argument, unquoted, '%%' made '%'.
function execProgram(exec) {
  const quoted = /^"((?:[^"\\]|\\.)*)"/.exec(exec);
  const program = quoted ? quoted[1].replace(/\\(.)/g, '$1') : exec.split(' ')[0];
  return program.replaceAll('%%', '%');
}

describe('install', { timeout: 120_000 }, () => {
  const work = mkdtempSync(join(tmpdir(), 'qvl-install-'));
  const originalPrefix = /^CMAKE_INSTALL_PREFIX:PATH=(.*)$/m.exec(readFileSync(join(buildDir, 'CMakeCache.txt'), 'utf8'))[1];
  after(() => {
    rmSync(work, { recursive: true, force: true });
  });

  // Each way of installing: where the files land (staging folder included)
  // and the prefix the installed entry must name.
  const ways = [
    {
      name: 'the prefix given at configure time',
      prefix: join(work, 'configured'),
      install(prefix) {
        run('cmake', ['-S', root, '-B', buildDir, `-DCMAKE_INSTALL_PREFIX=${prefix}`]);
        try {
          run('cmake', ['--install', buildDir]);
        } finally {
          // The build's own prefix comes back at once.
          run('cmake', ['-S', root, '-B', buildDir, `-DCMAKE_INSTALL_PREFIX=${originalPrefix}`]);
        }
        return prefix;
      },
    },
    {
      // A player's install without root; the space needs quoting in Exec.
      name: 'a prefix given at install time',
      prefix: join(work, 'player home/.local'),
      install(prefix) {
        run('cmake', ['--install', buildDir, '--prefix', prefix]);
        return prefix;
      },
    },
    {
      name: 'a packager staging with DESTDIR',
      prefix: '/opt/qvlauncher',
      install(prefix) {
        const stage = join(work, 'stage');
        run('cmake', ['--install', buildDir, '--prefix', prefix], { DESTDIR: stage });
        return stage + prefix;
      },
    },
  ];

  for (const way of ways) {
    test(`${way.name}: the entry names the executable and the icon this install put in place`, () => {
      const landed = way.install(way.prefix);
      const entryFile = join(landed, 'share/applications', `${identifier}.desktop`);
      run('desktop-file-validate', [entryFile]);
      const entry = readEntry(entryFile);
      assert.ok(!readFileSync(entryFile, 'utf8').includes(work + '/stage'), 'the staging folder shows in the entry');

      const executable = join(way.prefix, 'bin/quorvalen-launcher');
      assert.equal(execProgram(entry.Exec), executable);
      const installed = landed + executable.slice(way.prefix.length);
      accessSync(installed, constants.X_OK);
      assert.ok(readFileSync(installed).equals(readFileSync(launcherBinary)), 'the installed executable is not the build\'s');

      assert.equal(entry.Icon, join(way.prefix, 'share/pixmaps', `${identifier}.png`));
      assert.ok(existsSync(landed + entry.Icon.slice(way.prefix.length)), 'the icon is not where the entry says');
      assert.equal(entry.Name, 'QVLauncher');
      assert.equal(entry.StartupWMClass, 'quorvalen-launcher');
    });
  }

  test('a desktop starts the launcher from the entry installed with an install-time prefix', async () => {
    const way = ways[1];
    const executable = join(way.prefix, 'bin/quorvalen-launcher');
    if (!existsSync(executable)) way.install(way.prefix);
    const home = join(work, 'player home');
    mkdirSync(home, { recursive: true });
    // As a menu does: a PATH without the prefix's bin folder, a fresh home.
    const gio = spawn('gio', ['launch', join(way.prefix, 'share/applications', `${identifier}.desktop`)], {
      env: { DISPLAY: process.env.DISPLAY, XAUTHORITY: process.env.XAUTHORITY ?? '', HOME: home, PATH: '/usr/bin:/bin', ...displayEnv },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let gioErrors = '';
    gio.stderr.on('data', (chunk) => (gioErrors += chunk));
    // 'exit', not 'close': the launcher inherits gio's standard error and keeps it open.
    const gioExit = new Promise((r) => gio.on('exit', r));

    const deadline = Date.now() + 20_000;
    const pid = await until(() => pidsRunning(executable)[0], deadline);
    try {
      assert.equal(await gioExit, 0, gioErrors);
      assert.ok(pid, 'the installed launcher did not start');
      // Running with its window up, not just started...
      const search = ['search', '--all', '--pid', String(pid), '--name', '^Quorvalen Launcher$'];
      const window = await until(() => spawnSync('xdotool', search, { encoding: 'utf8' }).stdout.trim(), deadline);
      assert.ok(window, 'the installed launcher shows no window');
      // ...and its page painted: more than one colour on the screen.
      const painted = await until(async () => {
        const picture = await windowPicture();
        const colours = new Set();
        for (let y = 0; picture && y < picture.height; y += 40) {
          for (let x = 0; x < picture.width; x += 40) colours.add(picture.rgb(x, y).join());
        }
        return colours.size > 1;
      }, deadline);
      assert.ok(painted, 'the installed launcher\'s window stays blank');
      assert.ok(isAlive(pid));
      await screenshotWindow('install-menu-entry-started.png');
    } finally {
      for (const started of pidsRunning(executable)) killTree(started);
      gio.stderr.destroy();
    }
  });
});
