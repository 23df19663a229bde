// The real program: a pop-out window opened from the view frame takes the
// main window's state, follows its theme, and keeps following it after the
// main window's page reloads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { findPage, newHome, startApp } from './harness.mjs';

test('a pop-out mirrors the main window, also after the main page reloads', async (t) => {
  const { home } = newHome(t, { station: { call: 'ZR3POP' }, advanced: { usage_stats: false } });

  const app = await startApp({ home });
  t.after(() => app.close());
  const { page, browser } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });

  await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Log', exact: true }).click();
  await page.getByRole('button', { name: 'Pop out' }).click();
  const pop = await findPage(browser, (url) => url.includes('?popout=log'));
  await pop.getByTestId('log-view').waitFor({ timeout: 15000 });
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

test('every pop-out opened before the main page reloads gets its state at once and follows a newly logged contact', async (t) => {
  const { home } = newHome(t, { station: { call: 'ZR3POP', grid: 'KP20' }, advanced: { usage_stats: false } });

  const app = await startApp({ home });
  t.after(() => app.close());
  const { page, browser } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });

  // The Log pop-out from its view frame, the other six as the program opens them.
  await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Log', exact: true }).click();
  await page.getByRole('button', { name: 'Pop out' }).click();
  const panels = ['map', 'worked', 'log', 'awards', 'spots', 'pota', 'sota'];
  for (const p of panels.filter((x) => x !== 'log')) await page.evaluate((l) => window.__windows.open(`popout-${l}`, l, 700, 500), p);
  const pops = {};
  for (const p of panels) pops[p] = await findPage(browser, (url) => url.endsWith(`?popout=${p}`));
  const state = (p, pick) => p.evaluate((src) => (window.__store ? new Function('s', `return ${src}`)(window.__store.getState()) : undefined), pick);
  for (const p of panels) await pops[p].waitForFunction(() => window.__store?.getState().ready === true, null, { timeout: 20000 });

  // The main page reloads; without any change made there, every pop-out
  // takes the new page's state (its session start is new).
  const before = await state(page, 's.sessionStartMs');
  await page.reload();
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  const after = await state(page, 's.sessionStartMs');
  assert.notEqual(after, before);
  for (const p of panels)
    await pops[p].waitForFunction((v) => window.__store.getState().sessionStartMs === v, after, { timeout: 10000 });

  // A contact logged in the reloaded main window reaches every pop-out.
  await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Operate' }).click();
  const call = page.locator('[data-testid=entry-bar] input[data-field=call]');
  await call.fill('JA1XYZ');
  await call.press('Enter');
  await page.getByTestId('toast').filter({ hasText: 'Logged JA1XYZ' }).waitFor({ timeout: 10000 });
  for (const p of panels) {
    await pops[p].waitForFunction(() => window.__store.getState().log.some((q) => q.call === 'JA1XYZ'), null, { timeout: 10000 });
    assert.equal(await state(pops[p], 's.logWhere && s.logWhere.count'), 1, p);
  }
});
