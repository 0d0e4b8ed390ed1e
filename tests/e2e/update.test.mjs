// Applying a downloaded update from the page: the launcher starts the new
// program with "-skip-update" and its own standard streams only, and ends
// with 0.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { fixtureBinDir, startLauncher } from './support/launcher.mjs';

test('apply_launcher_update restarts into the new program and exits 0', { timeout: 120_000 }, async () => {
  const launcher = await startLauncher({ env: { QVL_RECORD_MARK: 'from-launcher' } });
  try {
    const { driver } = launcher;
    await driver.waitFor('return !!window.__QVL__');
    const missing = await driver.executeAsync(
      `return window.__QVL__.invoke('apply_launcher_update', { updatePath: '/no/such/update' });`,
    );
    assert.deepEqual(missing, { rejected: 'Update file not found: /no/such/update' });

    const updater = join(fixtureBinDir, 'record_args');
    // The call is never answered: the launcher ends.
    driver
      .executeAsync(`return window.__QVL__.invoke('apply_launcher_update', { updatePath: arguments[0] });`, updater)
      .catch(() => {});
    assert.equal(await launcher.waitForExit(), 0);
    for (let i = 0; i < 50 && !launcher.stdout().includes('fds='); i++) {
      await new Promise((r) => setTimeout(r, 100));
    }
    const record = launcher.stdout();
    assert.match(record, /^argc=2\nargv\[1\]=-skip-update\n/m);
    assert.match(record, /env QVL_RECORD_MARK=from-launcher/);
    // The standard streams and nothing else of the launcher's.
    assert.match(record, /^fds=0 1 2$/m);
  } finally {
    await launcher.stop();
  }
});
