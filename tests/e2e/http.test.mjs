// The page's HTTP requests through the host's client, in the real window:
// answers from an allowed host, the cookie jar, refusals outside the
// allow-list without a connection, answers that come before their bodies,
// and a texture turned into an image. Test builds trust the authorities in
// QVL_EXTRA_CA_FILE in the host's client and in the web view alike.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { startBackend } from './support/backend.mjs';
import { makeAuthority, makeServerCertificate } from './support/certificates.mjs';
import { startLauncher } from './support/launcher.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const ACCOUNT_PORT = 47444;

// The echo server on the account page's port, with a certificate of its own.
async function startEchoServer() {
  const dir = mkdtempSync(join(tmpdir(), 'qvl-echo-'));
  const cert = join(dir, 'cert.pem');
  const key = join(dir, 'key.pem');
  spawnSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost',
    '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1', '-days', '1', '-keyout', key, '-out', cert],
  { stdio: 'ignore' });
  const child = spawn(process.execPath, [join(root, 'tests/fixtures/https_echo_server.mjs'), cert, key], {
    env: { ...process.env, QVL_ECHO_PORTS: `${ACCOUNT_PORT} 0` },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  await new Promise((r) => createInterface({ input: child.stdout }).once('line', r));
  return { cert, stop: () => child.stdin.end() };
}

describe('certificates signed by an authority in QVL_EXTRA_CA_FILE', { timeout: 120_000 }, () => {
  const SKIN = '/api/v1/integrations/texture/skins/3f6d0c52-8a41-4e6b-9d3f-1c2b7a5e9f01';
  let backend;
  let stranger;
  let launcher;

  before(async () => {
    const authority = makeAuthority();
    // The backend and its second origin (fallback skin, font style sheet) with
    // a certificate the authority signed; the file holds the authority only.
    const certDir = mkdtempSync(join(tmpdir(), 'qvl-cert-'));
    makeServerCertificate(certDir, authority);
    backend = await startBackend({ certDir });
    // A loopback server whose certificate another authority signed.
    const strangerDir = mkdtempSync(join(tmpdir(), 'qvl-cert-'));
    makeServerCertificate(strangerDir, makeAuthority('Other Authority'));
    stranger = await startBackend({ port: 0, certDir: strangerDir, args: ['--site-port', 'none'] });
    launcher = await startLauncher({ env: { QVL_EXTRA_CA_FILE: authority.certFile } });
    await launcher.driver.waitFor('return !!window.__QVL__');
  });

  after(async () => {
    await launcher?.stop();
    await stranger?.stop();
    // The next block's servers take the same ports.
    await backend?.stop();
  });

  test('the host client and the web view accept the backend; the web view refuses another signer', async () => {
    const { driver } = launcher;
    const fetched = await driver.executeAsync(`
      const q = window.__QVL__.invoke;
      const rid = await q('plugin:http|fetch', { clientConfig: { method: 'GET', url: arguments[0], headers: [],
        data: null, connectTimeout: null, maxRedirections: null } });
      return (await q('plugin:http|fetch_send', { rid })).status;`, `https://localhost:47443${SKIN}`);
    assert.deepEqual(fetched, { value: 200 }, 'the host client reaches the backend');

    // The web view's own loads: the style sheet the page imports at start,
    // and a picture from each server.
    const siteRequests = async () => (await backend.siteRequests()).map((r) => r.url);
    for (let i = 0; i < 50 && !(await siteRequests()).some((url) => url.startsWith('/fonts/css2?')); i++) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok((await siteRequests()).some((url) => url.startsWith('/fonts/css2?')), 'the font style sheet was loaded');

    const picture = (url) => driver.executeAsync(`
      const image = new Image();
      return await new Promise((ok) => {
        image.onload = () => ok(image.naturalWidth);
        image.onerror = () => ok('refused');
        image.src = arguments[0];
      });`, url);
    for (const [url, expected] of [
      ['https://localhost:47444/skin/Strannik', 64],
      [`https://127.0.0.1:${stranger.port}${SKIN}`, 'refused'],
    ]) {
      assert.deepEqual(await picture(url), { value: expected }, url);
    }
    const refused = await stranger.stats();
    assert.ok(refused.connections > 0 && refused.requests === 0,
      `the other signer's server was reached and asked nothing: ${JSON.stringify(refused)}`);
  });
});

describe('HTTP client from the page', { timeout: 120_000 }, () => {
  let echo;
  let backend;
  let launcher;
  let home;

  // One request through the host, as the page's fetch makes it.
  const request = (url, { method = 'GET', headers = [], body = null } = {}) =>
    launcher.driver.executeAsync(
      `const [url, method, headers, body] = arguments;
       const q = window.__QVL__.invoke;
       const rid = await q('plugin:http|fetch', { clientConfig: { method, url, headers,
         data: body === null ? null : btoa(body), connectTimeout: null, maxRedirections: null } });
       const response = await q('plugin:http|fetch_send', { rid });
       const { data } = await q('plugin:http|fetch_read_body', { rid: response.rid });
       return { status: response.status, headers: response.headers, body: atob(data) };`,
      url, method, headers, body,
    );

  before(async () => {
    echo = await startEchoServer();
    // The echo server holds the account page's port, so the backend serves no second origin.
    backend = await startBackend({ args: ['--site-port', 'none'] });
    home = mkdtempSync(join(tmpdir(), 'qvl-home-'));
    // Both loopback certificates are trusted by this test build.
    const bundle = join(home, 'ca.pem');
    spawnSync('sh', ['-c', `cat "${echo.cert}" "${backend.certFile}" > "${bundle}"`]);
    launcher = await startLauncher({ home, env: { QVL_EXTRA_CA_FILE: bundle } });
    await launcher.driver.waitFor('return !!window.__QVL__');
  });

  after(async () => {
    await launcher?.stop();
    echo?.stop();
    backend?.stop();
  });

  test('an allowed host answers with status, headers and body; its cookies go to a private jar', async () => {
    const answer = await request(`https://localhost:${ACCOUNT_PORT}/cookie`, {
      method: 'POST',
      headers: [['Content-Type', 'application/json'], ['X-Hwid', 'hw']],
      body: '{"a":1}',
    });
    assert.equal(answer.value.status, 200);
    assert.ok(answer.value.headers.some(([name, value]) => name === 'content-type' && value === 'application/json'));
    const echoed = JSON.parse(answer.value.body);
    assert.equal(echoed.method, 'POST');
    assert.equal(Buffer.from(echoed.body, 'base64').toString(), '{"a":1}');
    assert.ok(echoed.headers.some(([name, value]) => name === 'X-Hwid' && value === 'hw'));

    const jar = join(home, '.local/share/org.quorvalen.launcher/.cookies');
    assert.equal(statSync(jar).mode & 0o777, 0o600);
    assert.equal(statSync(dirname(jar)).mode & 0o777, 0o700);

    // The persistent cookie goes back with the next request.
    const again = JSON.parse((await request(`https://localhost:${ACCOUNT_PORT}/echo`)).value.body);
    const cookie = again.headers.find(([name]) => name.toLowerCase() === 'cookie')?.[1] ?? '';
    assert.match(cookie, /qvl_kept=persistent-value/);
  });

  test('hosts outside the allow-list are refused before any connection', async () => {
    const count = async () => JSON.parse((await request(`https://localhost:${ACCOUNT_PORT}/__count`)).value.body).connections;
    const before = await count();
    for (const url of [
      `https://127.0.0.1:${ACCOUNT_PORT}/echo`,
      `http://localhost:${ACCOUNT_PORT}/echo`,
      `https://localhost.:${ACCOUNT_PORT}/echo`,
      `https://evil@localhost:${ACCOUNT_PORT}/echo`,
      `https://localhost:${ACCOUNT_PORT + 1}/echo`,
    ]) {
      const answer = await request(url);
      assert.ok(answer.rejected?.startsWith('url not allowed on the configured scope: '), `${url}: ${JSON.stringify(answer)}`);
    }
    const redirected = await request(
      `https://localhost:${ACCOUNT_PORT}/redirect?to=${encodeURIComponent(`https://127.0.0.1:${ACCOUNT_PORT}/echo`)}`,
    );
    assert.ok(redirected.rejected, JSON.stringify(redirected));
    assert.equal(await count(), before + 1, 'only the redirecting request connected');
  });

  test('the answer comes with its headers; a body still on its way is read later or dropped', async () => {
    const sending = async () =>
      JSON.parse((await request(`https://localhost:${ACCOUNT_PORT}/__count`)).value.body).slowBodies;
    const result = await launcher.driver.executeAsync(`
      const [late, stalled] = arguments;
      const q = window.__QVL__.invoke;
      const send = async (url) => q('plugin:http|fetch_send', { rid: await q('plugin:http|fetch', { clientConfig: {
        method: 'GET', url, headers: [], data: null, connectTimeout: null, maxRedirections: null } }) });
      // The body of this one comes 1.5 s after its headers.
      const early = await send(late);
      const started = performance.now();
      const { data } = await q('plugin:http|fetch_read_body', { rid: early.rid });
      const waited = performance.now() - started;
      // This one's body would take a minute: the answer is here long before.
      const head = await send(stalled);
      window.__stalledRead = q('plugin:http|fetch_read_body', { rid: head.rid })
        .then(() => 'read', (reason) => reason);
      window.__stalledRid = head.rid;
      return { status: early.status, body: JSON.parse(atob(data)).slow, waited, stalledStatus: head.status };`,
    `https://localhost:${ACCOUNT_PORT}/slow-body?ms=1500`, `https://localhost:${ACCOUNT_PORT}/slow-body?ms=60000`);
    assert.equal(result.value.status, 200);
    assert.equal(result.value.body, 'body');
    assert.ok(result.value.waited > 300, `the read waited for the body: ${result.value.waited} ms`);
    assert.equal(result.value.stalledStatus, 200);
    assert.equal(await sending(), 1, 'the stalled body is still being sent');

    const dropped = await launcher.driver.executeAsync(`
      const q = window.__QVL__.invoke;
      await q('plugin:http|fetch_cancel_body', { rid: window.__stalledRid });
      return await window.__stalledRead;`);
    assert.equal(dropped.value, 'Request cancelled');
    let left = await sending();
    for (let i = 0; i < 50 && left !== 0; i++) {
      await new Promise((r) => setTimeout(r, 100));
      left = await sending();
    }
    assert.equal(left, 0, 'dropping the body closed its connection');
  });

  test('a skin texture from the backend becomes an object address an image can show', async () => {
    const size = await launcher.driver.executeAsync(`
      const q = window.__QVL__.invoke;
      const rid = await q('plugin:http|fetch', { clientConfig: { method: 'GET',
        url: 'https://localhost:47443/api/v1/integrations/texture/skins/3f6d0c52-8a41-4e6b-9d3f-1c2b7a5e9f01', headers: [], data: null,
        connectTimeout: null, maxRedirections: null } });
      const response = await q('plugin:http|fetch_send', { rid });
      const { data } = await q('plugin:http|fetch_read_body', { rid: response.rid });
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const address = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
      const image = new Image();
      await new Promise((ok, fail) => { image.onload = ok; image.onerror = fail; image.src = address; });
      return { address: address.slice(0, 5), width: image.naturalWidth, height: image.naturalHeight, status: response.status };`);
    assert.deepEqual(size.value, { address: 'blob:', width: 64, height: 64, status: 200 });
  });
});
