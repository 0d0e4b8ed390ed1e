// The Designer under load, in the real launcher window: a real pointer drag
// of one element among 50 (the button and 49 pictures) over the animated
// background, against the same pointer path without a drag (the floor), and
// the cost of adding a 1 MB SVG picture. Needs an X display with a window
// manager; it runs on its own, not from bench/run.sh:
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" tests/e2e/with-window-manager.sh \
//     node bench/designer.mjs --build DIR [--rounds N] [--seconds S]
import { spawnSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { pidOfExecutable, treeCpu } from './support/proc.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const round = (x, digits = 1) => Number(x.toFixed(digits));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// A picture of modest weight (about 1 KiB): gradient, shape and outline.
function picture(i) {
  const hue = (i * 47) % 360;
  const points = Array.from({ length: 10 }, (_, k) => {
    const r = k % 2 ? 20 : 45;
    const a = (Math.PI * k) / 5;
    return `${round(50 + r * Math.sin(a), 2)},${round(50 - r * Math.cos(a), 2)}`;
  }).join(' ');
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">
<defs><radialGradient id="g${i}"><stop offset="0" stop-color="hsl(${hue},90%,70%)"/><stop offset="1" stop-color="hsl(${hue},80%,30%)"/></radialGradient></defs>
<circle cx="50" cy="50" r="48" fill="url(#g${i})" stroke="#fff" stroke-opacity=".4"/>
<polygon points="${points}" fill="hsl(${(hue + 180) % 360},90%,60%)" stroke="#000" stroke-width="1.5"/>
<text x="50" y="56" font-size="16" text-anchor="middle" fill="#fff">${i}</text>
</svg>`;
}

// About 1 MB of SVG: many small shapes, as an exported illustration has.
function bigPicture(bytes = 1 << 20) {
  const parts = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">'];
  let size = parts[0].length;
  for (let i = 0; size < bytes - 10; i++) {
    const x = (i * 37) % 1000;
    const y = (i * 91) % 1000;
    const shape = `<path d="M${x} ${y}l${i % 13} ${i % 17}l${-(i % 11)} ${i % 7}z" fill="#${(i * 2654435761 % 0xffffff).toString(16).padStart(6, '0')}"/>`;
    parts.push(shape);
    size += shape.length;
  }
  parts.push('</svg>');
  return parts.join('');
}

// In-page recorder: animation frames, a 0 ms timer chain whose gaps show how
// long the main thread was busy at a stretch, pointer moves received and the
// page updates that moved the dragged box.
const RECORDER = `
  const rec = window.__qvlRec = { frames: [], timerGaps: [], moves: 0, boxWrites: 0, running: true };
  const step = (t) => { rec.frames.push(t); if (rec.running) requestAnimationFrame(step); };
  requestAnimationFrame(step);
  let last = performance.now();
  const tick = () => {
    const now = performance.now();
    rec.timerGaps.push(now - last);
    last = now;
    if (rec.running) setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
  const onMove = () => { rec.moves++; };
  document.addEventListener('pointermove', onMove, true);
  const box = document.querySelector('.draggable-element[data-id="' + arguments[0] + '"]');
  // One callback per page update that moved the box (left and top together).
  const observer = new MutationObserver(() => { rec.boxWrites++; });
  observer.observe(box, { attributes: true, attributeFilter: ['style'] });
  rec.stop = () => { rec.running = false; observer.disconnect(); document.removeEventListener('pointermove', onMove, true); };
  return true;`;

const READ_RECORDER = `
  const rec = window.__qvlRec;
  rec.stop();
  const gaps = rec.frames.slice(1).map((t, i) => t - rec.frames[i]);
  return { frames: rec.frames.length, span: rec.frames.at(-1) - rec.frames[0], gaps, timerGaps: rec.timerGaps,
    moves: rec.moves, boxWrites: rec.boxWrites };`;

export async function benchDesigner({ launcherBinary, rounds = 3, seconds = 4 } = {}) {
  if (launcherBinary) process.env.QVL_LAUNCHER_BIN = launcherBinary;
  const { startLauncher, xWindowFacts } = await import('../tests/e2e/support/launcher.mjs');
  const launcher = await startLauncher();
  const { driver } = launcher;
  try {
    await driver.waitFor('return document.readyState === "complete" && !document.querySelector(".splash-screen")', { timeout: 30_000 });
    await driver.navigate('qvl://localhost/playground');
    await driver.waitFor('return !document.querySelector(".splash-screen") && !!document.querySelector(".playground-container")');
    const pid = pidOfExecutable(resolve(process.env.QVL_LAUNCHER_BIN));
    if (!pid) throw new Error('launcher process not found');

    // 49 pictures, spread over the visible canvas, behind the button.
    await driver.execute(`
      const pictures = arguments[0];
      const area = document.querySelector('.playground-sidebar textarea');
      const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
      const container = document.querySelector('.playground-container');
      const origin = document.querySelector('.canvas-content').getBoundingClientRect();
      pictures.forEach((svg, i) => {
        setter.call(area, svg);
        area.dispatchEvent(new Event('input', { bubbles: true }));
        document.querySelector('.primary-btn').click();
        const box = document.querySelector('.canvas-content .draggable-element:last-child');
        const r = box.getBoundingClientRect();
        const at = { clientX: r.left + 1, clientY: r.top + 1, pointerId: 99, bubbles: true };
        box.dispatchEvent(new PointerEvent('pointerdown', at));
        container.dispatchEvent(new PointerEvent('pointermove', { ...at,
          clientX: origin.left + 20 + (i % 10) * 72 + 1, clientY: origin.top + 40 + Math.floor(i / 10) * 50 + 1 }));
        container.dispatchEvent(new PointerEvent('pointerup', at));
      });
      document.querySelector('.layer-item:first-child .layer-btn[title="Bring to Front"]').click();
      return document.querySelectorAll('.draggable-element').length;`, Array.from({ length: 49 }, (_, i) => picture(i)));
    await sleep(2000);

    const win = await xWindowFacts();
    // One xdotool run: a move every 8 ms (125 a second, above the display's
    // frame rate) along a figure eight across the canvas, starting (and
    // ending) on the element.
    const movesFor = (start, pressed) => {
      const steps = Math.round((seconds * 1000) / 8);
      const args = ['mousemove', ...start, 'sleep', '0.3'];
      if (pressed) args.push('mousedown', '1', 'sleep', '0.1');
      for (let k = 1; k <= steps; k++) {
        const a = (2 * Math.PI * k) / steps;
        args.push('mousemove', String(Math.round(start[0] + 260 * Math.sin(a))), String(Math.round(start[1] + 90 * Math.sin(2 * a))), 'sleep', '0.008');
      }
      if (pressed) args.push('mouseup', '1');
      return args;
    };

    const phase = async (pressed, id = 'main-button') => {
      const r = await driver.execute(`const r = document.querySelector('.draggable-element[data-id="' + arguments[0] + '"]').getBoundingClientRect();
        return { left: r.left, top: r.top };`, id);
      const start = [win.x + Math.round(r.left) + 30, win.y + Math.round(r.top) + 20];
      await driver.execute(RECORDER, id);
      const cpu0 = treeCpu(pid);
      const t0 = performance.now();
      spawnSync('xdotool', movesFor(start, pressed));
      const wall = (performance.now() - t0) / 1000;
      const cpu = treeCpu(pid) - cpu0;
      const rec = await driver.execute(READ_RECORDER);
      await sleep(300);
      return {
        fps: round((rec.frames - 1) / (rec.span / 1000)),
        longest_frame_ms: round(Math.max(...rec.gaps)),
        p95_frame_ms: round([...rec.gaps].sort((a, b) => a - b)[Math.floor(rec.gaps.length * 0.95)]),
        // The chain's own step is about 4 ms; what exceeds it was other work.
        longest_main_thread_busy_ms: round(Math.max(...rec.timerGaps)),
        moves: rec.moves,
        box_writes: rec.boxWrites,
        cpu_percent_of_a_core: round((cpu / wall) * 100),
      };
    };

    const runs = { floor: [], drag: [] };
    for (let i = 0; i < rounds; i++) {
      runs.floor.push(await phase(false));
      runs.drag.push(await phase(true));
    }
    const moved = await driver.execute(`return document.querySelector('.draggable-element[data-id="main-button"]').style.cssText`);

    // Adding a 1 MB picture: from the press of "Add SVG Element" to its box
    // on the page (render and commit, the markup turned into an image), and
    // to the picture decoded, drawn into its bitmap and a frame shown after.
    const big = bigPicture();
    const adds = [];
    for (let i = 0; i < rounds; i++) {
      const result = await driver.executeAsync(`
        const area = document.querySelector('.playground-sidebar textarea');
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, arguments[0]);
        area.dispatchEvent(new Event('input', { bubbles: true }));
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
        const content = document.querySelector('.canvas-content');
        const drawn = (canvas) => canvas.getAttribute('width') === String(100 * (window.devicePixelRatio || 1));
        let committed = null;
        const t0 = performance.now();
        const shownAt = new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            const canvas = content.querySelector('.draggable-element:last-child canvas');
            if (canvas && committed === null) committed = performance.now() - t0;
            if (canvas && drawn(canvas)) {
              observer.disconnect();
              resolve();
            }
          });
          observer.observe(content, { childList: true, subtree: true, attributes: true });
        });
        document.querySelector('.primary-btn').click();
        await shownAt;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const shown = performance.now() - t0;
        return { committed, shown };`, big);
      if (result.rejected) throw new Error(result.rejected);
      adds.push(result.value);
      if (i < rounds - 1) await driver.execute(`document.querySelector('.layer-item:last-child .del-btn').click(); return true;`);
      await sleep(500);
    }
    // The 1 MB picture itself dragged (its markup is a megabyte of the code text).
    const bigId = await driver.execute(`return document.querySelector('.canvas-content .draggable-element:last-child').dataset.id`);
    const withBig = await phase(true, bigId);

    const summary = (list, key) => ({ median: round(median(list.map((x) => x[key]))), max: round(Math.max(...list.map((x) => x[key]))) });
    const keys = ['fps', 'longest_frame_ms', 'p95_frame_ms', 'longest_main_thread_busy_ms', 'moves', 'box_writes', 'cpu_percent_of_a_core'];
    return {
      elements: 50,
      rounds,
      seconds_per_phase: seconds,
      floor: Object.fromEntries(keys.map((k) => [k, summary(runs.floor, k)])),
      drag: Object.fromEntries(keys.map((k) => [k, summary(runs.drag, k)])),
      runs,
      button_after_drags: moved,
      add_1mb: {
        svg_bytes: big.length,
        committed_ms: adds.map((a) => round(a.committed)),
        until_shown_ms: adds.map((a) => round(a.shown)),
      },
      drag_of_the_1mb_picture: withBig,
    };
  } finally {
    await launcher.stop();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const options = { build: resolve('build-bench'), rounds: 3, seconds: 4 };
  for (let i = 2; i < process.argv.length; i += 2) {
    const name = process.argv[i].replace(/^--/, '');
    if (!(name in options)) throw new Error(`unknown option ${process.argv[i]}`);
    options[name] = name === 'build' ? resolve(process.argv[i + 1]) : Number(process.argv[i + 1]);
  }
  const result = await benchDesigner({
    launcherBinary: join(options.build, 'bin/quorvalen-launcher'),
    rounds: options.rounds,
    seconds: options.seconds,
  });
  console.log(JSON.stringify(result, null, 2));
}
