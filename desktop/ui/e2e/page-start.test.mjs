// The real program: the page loads its settings through the core, migrates
// them and becomes ready even while some commands fail.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from './harness.mjs';

test('the page starts on the settings the core keeps', async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'zr-e2e-'));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const dir = join(home, 'config', 'com.quorvex.zeriruru');
  mkdirSync(dir, { recursive: true });
  // Usage statistics off: with them on the page would make and save an install id.
  const stored = JSON.stringify({ station: { call: 'K9XYZ' }, display: { theme: 'light' }, advanced: { usage_stats: false } });
  writeFileSync(join(dir, 'settings.json'), stored);

  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  assert.equal((await page.getByTestId('station').textContent()).trim(), 'K9XYZ');
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light');
  assert.match((await page.evaluate(() => window.__backend.info())).core, /vx-core/);
  assert.equal(await page.evaluate(() => window.__backend.demo), false);

  // The folder dialog opens without holding up the program: commands are
  // still answered while it waits for the operator.
  await page.evaluate(() => {
    window.__pick = 'pending';
    window.__backend.pickFolder('Backup folder').then(
      (v) => (window.__pick = v),
      (e) => (window.__pick = `failed: ${e}`),
    );
  });
  // The program takes the page's requests in order: app_info is answered
  // after the dialog has opened, while it still waits.
  assert.equal((await app.invoke('app_info')).ok, true);
  assert.equal(await page.evaluate(() => window.__pick), 'pending');

  // The page writes nothing until something changes.
  assert.equal(readFileSync(join(dir, 'settings.json'), 'utf8'), stored);
});
