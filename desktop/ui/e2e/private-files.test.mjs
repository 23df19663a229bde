// Every file the program leaves in its folders is the operator's alone: after
// a session that logs from the entry bar, loads an ADIF file and exports the
// log, nothing under the application data, settings or cache folders can be
// read by anyone else — the web engine's own files included.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, lstatSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { APP_ID, newHome, repoRoot, startApp } from './harness.mjs';

/** `dir` and every file and folder below it whose mode lets the group or others in, as "mode path". */
function openToOthers(dir) {
  if (!existsSync(dir)) return [];
  const found = [];
  const own = lstatSync(dir).mode;
  if ((own & 0o077) !== 0) found.push(`${(own & 0o777).toString(8)} ${dir}`);
  const walk = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      const st = lstatSync(p);
      if (st.isSymbolicLink()) continue;
      if ((st.mode & 0o077) !== 0) found.push(`${(st.mode & 0o777).toString(8)} ${p}`);
      if (st.isDirectory()) walk(p);
    }
  };
  walk(dir);
  return found;
}

test('after logging, loading and exporting, every file of the program is owner-only', async (t) => {
  const { home, data } = newHome(t, { station: { call: 'ZR1TST', grid: 'JN58td' }, advanced: { usage_stats: false } });
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;

  // Log one contact with Enter.
  const call = page.locator('[data-testid=entry-bar] input[data-field=call]');
  await call.waitFor({ timeout: 20000 });
  await call.fill('DL1ABC');
  await call.press('Enter');
  await page.getByTestId('toast').filter({ hasText: 'Logged DL1ABC' }).waitFor({ timeout: 10000 });

  // Load an ADIF file: the picker's answer stands in for the operator's choice.
  await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: /^Log\b/ }).click();
  const view = page.getByTestId('log-view');
  const file = join(repoRoot, 'tests/fixtures/adif/wsjtx-2.7.0-rc3-log.adi');
  await page.evaluate((path) => {
    window.__backend.pickLog = async () => path;
  }, file);
  await view.getByTestId('upload-log').click();
  await page.getByTestId('toast').filter({ hasText: 'Loaded 3 contacts from the file' }).waitFor({ timeout: 20000 });

  // Export the whole log.
  await view.getByRole('radio', { name: 'All' }).click();
  await view.getByRole('button', { name: /Export ADIF/ }).click();
  await page.getByTestId('toast').filter({ hasText: /Exported \d+ contacts/ }).waitFor({ timeout: 10000 });

  // The web engine writes some of its files at quit: look after it has ended.
  await app.close({ keepHome: true });
  assert.deepEqual(
    // The program's own folders: the graphics library keeps a shader cache of
    // its own beside them, shared by every program of the user.
    ['data', 'config', 'cache'].flatMap((d) => openToOthers(join(home, d, APP_ID))),
    [],
    'files or folders open to others',
  );
  // The engine's table of visited links was there to be checked.
  assert.ok(lstatSync(join(data, 'webengine', 'Visited Links')).isFile());
});
