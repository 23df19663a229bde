// The real program: closing the main window asks the operator first; "No"
// keeps it running, "Yes" saves the settings and ends the program with 0.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { exitWithin, requestClose, startApp } from './harness.mjs';

test('the close dialog: No keeps the program, Yes saves the settings and quits', async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'zr-e2e-'));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const dir = join(home, 'config', 'com.quorvex.zeriruru');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'settings.json'), JSON.stringify({ station: { call: 'ZR4Q' }, advanced: { usage_stats: false } }));

  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  // The page arms the close request before its first internet check, so once
  // that check has answered (the footer's light has a state) a close is held.
  await page.getByTestId('footer').locator('[title="Internet"] .conn-light[data-state]').waitFor({ timeout: 20000 });

  const dialog = page.getByRole('alertdialog');
  await requestClose(app);
  await dialog.getByText('Close — Are you sure?').waitFor({ timeout: 10000 });
  await dialog.getByRole('button', { name: 'No' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await exitWithin(app.child, 1000), 'running');

  // Yes saves the settings as they are (here with a new theme) and ends the program.
  await page.locator('.seg').getByRole('radio', { name: 'Neon' }).click();
  await requestClose(app);
  await dialog.waitFor({ timeout: 10000 });
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'No');
  await dialog.getByRole('button', { name: 'Yes' }).click();
  assert.equal(await exitWithin(app.child, 10000), 0);
  assert.equal(JSON.parse(readFileSync(join(dir, 'settings.json'), 'utf8')).display.theme, 'neon');
});
