// A contest started and logged into right before a quit made the normal way
// is there after a restart (its session is stored before the contact counts),
// also when the home is reached through a symbolic link.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { exitWithin, newHome, requestClose, startApp } from './harness.mjs';

test('a contest started just before quitting is running again after a restart', async (t) => {
  const made = newHome(t, { station: { call: 'ZR1TST', grid: 'JN58td' }, contest: { type: 'ww_digi' }, advanced: { usage_stats: false } });
  // The home is reached through a symbolic link, as on systems whose /home is one.
  const links = mkdtempSync(join(tmpdir(), 'zr-link-'));
  t.after(() => rmSync(links, { recursive: true, force: true }));
  const home = join(links, 'home');
  symlinkSync(made.home, home);

  let app = await startApp({ home });
  t.after(() => app.close());
  let { page } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  // The close request is held for the page once its first internet check has answered.
  await page.getByTestId('footer').locator('[title="Internet"] .conn-light[data-state]').waitFor({ timeout: 20000 });

  const rail = () => page.getByRole('navigation', { name: 'Tools' });
  await rail().locator('button[title="Contest mode"]').click();
  const dialog = page.getByRole('dialog', { name: 'Contest mode' });
  await dialog.getByPlaceholder(/^WW Digi Contest \d{4}-\d\d-\d\d$/).fill('Kept over a quit');
  await dialog.getByRole('button', { name: 'Start new contest log' }).click();
  await dialog.getByText('running', { exact: true }).waitFor();
  await dialog.locator('[data-field=contest-call]').fill('k1abc');
  await dialog.locator('[data-field=contest-exch]').fill('fn42');
  await dialog.locator('[data-field=contest-exch]').press('Enter');
  await dialog.getByText('Contest log · 1').waitFor();
  await dialog.getByRole('button', { name: 'Close' }).click();

  // Quit at once: the title bar's close, then "Yes".
  await requestClose(app);
  const ask = page.getByRole('alertdialog');
  await ask.getByText('Close — Are you sure?').waitFor({ timeout: 10000 });
  await ask.getByRole('button', { name: 'Yes' }).click();
  assert.equal(await exitWithin(app.child, 10000), 0);
  await app.close();

  app = await startApp({ home });
  page = app.page;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  await rail().locator('button[title="Kept over a quit: 1 QSOs"]').waitFor({ timeout: 10000 });
  const sessions = join(made.data, 'contests', 'sessions');
  const stored = readdirSync(sessions).map((f) => JSON.parse(readFileSync(join(sessions, f), 'utf8')));
  assert.deepEqual(
    stored.map((s) => [s.name, s.entries.map((e) => e.call)]),
    [['Kept over a quit', ['K1ABC']]],
  );
});
