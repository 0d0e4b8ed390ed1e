#!/usr/bin/env node
// A game sidecar driven by the test: installed beside a copied launcher as
// launcher-sidecar.exe (CommonJS, since Node reads a file of that name as
// such). It records the request line it receives in requests.jsonl beside
// itself, then follows the commands the test appends to commands.txt there
// (only those written after it started):
//   OUT <text>       writes the text and a line feed to standard output
//   FLOOD <n>        writes n PROGRESS lines, the last one at 100 %
//   EXIT <code>      ends with that exit code
//   SIGNAL <name>    ends by that signal (e.g. SIGKILL)
//   STAMP <file>     writes the time (ms since the epoch) into that file
//                    beside itself, once everything before it was written
// Left alone, it ends by itself after three minutes.
'use strict';
const { appendFileSync, existsSync, readFileSync, statSync, writeFileSync } = require('node:fs');
const { join } = require('node:path');
const { createInterface } = require('node:readline');

const here = __dirname;
const commandsFile = join(here, 'commands.txt');
let offset = existsSync(commandsFile) ? statSync(commandsFile).size : 0;

const write = (text) => new Promise((resolve) => {
  if (process.stdout.write(text)) resolve();
  else process.stdout.once('drain', resolve);
});

async function run(command) {
  const [word, ...rest] = command.split(' ');
  const argument = rest.join(' ');
  if (word === 'OUT') await write(argument + '\n');
  else if (word === 'FLOOD') {
    const count = Number(argument);
    let chunk = '';
    for (let i = 1; i <= count; i++) {
      chunk += `{"Status":"PROGRESS","Message":"flood","Progress":${((i * 100) / count).toFixed(3)}}\n`;
      if (chunk.length > 65536 || i === count) {
        await write(chunk);
        chunk = '';
      }
    }
  } else if (word === 'EXIT') {
    await write('');
    process.exit(Number(argument));
  } else if (word === 'SIGNAL') process.kill(process.pid, argument);
  else if (word === 'STAMP') writeFileSync(join(here, argument), String(Date.now()));
}

async function main() {
  const input = createInterface({ input: process.stdin });
  const request = await new Promise((resolve) => {
    input.once('line', resolve);
    input.once('close', () => resolve(''));
  });
  appendFileSync(join(here, 'requests.jsonl'), request + '\n');
  setTimeout(() => process.exit(0), 180_000).unref();
  for (;;) {
    const size = existsSync(commandsFile) ? statSync(commandsFile).size : 0;
    if (size > offset) {
      const text = readFileSync(commandsFile).subarray(offset).toString('utf8');
      const end = text.lastIndexOf('\n');
      if (end >= 0) {
        offset += Buffer.byteLength(text.slice(0, end + 1));
        for (const command of text.slice(0, end).split('\n')) if (command) await run(command);
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

main();
