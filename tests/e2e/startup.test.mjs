// Start-up and shut-down of the real launcher: without a display it stops
// with exit code 101 and one line on standard error; closing the window ends
// it with 0 and leaves a running sidecar alone.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { fixtureBinDir, installLauncherWith, launcherBinary, startLauncher } from './support/launcher.mjs';
import { pidsRunning } from './support/processes.mjs';

test('without a display the launcher stops with 101 and one line on standard error', { timeout: 60_000 }, () => {
  const env = { ...process.env, GDK_BACKEND: 'x11' };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(launcherBinary, [], { env, encoding: 'utf8', timeout: 30_000 });
  assert.equal(run.status, 101, run.stderr);
  assert.match(run.stderr, /^[^\n]+\n$/);
  assert.equal(run.stdout, '');
});

test('closing the window ends the launcher with 0 and leaves a running sidecar alive', { timeout: 120_000 }, async () => {
  // The gated sidecar waits for a file named "go" beside it before it writes.
  const install = installLauncherWith({ 'launcher-sidecar.exe': join(fixtureBinDir, 'gated_sidecar') });
  const sidecar = join(install.folder, 'launcher-sidecar.exe');
  const launcher = await startLauncher({ binary: install.binary });
  try {
    const { driver } = launcher;
    await driver.waitFor('return !!window.__QVL__');
    const answer = await driver.executeAsync(`return window.__QVL__.invoke('launch_game', {
      profile: 'p', accessToken: 't', userName: 'n', userUuid: 'u', ram: 1, width: 1, height: 1,
      fullScreen: false, hwid: 'h', optionalMods: [], installPath: '' });`);
    assert.deepEqual(answer, { value: 'Sidecar started' });
    const [pid] = pidsRunning(sidecar);
    assert.ok(pid, 'the sidecar runs');

    await driver.closeWindow().catch(() => {});
    assert.equal(await launcher.waitForExit(), 0);
    assert.deepEqual(pidsRunning(sidecar), [pid], 'the sidecar outlives the launcher');
  } finally {
    // Let the sidecar finish by itself (it writes into a pipe nobody reads,
    // which fails and ends it).
    writeFileSync(join(install.folder, 'go'), '');
    await launcher.stop();
  }
});
