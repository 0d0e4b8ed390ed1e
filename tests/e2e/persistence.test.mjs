// What the page stores in local storage survives closing the window at once
// and starting the launcher again.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { startLauncher } from './support/launcher.mjs';

test('local storage written just before closing is there after a restart', { timeout: 120_000 }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'qvl-home-'));
  const value = JSON.stringify({ ram: 6144, isAutoRam: false, written: Date.now() });

  const first = await startLauncher({ home });
  try {
    await first.driver.waitFor('return !!window.__QVL__');
    await first.driver.execute(`localStorage.setItem('quorvalen_settings', arguments[0]); return true;`, value);
    // The page's own close button asks the window shell to close the window.
    await first.driver.executeAsync(`return window.__QVL__.invoke('plugin:window|close', { label: 'main' });`).catch(() => {});
    assert.equal(await first.waitForExit(), 0);
  } finally {
    await first.stop();
  }

  const second = await startLauncher({ home });
  try {
    await second.driver.waitFor('return !!window.__QVL__');
    assert.equal(await second.driver.execute(`return localStorage.getItem('quorvalen_settings');`), value);
  } finally {
    await second.stop();
  }
});
