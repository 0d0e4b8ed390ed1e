// Runs every benchmark against a build made by bench/run.sh and prints a
// summary; the figures are also written as JSON beside the build. Needs an X
// display with a window manager (run.sh provides one under Xvfb).
//
//   node bench/run.mjs --build DIR [--runs N] [--lines N] [--relay-rounds N] [--calls N] [--idle-rounds N]
//                      [--long-line-mib N] [--long-line-shape x|nested|string] [--only a,b,...]
//
// Sections: start (cold start and memory), assets, sidecars, relay, longline, bridge, idle.
import { spawn } from 'node:child_process';
import { mkdtempSync, readlinkSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const options = { build: join(root, 'build-bench'), runs: 10, lines: 1_000_000, calls: 2000, 'idle-rounds': 3,
  'relay-rounds': 3, 'long-line-mib': 64, 'long-line-shape': 'x', only: null };
for (let i = 2; i < process.argv.length; i += 2) {
  const [name, value] = [process.argv[i].replace(/^--/, ''), process.argv[i + 1]];
  if (!(name in options) || value === undefined) throw new Error(`unknown option ${process.argv[i]}`);
  options[name] = name === 'build' ? resolve(value) : name === 'only' ? value.split(',')
    : name === 'long-line-shape' ? value : Number(value);
}
const benchBin = join(options.build, 'bench-bin');
const launcherBin = join(options.build, 'bin/quorvalen-launcher');
// The harness reads the launcher's path when it is loaded.
process.env.QVL_LAUNCHER_BIN = launcherBin;
const { displayEnv, installLauncherWith, startLauncher } = await import('../tests/e2e/support/launcher.mjs');
const { descendants, memory, pidOfExecutable, procStat } = await import('./support/proc.mjs');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => percentile(xs, 50);
function percentile(xs, p) {
  const sorted = [...xs].sort((a, b) => a - b);
  const rank = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[rank];
}
const round = (x, digits = 2) => (x === undefined || x === null || Number.isNaN(x) ? x : Number(x.toFixed(digits)));
const mib = (kib) => round(kib / 1024, 1);

// Runs a program to its end (killed after `timeout` ms) and keeps its output.
function run(cmd, args, { env = process.env, timeout = 120_000 } = {}) {
  return new Promise((resolveRun, reject) => {
    const child = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolveRun({ code, signal, stdout, stderr });
    });
  });
}

// "key value" lines into an object, numbers as numbers.
function keyValues(text) {
  const out = {};
  for (const line of text.split('\n')) {
    const m = /^([a-z_]+) (\S+)$/.exec(line.trim());
    if (m) out[m[1]] = Number.isNaN(Number(m[2])) ? m[2] : Number(m[2]);
  }
  return out;
}

function freshHome() {
  const home = mkdtempSync(join(tmpdir(), 'qvl-bench-home-'));
  return {
    home,
    env: {
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_CONFIG_HOME: join(home, '.config'),
    },
  };
}

// --- /proc -------------------------------------------------------------------

// The launcher and its web view's helpers, each with its memory.
function memoryTree(pid) {
  const ui = memory(pid);
  const children = descendants(pid).map((p) => ({ name: p.name, ...memory(p.pid) })).filter((c) => c.rss >= 0);
  return { ui, children };
}

// CPU seconds used so far by the launcher and by each of its helpers, by name.
function cpuTree(pid) {
  const out = { ui: procStat(pid)?.cpu ?? NaN };
  for (const p of descendants(pid)) out[p.name] = (out[p.name] ?? 0) + p.cpu;
  return out;
}

async function launcherSession(programs, env = {}) {
  const install = installLauncherWith(programs);
  const launcher = await startLauncher({ binary: install.binary, env });
  const { driver } = launcher;
  await driver.waitFor('return !!window.__QVL__ && document.readyState === "complete"');
  await sleep(1500);  // the first screen settles
  let pid = null;
  for (let i = 0; i < 50 && !pid; i++) {
    pid = pidOfExecutable(install.binary);
    if (!pid) await sleep(100);
  }
  if (!pid) throw new Error('launcher process not found');
  // The harness's own folder (wrapper script, kept output) goes too on close.
  const harnessFolder = dirname(readlinkSync(`/proc/${pid}/fd/1`));
  return {
    launcher,
    driver,
    install,
    pid,
    async close() {
      await launcher.stop();
      rmSync(install.folder, { recursive: true, force: true });
      rmSync(launcher.home, { recursive: true, force: true });
      if (/qvl-e2e-/.test(harnessFolder)) rmSync(harnessFolder, { recursive: true, force: true });
    },
  };
}

// --- benchmarks ----------------------------------------------------------------

async function probe(program, extra = []) {
  const { home, env } = freshHome();
  try {
    const result = await run(join(benchBin, 'first_paint_probe'), [...extra, '--', program], {
      env: { ...process.env, ...displayEnv, ...env },
      timeout: 90_000,
    });
    if (result.code !== 0) throw new Error(`probe of ${program} failed: ${result.stderr.trim()}`);
    return { ...keyValues(result.stdout), text: result.stdout };
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

async function benchStart() {
  const programs = { bare: join(benchBin, 'bare_webview'), launcher: launcherBin };
  const paint = { bare: [], launcher: [] };
  const mapped = { bare: [], launcher: [] };
  for (let i = 0; i < options.runs; i++) {
    // Alternate which goes first, so neither always follows the other.
    for (const name of i % 2 ? ['launcher', 'bare'] : ['bare', 'launcher']) {
      const r = await probe(programs[name]);
      paint[name].push(r.first_paint_ms);
      mapped[name].push(r.window_mapped_ms);
    }
  }
  // 6 s after the first paint the launcher shows the sign-in screen (the
  // splash lasts at most a few seconds without a backend) with its background.
  const memoryOf = async (name) => {
    const r = await probe(programs[name], ['--settle-ms', '6000', '--memory']);
    const children = r.text.split('\n').filter((l) => l.startsWith('child ')).map((l) => l.slice(6));
    // The peak of the largest process (the web process, for both).
    const largest = Math.max(r.ui_vmhwm_kib, ...children.map((c) => Number(/vmhwm_kib=(\d+)/.exec(c)?.[1] ?? 0)));
    return { ui_vmhwm_kib: r.ui_vmhwm_kib, ui_vmrss_kib: r.ui_vmrss_kib, ui_pss_kib: r.ui_pss_kib,
      children_vmrss_kib: r.children_vmrss_kib, children_pss_kib: r.children_pss_kib, largest_vmhwm_kib: largest, children };
  };
  const stats = (xs) => ({ median: round(median(xs), 1), min: round(Math.min(...xs), 1), max: round(Math.max(...xs), 1) });
  const ratios = paint.launcher.map((x, i) => x / paint.bare[i]);
  const result = {
    runs: options.runs,
    ratio_first_paint_median_of_rounds: round(median(ratios)),
    first_paint_ms: { bare: stats(paint.bare), launcher: stats(paint.launcher) },
    window_mapped_ms: { bare: stats(mapped.bare), launcher: stats(mapped.launcher) },
    ratio_first_paint: round(median(paint.launcher) / median(paint.bare)),
    samples: paint,
    memory: { launcher: await memoryOf('launcher'), bare: await memoryOf('bare') },
  };
  result.memory.ratio_largest_process_peak = round(result.memory.launcher.largest_vmhwm_kib / result.memory.bare.largest_vmhwm_kib);
  return result;
}

async function benchAssets() {
  const r = await run(join(benchBin, 'asset_get_bench'), ['--seconds', '1.5']);
  if (r.code !== 0) throw new Error(r.stderr.trim());
  return keyValues(r.stdout);
}

async function benchSidecars() {
  const r = await run(join(benchBin, 'many_sidecars_bench'), ['--count', '200', '--rounds', '3']);
  const figures = keyValues(r.stderr);
  figures.rounds_text = r.stderr.split('\n').filter((l) => l.startsWith('round ')).join('\n');
  if (r.code !== 0) figures.failure = r.stderr.trim();
  return figures;
}

function floodLine(i) {
  return `{"Status":"DOWNLOADING","Progress":${i}}\n`;
}

// The floor of the relay: bare_relay, a bare window whose page gets the same
// sidecar's lines in batches of 4,096 per script call.
async function relayFloorRound(lines) {
  const { home, env } = freshHome();
  try {
    const r = await run(join(benchBin, 'bare_relay'), [join(benchBin, 'flood_sidecar')],
      { env: { ...process.env, ...displayEnv, ...env, QVL_BENCH_LINES: String(lines) }, timeout: 240_000 });
    const f = keyValues(r.stdout);
    const page = typeof f.page === 'string' ? JSON.parse(JSON.parse(f.page)) : {};
    if (r.code !== 0 || page.count !== lines || !page.lastOk) {
      throw new Error(`bare_relay failed: ${r.stderr.trim() || r.stdout.trim()}`);
    }
    return {
      ms: f.ms,
      lines_per_s: Math.round(lines / (f.ms / 1000)),
      ui_cpu_us_per_line: round((f.ui_cpu_s * 1e6) / lines, 2),
      web_cpu_us_per_line: round((f.web_cpu_s * 1e6) / lines, 2),
    };
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

// Rounds of the launcher's relay interleaved with the bare page's, each
// launcher run in a fresh session: on the first screen as loaded (its
// animated background shares the web process's main thread with the
// events), and on a quiet page (animation frames stopped, document emptied),
// which shows the relay's own cost.
async function benchRelay() {
  const lines = options.lines;
  // Also: the same sidecar's output through a pipe into cat, into a file.
  const cat = [];
  const work = mkdtempSync(join(tmpdir(), 'qvl-bench-relay-'));
  for (let i = 0; i < 3; i++) {
    const start = performance.now();
    const r = await run('sh', ['-c', '"$0" </dev/null | cat >"$1"', join(benchBin, 'flood_sidecar'), join(work, 'cat.txt')],
      { env: { ...process.env, QVL_BENCH_LINES: String(lines) } });
    if (r.code !== 0) throw new Error('flood_sidecar | cat failed');
    cat.push(performance.now() - start);
  }
  rmSync(work, { recursive: true, force: true });
  const catMs = median(cat);

  const rounds = [];
  for (let i = 0; i < options['relay-rounds']; i++) {
    const one = {};
    // Rotate which goes first, so none always follows another.
    const sides = ['floor', 'launcher', 'quiet'];
    for (let k = 0; k < sides.length; k++) {
      const side = sides[(i + k) % sides.length];
      one[side] = side === 'floor' ? await relayFloorRound(lines) : await relayRound(lines, catMs, side === 'quiet');
    }
    one.ratio = one.launcher.host_lines_per_s / one.floor.lines_per_s;
    one.ratio_quiet = one.quiet.host_lines_per_s / one.floor.lines_per_s;
    rounds.push(one);
  }
  const med = (f, digits = 2) => round(median(rounds.map(f)), digits);
  const mk = (r) => r.launcher.memory_kib;
  return {
    lines,
    rounds: rounds.length,
    complete: rounds.every((r) => r.launcher.complete),
    page_last_line_ok: rounds.every((r) => r.launcher.page_last_line_ok),
    echo_file_complete: rounds.every((r) => r.launcher.echo_file_complete),
    launcher_lines_per_s: med((r) => r.launcher.host_lines_per_s, 0),
    floor_lines_per_s: med((r) => r.floor.lines_per_s, 0),
    ratio_launcher_vs_floor_median_of_rounds: med((r) => r.ratio),
    quiet_lines_per_s: med((r) => r.quiet.host_lines_per_s, 0),
    ratio_quiet_vs_floor_median_of_rounds: med((r) => r.ratio_quiet),
    quiet_ui_cpu_us_per_line: med((r) => (r.quiet.cpu_seconds_during_flood.ui * 1e6) / lines),
    quiet_web_cpu_us_per_line: med((r) => ((r.quiet.cpu_seconds_during_flood.WebKitWebProces ?? NaN) * 1e6) / lines),
    launcher_ui_cpu_us_per_line: med((r) => (r.launcher.cpu_seconds_during_flood.ui * 1e6) / lines),
    launcher_web_cpu_us_per_line: med((r) => ((r.launcher.cpu_seconds_during_flood.WebKitWebProces ?? NaN) * 1e6) / lines),
    launcher_ui_cpu_us_per_line_less_rest: med((r) => (r.launcher.cpu_seconds_during_flood_less_rest.ui * 1e6) / lines),
    launcher_web_cpu_us_per_line_less_rest:
      med((r) => ((r.launcher.cpu_seconds_during_flood_less_rest.WebKitWebProces ?? NaN) * 1e6) / lines),
    launcher_cpu_percent_at_rest: { ui: med((r) => r.launcher.cpu_percent_at_rest.ui, 1),
      web: med((r) => r.launcher.cpu_percent_at_rest.WebKitWebProces ?? NaN, 1) },
    floor_ui_cpu_us_per_line: med((r) => r.floor.ui_cpu_us_per_line),
    floor_web_cpu_us_per_line: med((r) => r.floor.web_cpu_us_per_line),
    web_process_rss_mib: {
      before: med((r) => mk(r).before.web_rss / 1024, 1),
      peak_sampled: med((r) => mk(r).during.web_rss_peak_sampled / 1024, 1),
      after_3s: med((r) => mk(r).after_3s.web_rss / 1024, 1),
      after_10s: med((r) => mk(r).after_10s.web_rss / 1024, 1),
    },
    ui_rss_mib: {
      before: med((r) => mk(r).before.ui_rss / 1024, 1),
      vmhwm: med((r) => mk(r).during.ui_hwm / 1024, 1),
      after_3s: med((r) => mk(r).after_3s.ui_rss / 1024, 1),
    },
    cat_ms: round(catMs, 1),
    cat_lines_per_s: Math.round(lines / (catMs / 1000)),
    samples: rounds,
  };
}

// One launcher run: a fresh session, the flood through launch_game.
async function relayRound(lines, catMs, quiet = false) {
  let echoBytes = 0;
  for (let i = 1; i <= lines; i++) echoBytes += 'Sidecar: '.length + floodLine(i).length + 1;

  const session = await launcherSession({ 'launcher-sidecar.exe': join(benchBin, 'flood_sidecar') },
    { QVL_BENCH_LINES: String(lines) });
  const { driver, launcher, pid } = session;
  try {
    // The first screen grows its web process for a few seconds after loading;
    // the level before the flood is the one it settles at. Its own CPU while
    // it rests is measured too, to tell the relay's share of the flood's CPU.
    await sleep(3500);
    const restStart = cpuTree(pid);
    const restStartMs = performance.now();
    await sleep(2000);
    const restEnd = cpuTree(pid);
    const restSeconds = (performance.now() - restStartMs) / 1000;
    const restRate = Object.fromEntries(Object.keys(restEnd).map((k) => [k, (restEnd[k] - (restStart[k] ?? 0)) / restSeconds]));
    const before = memoryTree(pid);
    const cpuBefore = cpuTree(pid);
    // The harness sends the launcher's standard output to a file; its size
    // tells when the echo is complete.
    const stdoutFile = readlinkSync(`/proc/${pid}/fd/1`);
    if (quiet) {
      await driver.execute('window.requestAnimationFrame = () => 0; window.cancelAnimationFrame = () => {};');
      await sleep(300);
      await driver.execute('document.body.replaceChildren(); document.head.querySelectorAll("style,link").forEach((e) => e.remove());');
      await sleep(500);
    }
    const nodeStart = performance.now();
    const answer = await driver.executeAsync(`
      const expected = ${lines};
      const b = window.__qvlBench = { count: 0, last: '', done: 0, start: 0 };
      const id = await window.__QVL__.invoke('plugin:event|listen', { event: 'sidecar-log', target: { kind: 'Any' } });
      window.__QVL__.addListener('sidecar-log', (e) => {
        b.count++;
        b.last = e.payload;
        if (b.count === expected) b.done = performance.now();
      }, id);
      b.start = performance.now();
      return window.__QVL__.invoke('launch_game', {
        profile: 'bench', accessToken: 't', userName: 'bench', userUuid: 'u', ram: 2048, width: 1280,
        height: 720, fullScreen: false, hwid: 'h', optionalMods: [], installPath: '' });`);
    if (answer.value !== 'Sidecar started') throw new Error(`launch_game answered ${JSON.stringify(answer)}`);

    // Sample memory while the flood runs; ask the page how far it got now and then.
    const deadline = nodeStart + 240_000;
    let peakUiRss = 0;
    let peakChildrenRss = 0;
    let peakWebRss = 0;
    let page = { count: 0 };
    let echoDoneMs = null;
    let lastAsk = 0;
    while (performance.now() < deadline) {
      const now = memoryTree(pid);
      if (now.ui) peakUiRss = Math.max(peakUiRss, now.ui.rss);
      peakChildrenRss = Math.max(peakChildrenRss, now.children.reduce((s, c) => s + c.rss, 0));
      peakWebRss = Math.max(peakWebRss,
        now.children.filter((c) => c.name === 'WebKitWebProces').reduce((s, c) => s + c.rss, 0));
      if (echoDoneMs === null && statSync(stdoutFile).size >= echoBytes) echoDoneMs = performance.now() - nodeStart;
      if (performance.now() - lastAsk > 1000) {
        page = await driver.execute('const b = window.__qvlBench; return { count: b.count, done: b.done, start: b.start, last: b.last };');
        lastAsk = performance.now();
        if (page.done) break;
      }
      await sleep(50);
    }
    const flood = memoryTree(pid);
    const cpuAfter = cpuTree(pid);
    const floodSeconds = (performance.now() - nodeStart) / 1000;
    const cpuSeconds = Object.fromEntries(Object.keys(cpuAfter).map((k) => [k, round(cpuAfter[k] - (cpuBefore[k] ?? 0), 2)]));
    // Less what the page would have cost resting over the same time.
    const cpuSecondsNet = Object.fromEntries(Object.keys(cpuSeconds).map((k) =>
      [k, round(cpuSeconds[k] - (restRate[k] ?? 0) * floodSeconds, 2)]));
    await sleep(3000);
    const after = memoryTree(pid);
    await sleep(7000);
    const after10 = memoryTree(pid);
    const stdout = launcher.stdout();
    const echoed = stdout.split('Sidecar: ').length - 1;
    // A flood that did not finish in time is reported at the rate it reached.
    const complete = Boolean(page.done);
    const pageMs = complete ? page.done - page.start : performance.now() - nodeStart;
    const kids = (t) => t.children.reduce((s, c) => s + c.rss, 0);
    const web = (t) => t.children.filter((c) => c.name === 'WebKitWebProces').reduce((s, c) => s + c.rss, 0);
    return {
      lines,
      complete,
      page_lines: page.count,
      page_last_line_ok: page.last === floodLine(lines),
      echoed_lines: echoed,
      echo_file_complete: Buffer.byteLength(stdout) === echoBytes,
      host_ms: round(pageMs, 0),
      host_lines_per_s: Math.round(page.count / (pageMs / 1000)),
      echo_done_ms_approx: round(echoDoneMs, 0),
      cat_ms: round(catMs, 1),
      cat_lines_per_s: Math.round(lines / (catMs / 1000)),
      ratio_host_vs_cat: round((page.count / pageMs) / (lines / catMs), 4),
      cpu_seconds_during_flood: cpuSeconds,
      cpu_seconds_during_flood_less_rest: cpuSecondsNet,
      cpu_percent_at_rest: Object.fromEntries(Object.entries(restRate).map(([k, v]) => [k, round(v * 100, 1)])),
      memory_kib: {
        before: { ui_rss: before.ui.rss, ui_hwm: before.ui.hwm, children_rss: kids(before), web_rss: web(before) },
        during: { ui_rss_peak_sampled: peakUiRss, ui_hwm: flood.ui.hwm, children_rss_peak_sampled: peakChildrenRss,
          web_rss_peak_sampled: peakWebRss, children: flood.children },
        after_3s: { ui_rss: after.ui.rss, ui_hwm: after.ui.hwm, children_rss: kids(after), web_rss: web(after) },
        after_10s: { web_rss: web(after10) },
      },
    };
  } finally {
    await session.close();
  }
}

// One sidecar line (64 MiB unless --long-line-mib says) through the host:
// the launcher's peak memory while it is relayed, against its memory before,
// in units of the line. The line is all 'x' unless --long-line-shape asks for
// a status object with a deeply nested message ("nested") or with one long
// message string ("string"), both naming ERROR.
async function benchLongLine() {
  const bytes = options['long-line-mib'] * 1048576;
  const session = await launcherSession({ 'launcher-sidecar.exe': join(benchBin, 'flood_sidecar') },
    { QVL_BENCH_LONG_LINE_BYTES: String(bytes), QVL_BENCH_LONG_LINE_SHAPE: options['long-line-shape'] });
  const { driver, pid } = session;
  try {
    // VmHWM restarts from the present RSS, so it shows this line's peak alone
    // (the web processes' too).
    writeFileSync(`/proc/${pid}/clear_refs`, '5');
    for (const child of descendants(pid)) {
      try { writeFileSync(`/proc/${child.pid}/clear_refs`, '5'); } catch { /* gone */ }
    }
    const before = memoryTree(pid);
    const started = performance.now();
    const answer = await driver.executeAsync(`
      const b = window.__qvlLong = { lengths: [], done: 0 };
      const id = await window.__QVL__.invoke('plugin:event|listen', { event: 'sidecar-log', target: { kind: 'Any' } });
      window.__QVL__.addListener('sidecar-log', (e) => {
        b.lengths.push(e.payload.length);
        if (b.lengths.length === 2) b.done = 1;
      }, id);
      return window.__QVL__.invoke('launch_game', {
        profile: 'bench', accessToken: 't', userName: 'bench', userUuid: 'u', ram: 2048, width: 1280,
        height: 720, fullScreen: false, hwid: 'h', optionalMods: [], installPath: '' });`);
    if (answer.value !== 'Sidecar started') throw new Error(`launch_game answered ${JSON.stringify(answer)}`);
    let peakChildren = 0;
    let page = { done: 0 };
    const deadline = started + 120_000 + bytes / 5000;
    while (!page.done && performance.now() < deadline) {
      const now = memoryTree(pid);
      peakChildren = Math.max(peakChildren, now.children.reduce((s, c) => s + c.rss, 0));
      page = await driver.execute('return window.__qvlLong;');
      await sleep(50);
    }
    const ms = performance.now() - started;
    const during = memoryTree(pid);
    await sleep(3000);
    const after = memoryTree(pid);
    await sleep(7000);
    const after10 = memoryTree(pid);
    const kids = (t) => t.children.reduce((s, c) => s + c.rss, 0);
    const kidsPeak = (t) => t.children.reduce((s, c) => s + c.hwm, 0);
    return {
      line_bytes: bytes,
      line_shape: options['long-line-shape'],
      complete: Boolean(page.done),
      page_lengths: page.lengths,
      ms: round(ms, 0),
      ui_rss_before_kib: before.ui.rss,
      ui_hwm_during_kib: during.ui.hwm,
      ui_rss_after_3s_kib: after.ui.rss,
      ui_peak_over_before_in_lines: round((during.ui.hwm - before.ui.rss) * 1024 / bytes, 2),
      children_rss_before_kib: kids(before),
      children_rss_peak_sampled_kib: peakChildren,
      children_rss_after_3s_kib: kids(after),
      children_hwm_kib: kidsPeak(after10),
      children_rss_after_10s_kib: kids(after10),
    };
  } finally {
    await session.close();
  }
}

// The page's clock steps by 1 ms (no cross-origin isolation), coarser than a
// round trip on a quiet page, so per-call figures there come from batches of
// sequential calls; single calls are timed too, at the clock's step.
const BATCH = 20;

const bridgeScript = (n, batches) => `
  const ping = window.webkit.messageHandlers.qvlping;
  const greet = () => window.__QVL__.invoke('greet', { name: 'bench' });
  const bare = () => ping.postMessage('bench');
  let step = Infinity;
  let prev = performance.now();
  for (let i = 0; i < 200000 && step > 0.001; i++) {
    const t = performance.now();
    if (t > prev) { step = Math.min(step, t - prev); prev = t; }
  }
  if ((await greet()) !== 'Добро пожаловать, bench!') throw new Error('greet answered wrongly');
  if ((await bare()) !== 'bench') throw new Error('qvlping answered wrongly');
  for (let i = 0; i < 50; i++) { await bare(); await greet(); }
  const single = { g: [], p: [] };
  for (let i = 0; i < ${n}; i++) {
    for (const kind of i % 2 ? ['g', 'p'] : ['p', 'g']) {
      const t0 = performance.now();
      await (kind === 'g' ? greet() : bare());
      single[kind].push(performance.now() - t0);
    }
  }
  const batched = { g: [], p: [] };
  for (let i = 0; i < ${batches}; i++) {
    for (const kind of i % 2 ? ['g', 'p'] : ['p', 'g']) {
      const call = kind === 'g' ? greet : bare;
      const t0 = performance.now();
      for (let j = 0; j < ${BATCH}; j++) await call();
      batched[kind].push((performance.now() - t0) / ${BATCH});
    }
  }
  return { step, single, batched };`;

function bridgeFigures({ step, single, batched }) {
  const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
  const kind = (k) => ({
    single_p50: round(percentile(single[k], 50), 3),
    single_p99: round(percentile(single[k], 99), 3),
    single_max: round(Math.max(...single[k]), 3),
    batch_p50: round(percentile(batched[k], 50), 3),
    batch_p99: round(percentile(batched[k], 99), 3),
    // A clock that steps by 1 ms still gives an unbiased mean over many calls.
    mean: round(mean(batched[k].length ? batched[k] : single[k]), 3),
  });
  const g = kind('g');
  const p = kind('p');
  const useBatches = batched.g.length > 0;
  return {
    clock_step_ms: round(step, 4),
    single_calls: single.g.length,
    batches: batched.g.length,
    greet_ms: g,
    qvlping_ms: p,
    ratio_p50: useBatches ? round(g.batch_p50 / p.batch_p50) : null,
    ratio_p99: useBatches ? round(g.batch_p99 / p.batch_p99) : null,
    ratio_mean: round(g.mean / p.mean),
  };
}

async function benchBridge() {
  const session = await launcherSession({});
  const { driver } = session;
  try {
    await driver.command('POST', '/timeouts', { script: 120_000 });
    // The sign-in screen resting in the active window: its background draws,
    // and round trips share the page with its frames (software rendering here).
    await driver.waitFor(`return !!document.querySelector('.login-page')`, { timeout: 30_000 });
    await sleep(2500);
    const live = await driver.executeAsync(bridgeScript(100, 50));
    if (live.rejected) throw new Error(live.rejected);
    // Quiet: no animation frames and an empty document, so what is left is
    // the message path itself.
    await driver.execute('window.requestAnimationFrame = () => 0; window.cancelAnimationFrame = () => {};');
    await sleep(300);
    await driver.execute('document.body.replaceChildren(); document.head.querySelectorAll("style,link").forEach((e) => e.remove());');
    await sleep(500);
    const batches = Math.max(10, Math.round(options.calls / BATCH));
    const quiet = await driver.executeAsync(bridgeScript(options.calls, batches));
    if (quiet.rejected) throw new Error(quiet.rejected);
    const figures = { batch_size: BATCH, quiet: bridgeFigures(quiet.value), live_page: bridgeFigures(live.value) };
    figures.ratio_sign_in_vs_quiet_greet_p50 = round(figures.live_page.greet_ms.batch_p50 / figures.quiet.greet_ms.batch_p50);
    return figures;
  } finally {
    await session.close();
  }
}

// Idle CPU: the launcher resting on the sign-in screen (animated background)
// while its window is the active one, while another window is in front of
// it, and minimised, against the bare window resting on its static page.
// CPU seconds of each whole process tree over the same length of time, the
// states taken in turn, round after round, so that the load of the machine
// falls on all of them alike.
const IDLE_SECONDS = 10;

async function cpuOver(pid, seconds) {
  const total = (tree) => Object.values(tree).reduce((sum, v) => sum + (Number.isNaN(v) ? 0 : v), 0);
  const before = cpuTree(pid);
  await sleep(seconds * 1000);
  const after = cpuTree(pid);
  return round((total(after) - total(before)) / seconds * 100, 1);  // percent of one core
}

const xdotool = (...args) => run('xdotool', args.map(String), { timeout: 10_000 });
async function xWindow(title) {
  for (let i = 0; i < 100; i++) {
    const found = (await xdotool('search', '--name', `^${title}$`)).stdout.trim().split('\n').filter(Boolean).pop();
    if (found) return found;
    await sleep(100);
  }
  throw new Error(`no window titled ${title}`);
}

// In the page before the sign-in screen exists: when it enters the document
// and when its next two frames come (the first frames of the screen).
const FIRST_FRAMES_SCRIPT = `
  const record = window.__qvlSignInFrames = {};
  const seen = () => {
    if (record.inserted || !document.querySelector('.login-page')) return;
    record.inserted = performance.now();
    requestAnimationFrame((t1) => { record.frame1 = t1; requestAnimationFrame((t2) => { record.frame2 = t2; }); });
  };
  new MutationObserver(seen).observe(document, { childList: true, subtree: true });
  seen();
  return true;`;

async function benchIdle() {
  const rounds = options['idle-rounds'];
  const { home, env } = freshHome();
  const bare = spawn(join(benchBin, 'bare_webview'), [], { env: { ...process.env, ...displayEnv, ...env }, stdio: 'ignore' });
  const front = spawn('xmessage', ['-name', 'qvl-bench-front', '-geometry', '300x80+40+40', 'a window in front'],
    { stdio: 'ignore' });
  const session = await launcherSession({});
  const { driver } = session;
  const samples = { active: [], inactive: [], minimised: [], bare: [] };
  let firstFrames = null;
  try {
    // The page starts again (its splash first), watched from its start.
    await driver.execute('window.__qvlBeforeReload = true; location.reload(); return true;');
    await driver.waitFor(`return !window.__qvlBeforeReload && document.readyState === 'complete' && !!window.__QVL__`);
    await driver.execute(FIRST_FRAMES_SCRIPT);
    await driver.waitFor(`return !!document.querySelector('.login-page')`, { timeout: 30_000 });
    await sleep(1000);
    firstFrames = await driver.execute('return window.__qvlSignInFrames;');
    const launcherWindow = await xWindow('Quorvalen Launcher');
    const frontWindow = await xWindow('qvl-bench-front');
    await xWindow('QVL bare webview');
    const pageState = () => driver.execute('return [document.visibilityState, document.hasFocus()];');
    const expectState = async (wanted) => {
      for (let i = 0; i < 50; i++) {
        const state = await pageState();
        if (state[0] === wanted[0] && state[1] === wanted[1]) return;
        await sleep(100);
      }
      throw new Error(`the page never reached ${wanted}`);
    };
    const states = {
      async active() {
        await xdotool('windowactivate', '--sync', launcherWindow);
        await expectState(['visible', true]);
      },
      async inactive() {
        await xdotool('windowactivate', '--sync', launcherWindow);
        await xdotool('windowactivate', '--sync', frontWindow);
        await expectState(['visible', false]);
      },
      async minimised() {
        await driver.executeAsync(`return window.__QVL__.invoke('plugin:window|minimize', { label: 'main' });`);
        await expectState(['hidden', false]);
      },
    };
    for (let round = 0; round < rounds; round++) {
      for (const name of ['active', 'bare', 'inactive', 'minimised']) {
        if (name === 'bare') {
          samples.bare.push(await cpuOver(bare.pid, IDLE_SECONDS));
          continue;
        }
        await states[name]();
        await sleep(1000);
        samples[name].push(await cpuOver(session.pid, IDLE_SECONDS));
      }
    }
  } finally {
    await session.close();
    bare.kill('SIGTERM');
    front.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
  }
  const ratios = (name) => samples[name].map((x, i) => x / Math.max(samples.bare[i], 0.1));
  return {
    seconds: IDLE_SECONDS,
    rounds,
    percent_of_a_core: Object.fromEntries(Object.keys(samples).map((k) => [k, median(samples[k])])),
    samples,
    // The median of per-round ratios; the bare page rests near zero, so it is
    // floored at 0.1 % of a core.
    ratio_active_vs_bare: round(median(ratios('active')), 1),
    sign_in_first_frames_ms: firstFrames?.frame2 ? {
      to_first_frame: round(firstFrames.frame1 - firstFrames.inserted, 1),
      to_second_frame: round(firstFrames.frame2 - firstFrames.inserted, 1),
    } : null,
  };
}

// --- main ----------------------------------------------------------------------

const sections = {
  start: benchStart, assets: benchAssets, sidecars: benchSidecars, relay: benchRelay, longline: benchLongLine, bridge: benchBridge, idle: benchIdle,
};
const os = await import('node:os');
const results = { machine: { cores: os.cpus().length, load_average_at_start: os.loadavg().map((x) => round(x)), when: new Date().toISOString() } };
let failed = false;
for (const [name, fn] of Object.entries(sections)) {
  if (options.only && !options.only.includes(name)) continue;
  process.stderr.write(`bench: ${name}...\n`);
  const started = performance.now();
  try {
    results[name] = await fn();
    const r = results[name];
    if (r.failure || r.complete === false || r.page_last_line_ok === false || r.echo_file_complete === false) failed = true;
  } catch (error) {
    failed = true;
    results[name] = { error: String(error?.stack ?? error) };
  }
  process.stderr.write(`bench: ${name} took ${round((performance.now() - started) / 1000, 1)} s\n`);
}
const resultsFile = join(options.build, 'bench-results.json');
writeFileSync(resultsFile, JSON.stringify(results, null, 2));

// --- summary -------------------------------------------------------------------

const out = [];
const say = (s = '') => out.push(s);
say(`Benchmarks (${results.machine.cores} cores, load average ${results.machine.load_average_at_start.join(' ')} at start), ` +
  `full figures in ${resultsFile}`);
if (results.start) {
  const s = results.start;
  say();
  if (s.error) say(`cold start: FAILED ${s.error}`);
  else {
    say(`1. Cold start to first page paint (${s.runs} runs each, alternating; median [min-max] ms)`);
    say(`   bare WebKitGTK window: ${s.first_paint_ms.bare.median} [${s.first_paint_ms.bare.min}-${s.first_paint_ms.bare.max}]` +
      `  (window mapped ${s.window_mapped_ms.bare.median})`);
    say(`   launcher:              ${s.first_paint_ms.launcher.median} [${s.first_paint_ms.launcher.min}-${s.first_paint_ms.launcher.max}]` +
      `  (window mapped ${s.window_mapped_ms.launcher.median})`);
    say(`   ratio launcher / bare: ${s.ratio_first_paint}`);
    const m = s.memory;
    say(`   ratio, median of per-round ratios: ${s.ratio_first_paint_median_of_rounds}`);
    say(`3. Memory with the page loaded (6 s after first paint: the launcher's sign-in screen), MiB`);
    for (const name of ['launcher', 'bare']) {
      say(`   ${name.padEnd(8)}: UI process VmHWM ${mib(m[name].ui_vmhwm_kib)}, VmRSS ${mib(m[name].ui_vmrss_kib)}; ` +
        `WebKit children RSS ${mib(m[name].children_vmrss_kib)} (PSS ${mib(m[name].children_pss_kib)}); ` +
        `UI+children PSS ${mib(m[name].ui_pss_kib + m[name].children_pss_kib)}; largest process peak (VmHWM) ${mib(m[name].largest_vmhwm_kib)}`);
    }
    say(`   largest process peak, launcher / bare: ${m.ratio_largest_process_peak}`);
  }
}
if (results.assets) {
  const a = results.assets;
  say();
  if (a.error) say(`asset get: FAILED ${a.error}`);
  else {
    say(`2. Asset get over the whole table (${a.streams} streams, ${round(a.stored_bytes / 1048576, 2)} MiB stored, ` +
      `${round(a.plain_bytes / 1048576, 2)} MiB plain), ms per pass`);
    say(`   get: ${a.get_pass_ms}   libbrotli one call: ${a.libbrotli_pass_ms} (into a new buffer each time: ` +
      `${a.libbrotli_new_buffer_pass_ms})   libbrotli 4 KiB windows: ` +
      `${a.libbrotli_windowed_pass_ms}   brotli -d -c (one run per stream): ${a.brotli_cli_pass_ms}`);
    say(`   ratio get / brotli -d: ${a.ratio_get_vs_brotli_cli}   get / libbrotli: ${a.ratio_get_vs_libbrotli}` +
      `   get / libbrotli into a new buffer: ${a.ratio_get_vs_libbrotli_new_buffer}`);
  }
}
if (results.relay) {
  const r = results.relay;
  say();
  if (r.error) say(`relay: FAILED ${r.error}`);
  else {
    say(`4. Relay of ${r.lines} lines from one sidecar, ${r.rounds} rounds interleaved with the floor (medians)` +
      `${r.complete ? '' : ' (NOT COMPLETE in 240 s)'}${r.page_last_line_ok ? '' : ', last line WRONG'}` +
      `${r.echo_file_complete ? '' : ', echo file INCOMPLETE'}`);
    say(`   through the host (echo to a file + every event to the page, first screen as loaded): ` +
      `${r.launcher_lines_per_s} lines/s; UI process ${r.launcher_ui_cpu_us_per_line} µs CPU per line, ` +
      `web process ${r.launcher_web_cpu_us_per_line} µs`);
    say(`     less the page's own cost at rest (UI ${r.launcher_cpu_percent_at_rest.ui} %, web ` +
      `${r.launcher_cpu_percent_at_rest.web} % of a core): UI process ${r.launcher_ui_cpu_us_per_line_less_rest} µs per line, ` +
      `web process ${r.launcher_web_cpu_us_per_line_less_rest} µs`);
    say(`   bare page, batches of 4096 lines per script call: ${r.floor_lines_per_s} lines/s; UI process ` +
      `${r.floor_ui_cpu_us_per_line} µs CPU per line, web process ${r.floor_web_cpu_us_per_line} µs`);
    say(`   through the host, quiet page: ${r.quiet_lines_per_s} lines/s; UI process ${r.quiet_ui_cpu_us_per_line} µs CPU` +
      ` per line, web process ${r.quiet_web_cpu_us_per_line} µs`);
    say(`   ratio host / bare page, median of rounds: ${r.ratio_launcher_vs_floor_median_of_rounds} as loaded,` +
      ` ${r.ratio_quiet_vs_floor_median_of_rounds} quiet   (sidecar | cat > file: ${r.cat_lines_per_s} lines/s)`);
    say(`   web process RSS MiB (as loaded): before ${r.web_process_rss_mib.before}, peak ${r.web_process_rss_mib.peak_sampled},` +
      ` 3 s after ${r.web_process_rss_mib.after_3s}, 10 s after ${r.web_process_rss_mib.after_10s};` +
      `  UI process RSS before ${r.ui_rss_mib.before}, VmHWM ${r.ui_rss_mib.vmhwm}, 3 s after ${r.ui_rss_mib.after_3s}`);
  }
}
if (results.longline) {
  const l = results.longline;
  say();
  if (l.error) say(`long line: FAILED ${l.error}`);
  else {
    say(`4b. One line of ${round(l.line_bytes / 1048576, 0)} MiB (${l.line_shape}) through launch_game` +
      `${l.complete ? '' : ' (NOT COMPLETE)'}: ` +
      `${l.ms} ms, page got lengths ${l.page_lengths.join(', ')}`);
    say(`   launcher UI process MiB: RSS before ${mib(l.ui_rss_before_kib)}, peak (VmHWM) ${mib(l.ui_hwm_during_kib)}` +
      ` (+${l.ui_peak_over_before_in_lines} lines), RSS 3 s after ${mib(l.ui_rss_after_3s_kib)}`);
    say(`   WebKit children RSS MiB: before ${mib(l.children_rss_before_kib)}, peak (sum of VmHWM) ${mib(l.children_hwm_kib)},` +
      ` 3 s after ${mib(l.children_rss_after_3s_kib)}, 10 s after ${mib(l.children_rss_after_10s_kib)}`);
  }
}
if (results.sidecars) {
  const c = results.sidecars;
  say();
  say(`5. ${c.sidecars_per_round} sidecars started at once through launch_game, ${c.rounds} rounds: ${c.result ?? 'FAILED'}`);
  if (c.rounds_text) say(c.rounds_text.replace(/^/gm, '   '));
  say(`   descriptors ${c.fds_before} -> ${c.fds_after}, threads ${c.threads_before} -> ${c.threads_after}, ` +
    `children left ${c.children_after}, zombies ${c.zombies_after}`);
}
if (results.bridge) {
  const b = results.bridge;
  say();
  if (b.error) say(`bridge: FAILED ${b.error}`);
  else {
    const q = b.quiet;
    say(`6. Bridge round trip, greet against the bare qvlping script message in the same web view, ms`);
    say(`   quiet page (${q.batches} batches of ${b.batch_size} calls each; p50/p99 of per-call batch means; clock step ${q.clock_step_ms} ms):`);
    say(`     greet:   p50 ${q.greet_ms.batch_p50}  p99 ${q.greet_ms.batch_p99}  mean ${q.greet_ms.mean}  (single calls: p99 ${q.greet_ms.single_p99}, max ${q.greet_ms.single_max})`);
    say(`     qvlping: p50 ${q.qvlping_ms.batch_p50}  p99 ${q.qvlping_ms.batch_p99}  mean ${q.qvlping_ms.mean}  (single calls: p99 ${q.qvlping_ms.single_p99}, max ${q.qvlping_ms.single_max})`);
    say(`     ratio greet / qvlping: p50 ${q.ratio_p50}, p99 ${q.ratio_p99}, mean ${q.ratio_mean}`);
    const l = b.live_page;
    say(`   sign-in screen resting, background drawing (${l.batches} batches of ${b.batch_size}): greet p50 ${l.greet_ms.batch_p50}, ` +
      `qvlping p50 ${l.qvlping_ms.batch_p50}; greet p50 against the quiet page: ${b.ratio_sign_in_vs_quiet_greet_p50}`);
    say(`   sign-in screen resting (${l.single_calls} single calls each):`);
    say(`     greet mean ${l.greet_ms.mean} p99 ${l.greet_ms.single_p99} max ${l.greet_ms.single_max};  ` +
      `qvlping mean ${l.qvlping_ms.mean} p99 ${l.qvlping_ms.single_p99} max ${l.qvlping_ms.single_max};  ratio of means ${l.ratio_mean}`);
  }
}
if (results.idle) {
  const i = results.idle;
  say();
  if (i.error) say(`idle CPU: FAILED ${i.error}`);
  else {
    const c = i.percent_of_a_core;
    say(`7. Idle CPU of the whole process tree, percent of one core (median of ${i.rounds} rounds of ${i.seconds} s, states in turn)`);
    say(`   sign-in screen, window active: ${c.active}   another window in front: ${c.inactive}   minimised: ${c.minimised}`);
    say(`   bare window on a static page: ${c.bare}   ratio active / bare (median of rounds): ${i.ratio_active_vs_bare}`);
    if (i.sign_in_first_frames_ms) {
      say(`   sign-in screen's first frames after it enters the page: ${i.sign_in_first_frames_ms.to_first_frame} ms, ` +
        `${i.sign_in_first_frames_ms.to_second_frame} ms`);
    }
  }
}
console.log(out.join('\n'));
process.exit(failed ? 1 : 0);
