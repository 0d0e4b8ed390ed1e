// Starts the real launcher (a test build) under WebKitWebDriver in the X
// display of the test run, and gives the tests a WebDriver session on its
// window. The launcher's standard output, error and exit code are kept.
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebDriver } from './webdriver.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const launcherBinary = process.env.QVL_LAUNCHER_BIN ?? join(root, 'build/bin/quorvalen-launcher');
export const artifactsDir = process.env.QVL_ARTIFACTS_DIR ?? join(root, 'tests/artifacts');

// Knobs for a machine without a GPU; the product never sets them itself.
export const displayEnv = {
  WEBKIT_DISABLE_DMABUF_RENDERER: '1',
  LIBGL_ALWAYS_SOFTWARE: '1',
  GDK_BACKEND: 'x11',
  NO_AT_BRIDGE: '1',
};

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
    server.on('error', reject);
  });
}

async function waitForDriver(baseUrl, driverProcess) {
  const deadline = Date.now() + 20_000;
  while (Date.now() < deadline) {
    if (driverProcess.exitCode !== null) throw new Error('WebKitWebDriver exited');
    try {
      const response = await fetch(baseUrl + '/status');
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

// Starts a launcher session. `home` is the user's home for this run (local
// storage and the cookie jar live below it); pass the same one to keep state
// across restarts. `closedStreams` lists standard descriptors (0, 1, 2) the
// launcher starts with closed instead of kept in files. `runUnder` is a
// command (with its arguments) that starts the launcher, such as a fixture
// program that changes the world it runs in.
export async function startLauncher({ home, env = {}, binary = launcherBinary, closedStreams = [], runUnder = [] } = {}) {
  const work = mkdtempSync(join(tmpdir(), 'qvl-e2e-'));
  const userHome = home ?? mkdtempSync(join(tmpdir(), 'qvl-home-'));
  const stdoutFile = join(work, 'stdout.txt');
  const stderrFile = join(work, 'stderr.txt');
  const exitFile = join(work, 'exit-code');
  const stdinFile = join(work, 'stdin-given');
  // WebKitWebDriver starts this wrapper as the browser; it keeps what the
  // launcher writes and how it ended, and notes which file its standard input is.
  const wrapper = join(work, 'launcher.sh');
  const redirections = [
    closedStreams.includes(0) ? '<&-' : '',
    closedStreams.includes(1) ? '>&-' : `>"${stdoutFile}"`,
    closedStreams.includes(2) ? '2>&-' : `2>"${stderrFile}"`,
  ].filter(Boolean).join(' ');
  writeFileSync(wrapper, `#!/bin/sh
readlink /proc/self/fd/0 >"${stdinFile}" 2>/dev/null
${[...runUnder, binary].map((part) => `"${part}"`).join(' ')} "$@" ${redirections}
echo $? >"${exitFile}"
`);
  chmodSync(wrapper, 0o755);

  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: {
      ...process.env,
      ...displayEnv,
      HOME: userHome,
      XDG_DATA_HOME: join(userHome, '.local/share'),
      XDG_CACHE_HOME: join(userHome, '.cache'),
      XDG_CONFIG_HOME: join(userHome, '.config'),
      QVL_AUTOMATION: '1',
      ...env,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  driverProcess.stderr.on('data', (chunk) => { driverLog += chunk; });
  const baseUrl = `http://127.0.0.1:${port}`;
  await waitForDriver(baseUrl, driverProcess);
  const driver = await WebDriver.newSession(baseUrl, {
    'webkitgtk:browserOptions': { binary: wrapper, args: [] },
  });
  await driver.command('POST', '/timeouts', { script: 30_000 });

  return {
    driver,
    home: userHome,
    stdout: () => (existsSync(stdoutFile) ? readFileSync(stdoutFile, 'utf8') : ''),
    stderr: () => (existsSync(stderrFile) ? readFileSync(stderrFile, 'utf8') : ''),
    exitCode: () => (existsSync(exitFile) ? Number(readFileSync(exitFile, 'utf8')) : null),
    // The file the launcher gets as standard input when it is left open.
    givenStdin: () => readFileSync(stdinFile, 'utf8').trim(),
    driverLog: () => driverLog,
    async waitForExit(timeout = 15_000) {
      const deadline = Date.now() + timeout;
      while (Date.now() < deadline) {
        if (existsSync(exitFile)) return Number(readFileSync(exitFile, 'utf8'));
        await new Promise((r) => setTimeout(r, 100));
      }
      return null;
    },
    async stop() {
      try {
        await driver.deleteSession();
      } catch {
        // the window may already be gone
      }
      driverProcess.kill('SIGTERM');
    },
  };
}

// The X window of the launcher, found by its title, with xwininfo/xprop facts.
export async function xWindowFacts(title = 'Quorvalen Launcher') {
  const run = (cmd, args) =>
    new Promise((resolveRun) => {
      const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });
      let out = '';
      child.stdout.on('data', (d) => { out += d; });
      child.on('close', (code) => resolveRun({ code, out }));
    });
  const search = await run('xdotool', ['search', '--name', `^${title}$`]);
  const id = search.out.trim().split('\n').filter(Boolean).pop();
  if (!id) return null;
  const info = await run('xwininfo', ['-id', id]);
  const props = await run('xprop', ['-id', id]);
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info.out)?.[1]);
  return {
    id,
    width: number('Width'),
    height: number('Height'),
    x: number('Absolute upper-left X'),
    y: number('Absolute upper-left Y'),
    depth: number('Depth'),
    props: props.out,
  };
}

// A point of the page (CSS pixels from the window's corner) on the screen,
// for a real pointer.
export async function screenPoint(x, y) {
  const win = await xWindowFacts();
  return [win.x + Math.round(x), win.y + Math.round(y)];
}

// A picture of the launcher window as the display shows it (ImageMagick's
// import), kept as a test artefact.
export async function screenshotWindow(name, title = 'Quorvalen Launcher') {
  const facts = await xWindowFacts(title);
  if (!facts) throw new Error('launcher window not found');
  mkdirSync(artifactsDir, { recursive: true });
  const file = join(artifactsDir, name);
  await new Promise((resolveShot, reject) => {
    const child = spawn('import', ['-window', facts.id, file], { stdio: 'ignore' });
    child.on('close', (code) => (code === 0 ? resolveShot() : reject(new Error(`import exited ${code}`))));
  });
  return file;
}

// The launcher window's pixels as the X display has them now (ImageMagick's
// import), whatever the web view or WebDriver say: { width, height,
// rgb(x, y) }, or null while there is no window.
export async function windowPicture(title = 'Quorvalen Launcher') {
  const facts = await xWindowFacts(title);
  if (!facts) return null;
  const bytes = await new Promise((resolveShot) => {
    const child = spawn('import', ['-window', facts.id, '-depth', '8', 'ppm:-'], { stdio: ['ignore', 'pipe', 'ignore'] });
    const chunks = [];
    child.stdout.on('data', (chunk) => chunks.push(chunk));
    child.on('close', (code) => resolveShot(code === 0 ? Buffer.concat(chunks) : null));
  });
  // Binary PPM: "P6", width, height, maximum value (255), one white space, RGB.
  const header = bytes && /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(bytes.subarray(0, 64).toString('latin1'));
  if (!header) return null;
  const [width, height] = [Number(header[1]), Number(header[2])];
  const offset = header[0].length;
  return {
    width,
    height,
    rgb: (x, y) => [...bytes.subarray(offset + (y * width + x) * 3, offset + (y * width + x) * 3 + 3)],
  };
}

// A copy of the launcher in a folder of its own, with the given programs
// beside it (name → path), as an installed launcher has its sidecars.
export function installLauncherWith(programs) {
  const folder = mkdtempSync(join(tmpdir(), 'qvl-install-'));
  const binary = join(folder, 'quorvalen-launcher');
  copyFileSync(launcherBinary, binary);
  chmodSync(binary, 0o755);
  for (const [name, source] of Object.entries(programs)) {
    copyFileSync(source, join(folder, name));
    chmodSync(join(folder, name), 0o755);
  }
  return { folder, binary };
}

export const fixtureBinDir = process.env.QVL_FIXTURE_BIN_DIR ?? join(root, 'build/fixtures');

// Presses the primary button at (x, y) on the display, moves the pointer by
// (dx, dy) in small steps and lets go, leaving time for the page to ask the
// window shell to start the move before the pointer goes anywhere.
export async function pressAndDrag(x, y, dx, dy) {
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const xdo = (...args) => spawnSync('xdotool', args.map(String));
  xdo('mousemove', x, y);
  await pause(200);
  xdo('mousedown', 1);
  await pause(1000);
  const steps = 10;
  for (let i = 1; i <= steps; i++) {
    xdo('mousemove', x + Math.round((dx * i) / steps), y + Math.round((dy * i) / steps));
    await pause(50);
  }
  await pause(300);
  xdo('mouseup', 1);
}

// Polls the window facts until `accept` holds (or the time is up) and
// returns the last facts seen.
export async function waitForWindow(accept, { timeout = 5000, title } = {}) {
  const deadline = Date.now() + timeout;
  let facts = await xWindowFacts(title);
  while (!accept(facts) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 100));
    facts = await xWindowFacts(title);
  }
  return facts;
}
