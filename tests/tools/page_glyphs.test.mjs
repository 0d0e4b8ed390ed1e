// Every non-ASCII character the page's code writes must have a glyph in the
// fonts carried with the page: the display face (NewZelek) or one of the
// "QVL Symbols" faces of the style sheet, within that face's unicode-range.
// Otherwise a machine without a matching system font shows an empty box.
// The symbol faces, in turn, hold only code points the page uses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const uiSrc = join(root, 'ui/src');
const styleSheet = join(uiSrc, 'styles.css');
const displayFace = join(root, 'ui/assets/fonts/newzelekc.otf');
const SYMBOL_FAMILY = 'QVL Symbols';

// Regional indicators make the language list's flags, which the list keeps
// with each language but does not show.
const notShown = (cp) => cp >= 0x1f1e6 && cp <= 0x1f1ff;

const hex = (cp) => 'U+' + cp.toString(16).toUpperCase().padStart(4, '0');

// The code points an sfnt font (TrueType or CFF outlines) maps to a glyph,
// from its Unicode cmap subtables (formats 4 and 12).
function cmapOf(file) {
  const font = readFileSync(file);
  const tag = font.toString('latin1', 0, 4);
  assert.ok(tag === 'OTTO' || tag === '\x00\x01\x00\x00', `${file}: not an sfnt font`);
  let cmap = -1;
  for (let i = 0, n = font.readUInt16BE(4); i < n; i++) {
    const record = 12 + 16 * i;
    if (font.toString('latin1', record, record + 4) === 'cmap') cmap = font.readUInt32BE(record + 8);
  }
  assert.ok(cmap >= 0, `${file}: no cmap table`);
  const mapped = new Set();
  for (let i = 0, n = font.readUInt16BE(cmap + 2); i < n; i++) {
    const platform = font.readUInt16BE(cmap + 4 + 8 * i);
    const encoding = font.readUInt16BE(cmap + 6 + 8 * i);
    if (!(platform === 0 || (platform === 3 && (encoding === 1 || encoding === 10)))) continue;
    const sub = cmap + font.readUInt32BE(cmap + 8 + 8 * i);
    const format = font.readUInt16BE(sub);
    if (format === 4) {
      const segments = font.readUInt16BE(sub + 6) / 2;
      const ends = sub + 14;
      const starts = ends + 2 * segments + 2;
      const deltas = starts + 2 * segments;
      const rangeOffsets = deltas + 2 * segments;
      for (let s = 0; s < segments; s++) {
        const end = font.readUInt16BE(ends + 2 * s);
        const start = font.readUInt16BE(starts + 2 * s);
        const delta = font.readInt16BE(deltas + 2 * s);
        const rangeOffset = font.readUInt16BE(rangeOffsets + 2 * s);
        for (let cp = start; cp <= end && cp !== 0xffff; cp++) {
          let glyph;
          if (rangeOffset === 0) glyph = (cp + delta) & 0xffff;
          else {
            glyph = font.readUInt16BE(rangeOffsets + 2 * s + rangeOffset + 2 * (cp - start));
            if (glyph !== 0) glyph = (glyph + delta) & 0xffff;
          }
          if (glyph !== 0) mapped.add(cp);
        }
      }
    } else if (format === 12) {
      for (let g = 0, groups = font.readUInt32BE(sub + 12); g < groups; g++) {
        const group = sub + 16 + 12 * g;
        const start = font.readUInt32BE(group);
        const end = font.readUInt32BE(group + 4);
        const firstGlyph = font.readUInt32BE(group + 8);
        for (let cp = start; cp <= end; cp++) if (firstGlyph + (cp - start) !== 0) mapped.add(cp);
      }
    }
  }
  return mapped;
}

// The style sheet's faces of the symbol family: file and unicode-range.
function symbolFaces() {
  const css = readFileSync(styleSheet, 'utf8');
  const faces = [];
  for (const [, body] of css.matchAll(/@font-face\s*{([^}]*)}/g)) {
    if (!new RegExp(`font-family:\\s*"${SYMBOL_FAMILY}"`).test(body)) continue;
    const src = body.match(/src:\s*url\("([^"?]+)(?:\?[^"]*)?"\)/);
    const range = body.match(/unicode-range:\s*([^;]+);/);
    assert.ok(src && range, `a "${SYMBOL_FAMILY}" face without src or unicode-range: ${body}`);
    const codePoints = new Set();
    for (const part of range[1].split(',')) {
      const [, from, to] = part.trim().match(/^U\+([0-9A-F]+)(?:-([0-9A-F]+))?$/i);
      for (let cp = parseInt(from, 16); cp <= parseInt(to ?? from, 16); cp++) codePoints.add(cp);
    }
    faces.push({ file: resolve(uiSrc, src[1]), codePoints });
  }
  return faces;
}

// Non-ASCII characters in the page's code outside comments (escapes such as
// '\u2715' included), with the files that write them.
function charactersOfPage() {
  const found = new Map();
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (/\.jsx?$/.test(entry.name) && !/\.test\.jsx?$/.test(entry.name) && entry.name !== 'test-setup.js') {
        const code = readFileSync(path, 'utf8')
          .replace(/\/\*[\s\S]*?\*\//g, '')
          .replace(/(^|\s)\/\/.*$/gm, '$1')
          .replace(/\\u\{([0-9a-fA-F]+)\}|\\u([0-9a-fA-F]{4})/g, (_, long, short) => String.fromCodePoint(parseInt(long ?? short, 16)));
        for (const ch of code) {
          const cp = ch.codePointAt(0);
          if (cp < 0x80 || notShown(cp)) continue;
          if (!found.has(cp)) found.set(cp, new Set());
          found.get(cp).add(path.slice(root.length + 1));
        }
      }
    }
  };
  walk(uiSrc);
  return found;
}

test('the page has a glyph for every character its code writes, and the symbol faces only for those', () => {
  const display = cmapOf(displayFace);
  const faces = symbolFaces();
  assert.ok(faces.length > 0, `no "${SYMBOL_FAMILY}" face in the style sheet`);

  const symbols = new Set();
  for (const { file, codePoints } of faces) {
    const mapped = cmapOf(file);
    const missing = [...codePoints].filter((cp) => !mapped.has(cp));
    assert.deepEqual(missing.map(hex), [], `${file} lacks glyphs its unicode-range names`);
    for (const cp of codePoints) symbols.add(cp);
  }

  const used = charactersOfPage();
  const boxes = [...used].filter(([cp]) => !display.has(cp) && !symbols.has(cp));
  assert.deepEqual(
    boxes.map(([cp, files]) => `${hex(cp)} ${String.fromCodePoint(cp)} (${[...files].join(', ')})`),
    [],
    'characters without a glyph in the fonts carried with the page',
  );

  const unused = [...symbols].filter((cp) => !used.has(cp) || display.has(cp));
  assert.deepEqual(unused.map(hex), [], 'symbol faces hold code points the page does not need from them');
});

test('the cmap reader sees what a font maps and nothing it does not', () => {
  // The display face is Play: Latin, Cyrillic, Latin-1 signs; no arrows, no CJK.
  const display = cmapOf(displayFace);
  for (const ch of 'AzЖё×—') assert.ok(display.has(ch.codePointAt(0)), `Play maps ${ch}`);
  for (const cp of [0x2192, 0x3009, 0x1f6e0]) assert.ok(!display.has(cp), `Play does not map ${hex(cp)}`);
});
