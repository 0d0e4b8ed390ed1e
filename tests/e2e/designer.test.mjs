// The layout tool at "/playground" in the real launcher window: reached
// signed out and signed in, layer rows and labels as written, pasted
// pictures drawn at their own size (and hostile ones inert), a real pointer
// drag at 200 %, Copy to the X clipboard, and the window buttons a pointer
// reaches over the tool's own title bar.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { after, afterEach, before, describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { startBackend } from './support/backend.mjs';
import { screenPoint, screenshotWindow, startLauncher, xWindowFacts } from './support/launcher.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => spawnSync('xdotool', args.map(String), { encoding: 'utf8' });
const PLAYGROUND = 'qvl://localhost/playground';
const RED_SQUARE = '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><rect width="100" height="100" fill="#ff0000"/></svg>';

// A plain HTTP listener on loopback that counts what reaches it: pictures
// must not load anything from outside.
function startProbeServer() {
  const seen = [];
  const server = createServer((req, res) => {
    seen.push(req.url);
    res.writeHead(404).end();
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ seen, base: `http://127.0.0.1:${server.address().port}`, close: () => server.close() }));
  });
}

describe('Designer in the real window', { timeout: 300_000 }, () => {
  let backend;
  let probe;
  let launcher;
  let driver;

  const q = (selector, expression = 'el') =>
    driver.execute(`const el = document.querySelector(arguments[0]); return el ? (${expression}) : null;`, selector);
  const click = (selector) => driver.execute(`document.querySelector(arguments[0]).click(); return true;`, selector);
  const codeText = () =>
    driver.execute(`const block = document.querySelector('.code-block').cloneNode(true);
      block.querySelector('.copy-btn').remove();
      return block.textContent;`);
  // Waits until the button's box carries exactly these classes.
  const buttonClassIs = (className) =>
    driver.waitFor(`return document.querySelector('.draggable-element[data-id="main-button"]').className === ${JSON.stringify(className)}`,
      { timeout: 5000 });
  const rect = (selector) =>
    q(selector, '(({ left, top, width, height }) => ({ left, top, width, height }))(el.getBoundingClientRect())');
  async function setValue(selector, value) {
    await driver.execute(
      `const el = document.querySelector(arguments[0]);
       const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
       Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
       el.dispatchEvent(new Event('input', { bubbles: true }));
       return true;`,
      selector,
      value,
    );
  }
  async function addPicture(svg) {
    const before = await driver.execute(`return document.querySelectorAll('.draggable-element').length`);
    await setValue('.playground-sidebar textarea', svg);
    await click('.primary-btn');
    await driver.waitFor(`return document.querySelectorAll('.draggable-element').length === ${before + 1}`);
    return driver.execute(`return document.querySelector('.canvas-content .draggable-element:last-child').dataset.id`);
  }
  // Pictures are decoded and drawn after they are added.
  const picturesSettled = () => sleep(400);
  const openPlayground = async () => {
    await driver.navigate(PLAYGROUND);
    await driver.waitFor(`return !document.querySelector('.splash-screen') && !!document.querySelector('.playground-container')`);
  };
  // The box of the red pixels on screen within a region of the page, relative
  // to the region's corner, or null when there are none.
  async function redExtent({ left, top, width, height }) {
    const shot = PNG.sync.read(await driver.screenshot());
    let found = null;
    for (let y = Math.max(0, Math.round(top)); y < Math.min(shot.height, Math.round(top + height)); y++) {
      for (let x = Math.max(0, Math.round(left)); x < Math.min(shot.width, Math.round(left + width)); x++) {
        const i = (shot.width * y + x) * 4;
        if (!(shot.data[i] > 200 && shot.data[i + 1] < 60 && shot.data[i + 2] < 60)) continue;
        const [rx, ry] = [x - Math.round(left), y - Math.round(top)];
        found = found
          ? { left: Math.min(found.left, rx), top: Math.min(found.top, ry), right: Math.max(found.right, rx + 1), bottom: Math.max(found.bottom, ry + 1) }
          : { left: rx, top: ry, right: rx + 1, bottom: ry + 1 };
      }
    }
    return found;
  }
  // Polls the red extent until it is as expected (pictures are decoded and
  // drawn after they are added) and gives the last one seen.
  async function redExtentSettled(region, expected) {
    const near = (a) => a && Object.keys(expected).every((k) => Math.abs(a[k] - expected[k]) <= 1);
    let seen = await redExtent(region);
    for (let i = 0; i < 50 && !near(seen); i++) {
      await sleep(100);
      seen = await redExtent(region);
    }
    return seen;
  }

  before(async () => {
    backend = await startBackend();
    probe = await startProbeServer();
    launcher = await startLauncher({ env: { QVL_EXTRA_CA_FILE: backend.certFile } });
    driver = launcher.driver;
    await driver.waitFor('return document.readyState === "complete" && !!document.querySelector(".login-page")');
  });

  // A failed step never leaves the pointer's button held for the next test.
  afterEach(() => {
    xdotool('mouseup', 1);
  });

  after(async () => {
    await launcher?.stop();
    backend?.stop();
    probe?.close();
  });

  test('signed out, "/playground" shows the tool with its one button and its code', async () => {
    await openPlayground();
    assert.equal(await q('.titlebar-text', 'el.textContent'), 'Quorvalen Designer');
    assert.deepEqual(
      await driver.execute(`return [...document.querySelectorAll('.layer-item')].map((r) => [r.textContent.slice(0, 15), r.className])`),
      [['🔘 CYBER BUTTON', 'layer-item active']],
    );
    const code = await codeText();
    assert.ok(code.startsWith("/* Layout Composition */\n<div style={{ position: 'relative', width: '100%', height: '100%' }}>\n  <div className=\"btn-wrapper-main-button\">"));
    assert.ok(code.includes('        CYBER BUTTON\n') && code.includes('        left: 100px;\n') && code.endsWith('  </div>\n</div>'));
    // The background is the kit's animated canvas, drawn behind the panels.
    assert.equal(await q('.playground-container > canvas.shader-bg', 'true'), true);
    assert.equal(await q('.canvas-content', 'el.style.transform'), 'scale(1)');
  });

  test('a layer row shows its marker, a space and the name', async () => {
    // The marker as laid out in the row (from its glyph to the name) against
    // the marker's text laid out on its own, its space kept.
    const { shown, written, glyph } = await driver.execute(`const info = document.querySelector('.layer-item .layer-info');
      const marker = info.firstChild;
      const range = document.createRange();
      range.selectNodeContents(marker);
      const shown = info.querySelector('.layer-name').getBoundingClientRect().left - range.getBoundingClientRect().left;
      const width = (text) => {
        const probe = document.createElement('span');
        probe.style.whiteSpace = 'pre';
        probe.textContent = text;
        info.append(probe);
        const { width } = probe.getBoundingClientRect();
        probe.remove();
        return width;
      };
      return { shown, written: width(marker.textContent), glyph: width(marker.textContent.trim()) };`);
    assert.ok(written - glyph > 2, `a space after the marker is ${written - glyph} px wide`);
    assert.ok(Math.abs(shown - written) < 0.5, `the name starts ${shown} px after the marker; with its space the marker is ${written} px`);
  });

  test('the canvas and code labels show as written, not in capitals', async () => {
    // innerText is the text as shown, case changes included.
    assert.deepEqual(
      await driver.execute(`return [...document.querySelectorAll('.preview-label')].map((label) => label.innerText)`),
      ['Canvas (Scale: 1x)', 'Generated Composition Code'],
    );
  });

  test('a pasted picture shows at its own size: a 50 × 50 square covers the top-left quarter of its box', async () => {
    const square = '<svg xmlns="http://www.w3.org/2000/svg" width="50" height="50"><rect width="50" height="50" fill="#ff0000"/></svg>';
    const id = await addPicture(square);
    const box = await rect(`.draggable-element[data-id="${id}"]`);
    assert.deepEqual([box.width, box.height], [100, 100]);
    const region = { left: box.left - 20, top: box.top - 20, width: box.width + 40, height: box.height + 40 };
    const red = await redExtentSettled(region, { left: 20, top: 20, right: 70, bottom: 70 });
    assert.deepEqual(red, { left: 20, top: 20, right: 70, bottom: 70 });
    assert.ok((await codeText()).includes(`    ${square}\n  </div>`));
    await screenshotWindow('designer-square.png');
    await click('.layer-item:last-child .del-btn');
  });

  test('a picture with a viewBox and no size takes the box\'s width and stays round in a 200 × 100 box', async () => {
    const id = await addPicture('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><circle cx="50" cy="50" r="50" fill="#ff0000"/></svg>');
    await setValue('.playground-sidebar input[aria-label="Width"]', '200');
    const box = await rect(`.draggable-element[data-id="${id}"]`);
    assert.deepEqual([box.width, box.height], [200, 100]);
    // As in the page, the picture is 200 × 200 and reaches below its box.
    const region = { left: box.left - 20, top: box.top - 20, width: 240, height: 240 };
    const red = await redExtentSettled(region, { left: 20, top: 20, right: 220, bottom: 220 });
    assert.ok(red, 'nothing red shown');
    const [w, h] = [red.right - red.left, red.bottom - red.top];
    assert.ok(Math.abs(w - h) <= 1 && Math.abs(w - 200) <= 1, `the circle is ${w} × ${h}`);
    await screenshotWindow('designer-circle.png');
    await click('.layer-item:last-child .del-btn');
  });

  test('a picture stands where the same markup in the page would stand', async () => {
    const NS = 'xmlns="http://www.w3.org/2000/svg"';
    const cases = [
      `<svg ${NS} width="50" height="50"/>`,
      `<svg ${NS} width="10" height="10"/>`,
      `<svg ${NS} viewBox="0 0 100 100"/>`,
      `<svg ${NS}/>`,
      `<svg ${NS} width="50%"/>`,
      `<svg ${NS} viewBox="0 0 40 20" width="80"/>`,
      `<svg ${NS} height="2em" viewBox="0 0 1 1"/>`,
      `<svg ${NS} style="width: 120px; height: 30px"/>`,
    ];
    for (const markup of cases) {
      const id = await addPicture(markup);
      await setValue('.playground-sidebar input[aria-label="Width"]', '200');
      const preview = `.draggable-element[data-id="${id}"] .svg-preview`;
      const compare = () => driver.execute(`const within = (el, outer) => {
          if (!el) return null;
          const [a, b] = [el.getBoundingClientRect(), outer.getBoundingClientRect()];
          return [a.left - b.left, a.top - b.top, a.width, a.height];
        };
        const preview = document.querySelector(arguments[0]);
        const shown = within(preview.querySelector('canvas'), preview);
        // The same markup put into a box of the same size beside it.
        const box = document.createElement('div');
        box.style.cssText = preview.parentNode.style.cssText;
        box.innerHTML = arguments[1];
        preview.parentNode.after(box);
        const inPage = within(box.firstChild, box);
        box.remove();
        return [shown, inPage];`, preview, markup);
      // The picture follows its box's new width with the next layout.
      let [shown, inPage] = await compare();
      for (let i = 0; i < 30 && JSON.stringify(shown) !== JSON.stringify(inPage); i++) {
        await sleep(100);
        [shown, inPage] = await compare();
      }
      assert.deepEqual(shown, inPage, markup);
      await click('.layer-item:last-child .del-btn');
    }
  });

  test('hostile pictures run nothing and load nothing', async () => {
    const P = probe.base;
    const F = `https://localhost:${backend.port}`;
    const cases = [
      ['event attribute', `<svg xmlns="http://www.w3.org/2000/svg" onload="window.__qvlHit='onload'"><rect width="9" height="9"/></svg>`],
      ['animation event', `<svg><rect width="9" height="9"><animate attributeName="x" from="0" to="5" dur="0.1s" onbegin="window.__qvlHit='onbegin'"/></rect></svg>`],
      ['script element', `<svg><script>window.__qvlHit='script'</script></svg>`],
      ['foreign object', `<svg><foreignObject width="50" height="50"><img src="${P}/fo.png" onerror="window.__qvlHit='fo'"/></foreignObject></svg>`],
      ['javascript link', `<svg><a href="javascript:window.__qvlHit='link'"><rect width="90" height="90"/></a></svg>`],
      ['external image', `<svg><image href="${P}/image.png" width="9" height="9"/><image xlink:href="${F}/img.png" width="9" height="9"/></svg>`],
      ['style import', `<svg><style>@import url("${P}/import.css"); rect { fill: url("${P}/fill.svg#p") }</style><rect width="9" height="9"/></svg>`],
      ['inline style url', `<svg style="background-image:url('${F}/bg.png')"><use href="${P}/sprite.svg#a"/></svg>`],
      ['HTML without a picture', `<img src="${P}/plain.png" onerror="window.__qvlHit='img'">`],
    ];
    await backend.control({ mode: 'normal' });
    const fixtureBefore = (await backend.stats()).connections;
    const canvasesBefore = await driver.execute(`return document.querySelectorAll('.svg-preview > canvas').length`);
    for (const [name, markup] of cases) {
      await addPicture(markup);
      await picturesSettled();
      await sleep(250);
      assert.equal(await driver.execute(`return window.__qvlHit ?? null`), null, name);
    }
    await sleep(500);
    assert.deepEqual(probe.seen, []);
    assert.equal((await backend.stats()).connections, fixtureBefore);
    assert.equal(await q('.canvas-content svg:not(:empty), .canvas-content script, .canvas-content [onload]', 'true'), null);
    // The only markup of a picture in the page: an empty frame with the sizing of its root.
    const frameAttributes = await driver.execute(
      `return [...new Set([...document.querySelectorAll('.canvas-content svg')].flatMap((svg) => svg.getAttributeNames()))]`);
    assert.deepEqual(frameAttributes.filter((name) => !['aria-hidden', 'width', 'height', 'viewBox', 'style'].includes(name)), []);
    // Each picture is a bitmap; markup without a picture shows as text.
    assert.equal(await driver.execute(`return document.querySelectorAll('.svg-preview > canvas').length`), canvasesBefore + cases.length - 1);

    // The same markup put into the page itself does run and load: the probes
    // above would have seen it.
    await driver.execute(`const box = document.createElement('div');
      box.innerHTML = arguments[0];
      document.body.append(box);
      setTimeout(() => box.remove(), 1000);
      return true;`, `<img src="${P}/control.png" onerror="window.__qvlHit='control'">`);
    await driver.waitFor(`return window.__qvlHit === 'control'`);
    assert.deepEqual(probe.seen, ['/control.png']);
    await driver.execute(`delete window.__qvlHit; return true;`);
  });

  test('a picture resized through its number boxes, and the code follows', async () => {
    const id = await addPicture(RED_SQUARE);
    await setValue('.playground-sidebar input[aria-label="Width"]', '160');
    await setValue('.playground-sidebar input[aria-label="Height"]', '');
    const box = await rect(`.draggable-element[data-id="${id}"]`);
    assert.deepEqual([box.width, box.height], [160, 0]);
    assert.ok((await codeText()).includes("left: '50px', top: '50px', width: '160px', height: '0px' }}>"));
    await click(`.layer-item:last-child .del-btn`);
  });

  test('a real pointer drag at 200 % moves by the travel over the zoom; a release over the title bar ends it', async () => {
    // The button comes to the front, so no picture lies over it.
    await click('.layer-item:first-child .layer-btn[title="Bring to Front"]');
    for (let i = 0; i < 10; i++) await click('.zoom-controls .zoom-btn:nth-child(3)');
    assert.equal(await q('.zoom-text', 'el.textContent'), '200%');
    const zoom = await q('.preview-label', 'Number(/Scale: (.*)x/.exec(el.textContent)[1])');
    assert.ok(Math.abs(zoom - 2) < 1e-9, String(zoom));

    const box = await rect('.draggable-element[data-id="main-button"]');
    const [sx, sy] = await screenPoint(box.left + 40, box.top + 20);
    xdotool('mousemove', sx, sy);
    await sleep(150);
    xdotool('mousedown', 1);
    await buttonClassIs('draggable-element selected dragging');
    const [dx, dy] = [240, 130];
    for (let i = 1; i <= 10; i++) {
      xdotool('mousemove', sx + (dx * i) / 10, sy + (dy * i) / 10);
      await sleep(40);
    }
    // The last move shows with the next frame drawn.
    const position = async () => {
      const code = await codeText();
      return [Number(/left: (-?[\d.e-]+)px;/.exec(code)[1]), Number(/top: (-?[\d.e-]+)px;/.exec(code)[1])];
    };
    const expected = [100 + dx / zoom, 100 + dy / zoom];
    const near = ([x, y]) => Math.abs(x - expected[0]) < 1e-6 && Math.abs(y - expected[1]) < 1e-6;
    let [left, top] = await position();
    for (let i = 0; i < 30 && !near([left, top]); i++) {
      await sleep(100);
      [left, top] = await position();
    }
    assert.ok(near([left, top]), `at ${left}, ${top}; expected ${expected}`);
    await screenshotWindow('designer-drag.png');

    // Up over the launcher's own title bar, and let go there.
    const win = await xWindowFacts();
    xdotool('mousemove', win.x + 600, win.y + 10);
    await sleep(150);
    xdotool('mouseup', 1);
    await buttonClassIs('draggable-element selected');
    const settled = await codeText();
    xdotool('mousemove', win.x + 700, win.y + 500);
    await sleep(300);
    assert.equal(await codeText(), settled, 'the element no longer follows the pointer');
    // The window did not move: the release was no press on the title bar.
    const after = await xWindowFacts();
    assert.deepEqual([after.x, after.y], [win.x, win.y]);
    await click('.zoom-controls .zoom-btn:nth-child(4)');
  });

  test('a drag let go outside the window ends too', async () => {
    // A fresh picture lies at the front, in view.
    const id = await addPicture(RED_SQUARE);
    const selector = `.draggable-element[data-id="${id}"]`;
    const classIs = (className) =>
      driver.waitFor(`return document.querySelector(${JSON.stringify(selector)}).className === ${JSON.stringify(className)}`, { timeout: 5000 });
    const box = await rect(selector);
    const [sx, sy] = await screenPoint(box.left + 20, box.top + 20);
    const win = await xWindowFacts();
    xdotool('mousemove', sx, sy);
    await sleep(150);
    xdotool('mousedown', 1);
    try {
      await classIs('draggable-element selected dragging');
      for (const [x, y] of [[sx + 50, sy + 50], [win.x + win.width + 100, sy + 50]]) {
        xdotool('mousemove', x, y);
        await sleep(100);
      }
    } finally {
      xdotool('mouseup', 1);
    }
    await classIs('draggable-element selected');
    const settled = await codeText();
    xdotool('mousemove', win.x + 700, win.y + 500);
    await sleep(300);
    assert.equal(await codeText(), settled);
  });

  test('Copy puts the code on the clipboard', async () => {
    const copy = await rect('.copy-btn');
    const [x, y] = await screenPoint(copy.left + copy.width / 2, copy.top + copy.height / 2);
    xdotool('mousemove', x, y);
    await sleep(100);
    xdotool('click', 1);
    const expected = await codeText();
    let clip = '';
    for (let i = 0; i < 30 && clip !== expected; i++) {
      await sleep(100);
      clip = spawnSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8', timeout: 5000 }).stdout;
    }
    assert.equal(clip, expected);
  });

  test('signed in, "/playground" shows the tool too', async () => {
    await driver.navigate('qvl://localhost/');
    await driver.waitFor(`return !!document.querySelector('.login-form')`);
    const inputs = '.login-form .cyber-input-group';
    await setValue(`${inputs}:nth-of-type(1) input`, 'demo');
    await setValue(`${inputs}:nth-of-type(2) input`, 'demo123');
    await click('.login-form button[type="submit"]');
    await driver.waitFor(`return location.pathname === '/overview'`);
    await openPlayground();
    assert.ok(await driver.execute(`return !!localStorage.getItem('quorvalen_user')`));
    assert.equal(await q('.layer-name', 'el.textContent'), 'CYBER BUTTON');
    // A fresh composition: nothing was kept from before.
    assert.equal(await driver.execute(`return document.querySelectorAll('.layer-item').length`), 1);
  });

  test('the window buttons a pointer reaches over the tool work: minimise, then close', async () => {
    const reached = async (selector) => {
      const r = await rect(selector);
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      const hit = await driver.execute(`return document.elementFromPoint(arguments[0], arguments[1]).className`, x, y);
      return { point: await screenPoint(x, y), hit };
    };
    const minimise = await reached('.ctrl-btn.minimize');
    const close = await reached('.ctrl-btn.close');
    // The launcher's own title bar lies over the tool's.
    assert.match(minimise.hit, /titlebar-btn/);
    assert.match(close.hit, /titlebar-close/);

    const win = await xWindowFacts();
    xdotool('mousemove', ...minimise.point);
    await sleep(100);
    xdotool('click', 1);
    let state;
    for (let i = 0; i < 30; i++) {
      state = await driver.executeAsync(`return window.__QVL__.invoke('plugin:window|is_minimized', { label: 'main' });`);
      if (state.value === true) break;
      await sleep(100);
    }
    assert.deepEqual(state, { value: true });
    xdotool('windowactivate', '--sync', win.id);
    await sleep(300);

    // The tool's own buttons reach the window shell as well.
    await click('.ctrl-btn.minimize');
    for (let i = 0; i < 30; i++) {
      state = await driver.executeAsync(`return window.__QVL__.invoke('plugin:window|is_minimized', { label: 'main' });`);
      if (state.value === true) break;
      await sleep(100);
    }
    assert.deepEqual(state, { value: true });
    xdotool('windowactivate', '--sync', win.id);
    await sleep(300);

    xdotool('mousemove', ...close.point);
    await sleep(100);
    xdotool('click', 1);
    assert.equal(await launcher.waitForExit(), 0);
  });
});
