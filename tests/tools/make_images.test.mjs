// Runs the picture generator into temporary folders and checks what the page
// and the window icon rely on: exact sizes, 8-bit RGBA PNGs, the icon pixels
// equal to logo.png, and byte-identical output on a second run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const script = join(root, 'tools/images/make-images.mjs');

const EXPECTED = {
  'background.png': [1200, 800],
  'qvl.png': [397, 334],
  'logo.png': [727, 723],
  'player.png': [59, 59],
  'frametext.png': [397, 63],
  'frametexthover.png': [398, 64],
};

function generate(t) {
  const dir = mkdtempSync(join(tmpdir(), 'qvl-images-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const icon = join(dir, 'icon', 'logo.rgba');
  const run = spawnSync(process.execPath, [script, '--out', join(dir, 'public'), '--icon-rgba', icon], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const images = join(dir, 'public', 'assets', 'images');
  const files = Object.fromEntries(readdirSync(images).map((name) => [name, readFileSync(join(images, name))]));
  return { files, icon: readFileSync(icon) };
}

const alphaAt = (png, x, y) => png.data[(y * png.width + x) * 4 + 3];

test('pictures: sizes, 8-bit RGBA, icon pixels, determinism', (t) => {
  const first = generate(t);
  assert.deepEqual(Object.keys(first.files).sort(), Object.keys(EXPECTED).sort());

  for (const [name, [width, height]] of Object.entries(EXPECTED)) {
    const bytes = first.files[name];
    // IHDR: width, height, bit depth 8, colour type 6 (RGBA), no interlace
    assert.equal(bytes.readUInt32BE(16), width, `${name} width`);
    assert.equal(bytes.readUInt32BE(20), height, `${name} height`);
    assert.equal(bytes[24], 8, `${name} bit depth`);
    assert.equal(bytes[25], 6, `${name} colour type`);
    assert.equal(bytes[28], 0, `${name} interlace`);
  }

  const logo = PNG.sync.read(first.files['logo.png']);
  assert.equal(first.icon.length, 727 * 723 * 4);
  assert.ok(first.icon.equals(logo.data), 'icon RGBA differs from logo.png pixels');

  // the emblems sit on transparency; the background is an opaque photograph
  for (const name of ['logo.png', 'qvl.png']) {
    const png = PNG.sync.read(first.files[name]);
    assert.equal(alphaAt(png, 0, 0), 0, `${name} corner`);
    assert.equal(alphaAt(png, png.width - 1, png.height - 1), 0, `${name} corner`);
    assert.ok(png.data.some((v, i) => i % 4 === 3 && v === 255), `${name} has no opaque stroke`);
  }
  const bg = PNG.sync.read(first.files['background.png']);
  assert.ok(bg.data.every((v, i) => i % 4 !== 3 || v === 255), 'background is not opaque');

  const second = generate(t);
  for (const name of Object.keys(EXPECTED)) assert.ok(second.files[name].equals(first.files[name]), `${name} differs between runs`);
  assert.ok(second.icon.equals(first.icon), 'icon differs between runs');
});

test('missing arguments are refused', () => {
  const run = spawnSync(process.execPath, [script, '--out', tmpdir()], { encoding: 'utf8' });
  assert.notEqual(run.status, 0);
  assert.match(run.stderr, /usage/);
});
