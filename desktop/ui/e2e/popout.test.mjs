// The real program: a pop-out window opened from the view frame takes the
// main window's state, follows its theme, and keeps following it after the
// main window's page reloads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { findPage, startApp } from './harness.mjs';

test('a pop-out mirrors the main window, also after the main page reloads', async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'zr-e2e-'));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const dir = join(home, 'config', 'com.quorvex.zeriruru');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'settings.json'), JSON.stringify({ station: { call: 'ZR3POP' }, advanced: { usage_stats: false } }));

  const app = await startApp({ home });
  t.after(() => app.close());
  const { page, browser } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });

  await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Log', exact: true }).click();
  await page.getByRole('button', { name: 'Pop out' }).click();
  const pop = await findPage(browser, (url) => url.includes('?popout=log'));
  await pop.getByTestId('empty-state').waitFor({ timeout: 15000 });
  assert.equal(await pop.title(), 'ZOR ZE Riruru');
  const theme = (p) => p.evaluate(() => document.documentElement.getAttribute('data-theme'));
  assert.equal(await theme(pop), 'dark');

  // A second press of Pop out focuses the open window instead of opening
  // another: the program answers that it created none.
  await page.evaluate(() => {
    const w = window.__windows;
    const open = w.open;
    window.__opened = [];
    w.open = (...a) => open(...a).then((created) => (window.__opened.push(created), created));
  });
  await page.getByRole('button', { name: 'Pop out' }).click();
  await page.waitForFunction(() => window.__opened.length === 1, null, { timeout: 10000 });
  assert.deepEqual(await page.evaluate(() => window.__opened), [false]);
  const popouts = browser.contexts().flatMap((c) => c.pages()).filter((p) => p.url().includes('?popout='));
  assert.equal(popouts.length, 1);

  await page.locator('.seg').getByRole('radio', { name: 'Neon' }).click();
  await pop.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'neon', null, { timeout: 5000 });

  // The main page reloads (as the watchdog or the error boundary would do it).
  await page.reload();
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  await page.locator('.seg').getByRole('radio', { name: 'Light' }).click();
  await pop.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light', null, { timeout: 5000 });
  await page.locator('.seg').getByRole('radio', { name: 'Dark' }).click();
  await pop.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark', null, { timeout: 5000 });
});
