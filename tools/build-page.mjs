#!/usr/bin/env node
// Builds the page for one build-settings profile into <out>/dist, with the
// generated pictures, and writes the emblem's raw pixels to <out>/logo.rgba
// for the window icon.
//
//   node tools/build-page.mjs --profile <release|dev> --out <folder>
import { spawnSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const out = resolve(args.out);
const publicDir = join(out, 'public');

function run(command, commandArgs, env = {}) {
  const result = spawnSync(command, commandArgs, { cwd: root, stdio: 'inherit', env: { ...process.env, ...env } });
  if (result.status !== 0) process.exit(result.status ?? 1);
}

rmSync(publicDir, { recursive: true, force: true });
mkdirSync(publicDir, { recursive: true });
run(process.execPath, [join(root, 'tools/images/make-images.mjs'), '--out', publicDir, '--icon-rgba', join(out, 'logo.rgba')]);
run(process.execPath, [join(root, 'node_modules/vite/bin/vite.js'), 'build', '--config', 'ui/vite.config.js', '--logLevel', 'warn'], {
  QVL_BUILD_PROFILE: args.profile ?? 'release',
  QVL_PUBLIC_DIR: publicDir,
  QVL_OUT_DIR: join(out, 'dist'),
});
