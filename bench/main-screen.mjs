// Benchmarks of the main screen against the loopback backend, with a test
// build of the launcher (bench/run.sh builds one; --build names its folder):
//
//   idle     CPU of the launcher's process tree while the main screen rests
//            (overview, detail, settings view, another window active,
//            minimised), in rounds
//            interleaved with the bare window on a static page;
//   flood    100,000 status lines during a launch: the page's longest stall
//            while they arrive, the time from the last line written to its
//            progress shown, the web process's memory before and after;
//   refresh  200 refresh ticks at a shortened interval: local object
//            addresses in use and the web process's memory along the way.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" tests/e2e/with-window-manager.sh \
//     node bench/main-screen.mjs --build DIR [--only idle,flood,refresh] [--rounds N] [--lines N] [--ticks N]
//     [--refresh-ms N]
import { spawn } from 'node:child_process';
import { appendFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const options = { build: join(root, 'build-bench'), only: 'idle,flood,refresh', rounds: 3, lines: 100_000, ticks: 200,
  'refresh-ms': 0 };
for (let i = 2; i < process.argv.length; i += 2) {
  const [name, value] = [process.argv[i].replace(/^--/, ''), process.argv[i + 1]];
  if (!(name in options) || value === undefined) throw new Error(`unknown option ${process.argv[i]}`);
  options[name] = name === 'build' ? resolve(value) : name === 'only' ? value : Number(value);
}
process.env.QVL_LAUNCHER_BIN = join(options.build, 'bin/quorvalen-launcher');
const { displayEnv, installLauncherWith, startLauncher } = await import('../tests/e2e/support/launcher.mjs');
const { startBackend } = await import('../tests/e2e/support/backend.mjs');
const { memory, pidOfExecutable, processTree, treeCpu } = await import('./support/proc.mjs');
const benchBin = join(options.build, 'bench-bin');
const sidecarScript = join(root, 'tests/e2e/support/scripted-sidecar.cjs');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const round = (x, digits = 1) => Math.round(x * 10 ** digits) / 10 ** digits;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];

// --- /proc ---------------------------------------------------------------------

// CPU seconds of the process tree, helpers included, sidecars left out.
const treeCpuOfLauncher = (pid) => treeCpu(pid, (p) => p.name === 'node' || p.name === 'launcher-sidec');
async function cpuPercent(pid, seconds) {
  const before = treeCpuOfLauncher(pid);
  await sleep(seconds * 1000);
  return round(((treeCpuOfLauncher(pid) - before) / seconds) * 100, 2);
}
const rssKiB = (pid) => memory(pid)?.rss ?? NaN;
const webProcess = (pid) => processTree(pid).find((p) => p.name.startsWith('WebKitWebProces'))?.pid;

// --- a signed-in launcher -------------------------------------------------------

async function mainScreenSession(backend, env = {}) {
  const install = installLauncherWith({ 'launcher-sidecar.exe': sidecarScript });
  const launcher = await startLauncher({ binary: install.binary, env: { QVL_EXTRA_CA_FILE: backend.certFile, ...env } });
  const { driver } = launcher;
  let pid = null;
  for (let i = 0; i < 100 && !pid; i++) {
    pid = pidOfExecutable(install.binary);
    if (!pid) await sleep(100);
  }
  if (!pid) throw new Error('launcher process not found');
  await driver.waitFor(`return !!document.querySelector('.login-form')`, { timeout: 30_000 });
  return {
    launcher, driver, install, pid,
    sidecar: (...commands) => appendFileSync(join(install.folder, 'commands.txt'), commands.join('\n') + '\n'),
    async signIn() {
      await driver.typeInto('.login-form input', 'demo', 0);
      await driver.typeInto('.login-form input', 'demo123', 1);
      await driver.execute(`document.querySelector('.login-form button[type="submit"]').click(); return true;`);
      await driver.waitFor(`return document.querySelectorAll('.profile-frame').length === 4`, { timeout: 30_000 });
    },
    async close() {
      appendFileSync(join(install.folder, 'commands.txt'), 'EXIT 0\n');
      await launcher.stop();
      rmSync(install.folder, { recursive: true, force: true });
      rmSync(launcher.home, { recursive: true, force: true });
    },
  };
}

function bareWindow() {
  const home = mkdtempSync(join(tmpdir(), 'qvl-bench-home-'));
  const child = spawn(join(benchBin, 'bare_webview'), [], {
    env: { ...process.env, ...displayEnv, HOME: home, XDG_DATA_HOME: join(home, 'd'), XDG_CACHE_HOME: join(home, 'c') },
    stdio: 'ignore',
  });
  return { child, stop: () => { child.kill('SIGTERM'); rmSync(home, { recursive: true, force: true }); } };
}

// --- idle ----------------------------------------------------------------------

const IDLE_SECONDS = 20;

async function benchIdle(backend) {
  const figures = { overview: [], detail: [], settings: [], inactive: [], minimised: [], bare_static_page: [] };
  for (let roundNo = 0; roundNo < options.rounds; roundNo++) {
    const bare = bareWindow();
    try {
      await sleep(4000);
      figures.bare_static_page.push(await cpuPercent(bare.child.pid, IDLE_SECONDS));
    } finally {
      bare.stop();
    }
    // --refresh-ms N: the idle screen refreshes every N ms instead of 30 s
    // (a long interval shows what the refreshes themselves cost).
    const refresh = options['refresh-ms'] ? { QVL_REFRESH_INTERVAL_MS: String(options['refresh-ms']) } : {};
    const session = await mainScreenSession(backend, refresh);
    try {
      await session.signIn();
      await sleep(3000);
      figures.overview.push(await cpuPercent(session.pid, IDLE_SECONDS));
      await session.driver.execute(`document.querySelector('.profile-frame').click(); return true;`);
      await sleep(2000);
      figures.detail.push(await cpuPercent(session.pid, IDLE_SECONDS));
      await session.driver.execute(`document.querySelector('.settings-btn-high').click(); return true;`);
      await session.driver.waitFor(`return !!document.querySelector('.settings-view.active')`);
      await sleep(2000);
      figures.settings.push(await cpuPercent(session.pid, IDLE_SECONDS));
      await session.driver.execute(`[...document.querySelectorAll('.settings-view button')].find((b) => b.textContent.trim() === 'Назад').click(); return true;`);
      await session.driver.waitFor(`return !document.querySelector('.settings-view')`);
      // Another window takes the focus (the bare window, not measured here).
      const other = bareWindow();
      try {
        await sleep(3000);
        figures.inactive.push(await cpuPercent(session.pid, IDLE_SECONDS));
      } finally {
        other.stop();
      }
      await session.driver.executeAsync(`return window.__QVL__.invoke('plugin:window|minimize', { label: 'main' });`);
      await sleep(2000);
      figures.minimised.push(await cpuPercent(session.pid, IDLE_SECONDS));
    } finally {
      await session.close();
    }
  }
  const summary = Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, { median: median(v), rounds: v }]));
  return { seconds: IDLE_SECONDS, percent_of_one_core: summary };
}

// --- flood ---------------------------------------------------------------------

async function benchFlood(backend) {
  const session = await mainScreenSession(backend);
  try {
    await session.signIn();
    const { driver } = session;
    await driver.execute(`document.querySelector('.profile-frame').click(); return true;`);
    await driver.waitFor(`return document.querySelector('.play-btn.profile-custom-btn')?.disabled === false`);
    await driver.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'ИГРАТЬ').click(); return true;`);
    await driver.waitFor(`return !!document.querySelector('.notification-percentage')`);
    await sleep(3000);
    const web = webProcess(session.pid);
    const rssBefore = rssKiB(web);
    // The page notes its longest stall (gap between 10 ms ticks) and when 100 % shows.
    await driver.execute(`
      window.__bench = { worst: 0, shown: 0 };
      let last = performance.now();
      window.__bench.timer = setInterval(() => {
        const now = performance.now();
        window.__bench.worst = Math.max(window.__bench.worst, now - last - 10);
        last = now;
      }, 10);
      const watch = () => {
        if (document.querySelector('.notification-percentage')?.textContent === '100%' && !window.__bench.shown) {
          window.__bench.shown = Date.now();
        }
      };
      new MutationObserver(watch).observe(document.body, { subtree: true, childList: true, characterData: true });
      return true;`);
    const stampFile = join(session.install.folder, 'flood-written');
    const startedAt = Date.now();
    session.sidecar(`FLOOD ${options.lines}`, 'STAMP flood-written');
    let shown = 0;
    for (let i = 0; i < 600 && !shown; i++) {
      await sleep(100);
      shown = await driver.execute(`return window.__bench.shown`);
    }
    const bench = await driver.execute(`clearInterval(window.__bench.timer); return window.__bench;`);
    const written = existsSync(stampFile) ? Number(readFileSync(stampFile, 'utf8')) : NaN;
    await sleep(5000);
    const rss5 = rssKiB(web);
    await sleep(15000);
    const rss20 = rssKiB(web);
    return {
      lines: options.lines,
      longest_stall_ms: round(bench.worst),
      ms_flood_start_to_last_line_written: written - startedAt,
      ms_last_line_written_to_100_percent_shown: shown ? shown - written : null,
      web_process_rss_kib: { before: rssBefore, after_5s: rss5, after_20s: rss20 },
    };
  } finally {
    await session.close();
  }
}

// --- refresh -------------------------------------------------------------------

const TICK_MS = 100;

async function benchRefresh(backend) {
  const session = await mainScreenSession(backend, { QVL_REFRESH_INTERVAL_MS: String(TICK_MS) });
  try {
    const { driver } = session;
    // Counts the page's local object addresses (created and not yet released).
    await driver.execute(`
      const create = URL.createObjectURL.bind(URL);
      const revoke = URL.revokeObjectURL.bind(URL);
      window.__live = new Set();
      window.__made = 0;
      URL.createObjectURL = (blob) => { const url = create(blob); window.__made++; window.__live.add(url); return url; };
      URL.revokeObjectURL = (url) => { window.__live.delete(url); revoke(url); };
      return true;`);
    await session.signIn();
    const before = (await backend.stats()).byRoute['GET /api/v1/profiles'] ?? 0;
    const web = webProcess(session.pid);
    const samples = [];
    let ticks = 0;
    while (ticks < options.ticks) {
      await sleep(1000);
      ticks = ((await backend.stats()).byRoute['GET /api/v1/profiles'] ?? 0) - before;
      samples.push({ ticks, live_addresses: await driver.execute('return window.__live.size'), web_rss_kib: rssKiB(web) });
    }
    const routes = (await backend.stats()).byRoute;
    const textureRequests = Object.entries(routes).filter(([route]) => route.includes('/texture/'))
      .reduce((sum, [, n]) => sum + n, 0);
    return {
      ticks,
      texture_requests: textureRequests,
      addresses_made: await driver.execute('return window.__made'),
      interval_ms: TICK_MS,
      live_addresses_max: Math.max(...samples.map((s) => s.live_addresses)),
      live_addresses_at_end: samples.at(-1).live_addresses,
      web_rss_kib_first: samples[0].web_rss_kib,
      web_rss_kib_last: samples.at(-1).web_rss_kib,
      samples,
    };
  } finally {
    await session.close();
  }
}

// --- main ----------------------------------------------------------------------

const backend = await startBackend();
const results = { cores: (await import('node:os')).cpus().length, load_average_at_start: (await import('node:os')).loadavg() };
try {
  for (const [name, fn] of Object.entries({ idle: benchIdle, flood: benchFlood, refresh: benchRefresh })) {
    if (!options.only.split(',').includes(name)) continue;
    process.stderr.write(`bench: ${name}...\n`);
    try {
      results[name] = await fn(backend);
    } catch (error) {
      results[name] = { error: String(error?.stack ?? error) };
    }
  }
} finally {
  backend.stop();
}
console.log(JSON.stringify(results, null, 2));
