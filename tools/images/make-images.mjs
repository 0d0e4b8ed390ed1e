#!/usr/bin/env node
// Draws the page's pictures from code into <publicDir>/assets/images and
// writes the emblem's raw RGBA pixels (rows top to bottom) for the window
// icon. Deterministic: the same bytes on every run.
//
//   node tools/images/make-images.mjs --out <publicDir> --icon-rgba <file>
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { encodePng } from './draw.mjs';
import * as background from './background.mjs';
import * as frame from './frame.mjs';
import * as logo from './logo.mjs';
import * as player from './player.mjs';
import * as qvl from './qvl.mjs';

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || argv[i + 1] === undefined) throw new Error(`bad argument: ${argv[i]}`);
    args[argv[i].slice(2)] = argv[i + 1];
  }
  if (!args.out || !args['icon-rgba']) throw new Error('usage: make-images.mjs --out <publicDir> --icon-rgba <file>');
  return args;
}

const PICTURES = [
  ['background.png', () => background.render()],
  ['qvl.png', () => qvl.render()],
  ['logo.png', () => logo.render()],
  ['player.png', () => player.render()],
  ['frametext.png', () => frame.render(false)],
  ['frametexthover.png', () => frame.render(true)],
];

function main() {
  let args;
  try {
    args = parseArgs(process.argv.slice(2));
  } catch (e) {
    console.error(e.message);
    process.exit(2);
  }
  const dir = join(resolve(args.out), 'assets', 'images');
  mkdirSync(dir, { recursive: true });
  for (const [name, draw] of PICTURES) {
    const canvas = draw();
    const rgba = canvas.toRGBA();
    writeFileSync(join(dir, name), encodePng(canvas.width, canvas.height, rgba));
    if (name === 'logo.png') {
      const icon = resolve(args['icon-rgba']);
      mkdirSync(dirname(icon), { recursive: true });
      writeFileSync(icon, rgba);
    }
  }
}

main();
