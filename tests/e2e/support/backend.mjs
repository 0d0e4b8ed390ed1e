// The loopback backend fixture for end-to-end runs: started on the port the
// dev build settings name, with its own certificate, stopped when the test ends.
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

// `certDir` may hold a key.pem and cert.pem made beforehand; without one the
// fixture makes a self-signed certificate of its own.
export async function startBackend({ port = 47443, args = [], certDir = mkdtempSync(join(tmpdir(), 'qvl-cert-')) } = {}) {
  const child = spawn(
    process.execPath,
    [join(root, 'tests/fixtures/backend/server.mjs'), '--port', String(port), '--cert-dir', certDir,
      '--exit-with-stdin', ...args],
    { stdio: ['pipe', 'pipe', 'ignore'] },
  );
  const first = await new Promise((resolveLine, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => resolveLine(JSON.parse(line)));
    child.once('exit', (code) => reject(new Error(`backend fixture exited with ${code}`)));
  });
  const exited = new Promise((done) => {
    if (child.exitCode !== null || child.signalCode !== null) done();
    else child.once('exit', done);
  });
  const controlUrl = `http://127.0.0.1:${first.controlPort}`;
  return {
    ...first,
    async control(state) {
      const response = await fetch(`${controlUrl}/__control`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(state),
      });
      if (!response.ok) throw new Error(`control ${response.status}`);
      return response.json();
    },
    async stats() {
      return (await fetch(`${controlUrl}/__stats`)).json();
    },
    // The last requests the second origin got: { method, url, origin }.
    async siteRequests() {
      return (await (await fetch(`${controlUrl}/__site`)).json()).requests;
    },
    // Resolves once the fixture has exited and its ports are free again.
    stop() {
      child.stdin.end();
      child.kill('SIGINT');
      return exited;
    },
  };
}
