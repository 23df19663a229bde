// The built page in an ordinary browser: without the core it runs on the demo
// back end, shows its shell and keeps its settings across a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { builtPageInBrowser } from './browser.mjs';

const web = builtPageInBrowser();

test('the page runs on the demo back end and keeps its settings across a reload', async () => {
  const context = await web.browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  // Every file the page asks for exists (the browser's own favicon probe aside).
  page.on('response', (r) => r.status() >= 400 && !r.url().endsWith('/favicon.ico') && errors.push(`${r.status()} ${r.url()}`));

  await page.goto(web.base);
  await page.getByTestId('shell').waitFor({ timeout: 15000 });
  assert.equal((await page.evaluate(() => window.__backend.info())).core, 'vx-core (demo)');
  assert.equal(await page.evaluate(() => window.__backend.demo), true);
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'dark');
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-lowpower')), '0');

  // The demo fills a sample station and connects its simulated radio.
  const call = (await page.getByTestId('station').textContent()).trim();
  assert.notEqual(call, 'No callsign');
  await page.getByTestId('toast').filter({ hasText: 'Rig connected: OmniRig rig 1 (demo)' }).waitFor();

  // The settings reach page storage 350 ms after the change.
  await page.waitForFunction(() => localStorage.getItem('divev.settings') !== null, null, { timeout: 5000 });
  const saved = JSON.parse(await page.evaluate(() => localStorage.getItem('divev.settings')));
  assert.equal(saved.station.call, call);
  assert.equal(saved.radio.connection, 'omnirig');

  // Commands answer by name, as in the program.
  const page1 = await page.evaluate(() => window.__backend.invoke('qso_list', { search: '', limit: 3, offset: 0 }));
  assert.equal(page1.total, 8);
  assert.equal(page1.rows.length, 3);

  // A setting changed and saved before the reload is there after it.
  await page.evaluate(() => {
    const doc = JSON.parse(localStorage.getItem('divev.settings'));
    doc.station.call = 'K9XYZ';
    doc.display.theme = 'neon';
    return window.__backend.saveSettings(JSON.stringify(doc));
  });
  await page.reload();
  await page.getByTestId('shell').waitFor({ timeout: 15000 });
  assert.equal((await page.getByTestId('station').textContent()).trim(), 'K9XYZ');
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'neon');

  assert.deepEqual(errors.filter((e) => !e.startsWith('Failed to load resource')), []);
  await context.close();
});

test('a node connected in the demo keeps bringing spots, and every place reads it as connected', async () => {
  const context = await web.browser.newContext();
  const page = await context.newPage();
  await page.goto(web.base);
  await page.getByTestId('shell').waitFor({ timeout: 15000 });
  await page.evaluate(() => window.__store.getState().setView('cluster'));
  await page.getByRole('button', { name: 'All clusters' }).click();
  const chip = page.getByTestId('cluster-chip').first();
  await chip.click();
  // Each poll of the demo brings two spots: six are three polls.
  await page.waitForFunction(() => window.__store.getState().clusterSpots.length >= 6, null, { timeout: 20000 });
  assert.equal(await chip.getAttribute('data-on'), 'true');
  await page.getByTestId('footer').getByText('1 cluster').waitFor();
  await context.close();
});
