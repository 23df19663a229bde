// The real program: the page loads its settings through the core, migrates
// them and becomes ready even while some commands fail; started as an
// operator starts it, it hands its insides to no one and ships no demo.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { newHome, startApp } from './harness.mjs';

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

test('without ZR_TEST_HOOKS the page exposes no test globals and carries no demo back end', async (t) => {
  const { home } = newHome(t, { station: { call: 'K9XYZ' }, advanced: { usage_stats: false } });
  const app = await startApp({ home, testHooks: false });
  t.after(() => app.close());
  const { page } = app;
  // The station comes from the core's answer, so the channel was up and the
  // page had already decided about the hooks.
  await page.locator('[data-testid=station]', { hasText: 'K9XYZ' }).waitFor({ timeout: 20000 });
  await page.getByTestId('entry-bar').waitFor();
  assert.deepEqual(
    await page.evaluate(() => [typeof window.__backend, typeof window.__store, typeof window.__windows]),
    ['undefined', 'undefined', 'undefined'],
  );

  // Every script the page has loaded is the program's own build: none holds the demo back end.
  const cdp = await page.context().newCDPSession(page);
  const scripts = [];
  cdp.on('Debugger.scriptParsed', (e) => e.url.startsWith('app://') && scripts.push(e));
  await cdp.send('Debugger.enable');
  assert.ok(scripts.length > 0, 'the page reported no scripts');
  for (const { scriptId, url } of scripts) {
    const { scriptSource } = await cdp.send('Debugger.getScriptSource', { scriptId });
    assert.ok(!/vx-core \(demo\)|Window operations work in the desktop app only/.test(scriptSource), `${url} holds the demo back end`);
  }
  await cdp.detach();
});
