// The bridge under steady two-way traffic in the real window: many page calls
// at once, answered on the event loop and from worker threads (folder scans,
// HTTP bodies). The launcher must live on and every call must get its own
// answer. Answers once made as script values of a context of our own ended
// the launcher within seconds of this.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startLauncher } from './support/launcher.mjs';

describe('bridge under traffic', { timeout: 120_000 }, () => {
  let launcher;

  before(async () => {
    launcher = await startLauncher();
    await launcher.driver.waitFor('return !!window.__QVL__');
  });

  after(async () => {
    await launcher?.stop();
  });

  test('many calls at once, answered on the event loop and from workers, for 20 s', async () => {
    const deadline = Date.now() + 20_000;
    while (Date.now() < deadline) {
      const result = await launcher.driver.executeAsync(
        `const [installPath] = arguments;
         const q = window.__QVL__.invoke;
         const fetchData = async (i) => {
           const text = 'body ' + i;
           const rid = await q('plugin:http|fetch', { clientConfig: { method: 'GET',
             url: 'data:text/plain;base64,' + btoa(text), headers: [], data: null,
             connectTimeout: null, maxRedirections: null } });
           const response = await q('plugin:http|fetch_send', { rid });
           const { data } = await q('plugin:http|fetch_read_body', { rid: response.rid });
           return atob(data) === text;
         };
         const jobs = [];
         for (let i = 0; i < 50; i++) {
           jobs.push(q('greet', { name: 'n' + i }).then((v) => v === 'Добро пожаловать, n' + i + '!'));
           jobs.push(q('get_system_ram').then((v) => Number.isInteger(v)));
           jobs.push(q('get_enabled_mods', { profile: 'p', installPath: installPath + i })
             .then((v) => v !== undefined, (e) => typeof e === 'string'));
           jobs.push(q('no_such_command').then(() => false, (e) => e === 'Command no_such_command not found'));
           // Fewer bodies than the client keeps unread at once.
           if (i % 5 === 0) jobs.push(fetchData(i));
         }
         const answers = await Promise.all(jobs);
         return answers.every(Boolean);`,
        join(launcher.home, 'Games/'),
      ).catch((error) => ({ error: error.message, exit: launcher.exitCode(), stderr: launcher.stderr().slice(-2000) }));
      assert.deepEqual(result, { value: true });
    }
    assert.equal(launcher.exitCode(), null, launcher.stderr().slice(-2000));
  });
});
