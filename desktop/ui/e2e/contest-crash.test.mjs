// Contest contacts are as safe as log contacts: contacts logged from the
// contest dialog with Enter, each acknowledged by its "Logged {call}" toast,
// then the program killed (SIGKILL) at a random moment and started again on
// the same folders, three times over. Every acknowledged contact is in the
// session, its score and its Cabrillo export.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { newHome, startApp } from './harness.mjs';

const GRIDS = ['FN42', 'FN31', 'EM12', 'JO62'];

test('acknowledged contest contacts survive a kill at a random moment', async (t) => {
  const made = newHome(t, {
    station: { call: 'ZR1TST', grid: 'JN58td', name: 'Test Op', qth: 'Testville' },
    op: { khz: 14074, mode: 'FT8' },
    contest: { type: 'ww_digi' },
    advanced: { usage_stats: false },
  });
  const sessions = join(made.data, 'contests', 'sessions');
  let app = null;
  t.after(() => app?.close({ keepHome: true }));
  const open = async () => {
    app = await startApp({ home: made.home });
    await app.page.getByTestId('shell').waitFor({ timeout: 20000 });
    return app.page;
  };
  const dialogOf = (page) => page.getByRole('dialog', { name: 'Contest mode' });
  const acknowledged = [];
  const logged = () => {
    const files = readdirSync(sessions).filter((f) => f.endsWith('.json'));
    assert.equal(files.length, 1);
    return JSON.parse(readFileSync(join(sessions, files[0]), 'utf8'));
  };

  let page = await open();
  await page.getByRole('navigation', { name: 'Tools' }).locator('button[title="Contest mode"]').click();
  await dialogOf(page).getByPlaceholder(/^WW Digi Contest/).fill('Crash test');
  await dialogOf(page).getByRole('button', { name: 'Start new contest log' }).click();
  await dialogOf(page).getByText('running', { exact: true }).waitFor();

  for (let round = 0; round < 3; round++) {
    if (round > 0) {
      page = await open();
      const count = acknowledged.length;
      // The running session is back with at least every acknowledged contact.
      await page.getByRole('navigation', { name: 'Tools' }).locator('button[title^="Crash test: "]').click();
      await dialogOf(page).getByTestId('contest-running').getByText('Crash test').waitFor();
      const shown = Number((await dialogOf(page).getByText(/^Contest log · \d+$/).textContent()).split('· ')[1]);
      assert.ok(shown >= count, `${shown} contacts shown, ${count} acknowledged`);
    }
    const dialog = dialogOf(page);
    const call = dialog.locator('[data-field=contest-call]');
    const exch = dialog.locator('[data-field=contest-exch]');
    let killed = false;
    const child = app.child;
    const exited = new Promise((r) => child.once('exit', r));
    const timer = setTimeout(() => {
      killed = true;
      child.kill('SIGKILL');
    }, 400 + Math.random() * 2600);
    try {
      for (let n = 0; ; n++) {
        const c = `Z${round}${String(n).padStart(3, '0')}X`;
        await call.fill(c);
        await exch.fill(GRIDS[n % GRIDS.length]);
        await exch.press('Enter');
        await page.getByTestId('toast').filter({ hasText: `Logged ${c}` }).waitFor({ timeout: 10000 });
        acknowledged.push(c);
      }
    } catch (e) {
      if (!killed) {
        clearTimeout(timer);
        throw e;
      }
    }
    await exited;
    await app.browser.close().catch(() => {});
    app = null;
    const calls = new Set(logged().entries.map((e) => e.call));
    assert.deepEqual(acknowledged.filter((c) => !calls.has(c)), [], `round ${round}: acknowledged contacts missing from the session`);
  }
  assert.ok(acknowledged.length > 0);

  // After the last kill: the score and the Cabrillo export count every one.
  page = await open();
  const session = logged();
  const n = session.entries.length;
  const mults = new Set(session.entries.map((e) => `${e.band} ${e.grid.slice(0, 4)}`)).size;
  await page.getByTestId('entry-contest-score').filter({ hasText: `${n} QSOs · ${n} pts · ${mults} mult · score ${n * mults}` }).waitFor();
  await page.getByRole('navigation', { name: 'Tools' }).locator(`button[title="Crash test: ${n} QSOs"]`).click();
  const path = join(made.data, 'contests', 'Crash_test.log');
  await dialogOf(page).getByRole('button', { name: 'Cabrillo', exact: true }).click();
  await page.getByTestId('toast').filter({ hasText: `Exported ${n} QSOs to ${path}` }).waitFor({ timeout: 10000 });
  const cabrillo = readFileSync(path, 'utf8').split('\r\n');
  assert.ok(cabrillo.includes(`CLAIMED-SCORE: ${n * mults}`));
  const qsoCalls = cabrillo.filter((l) => l.startsWith('QSO: ')).map((l) => l.split(/\s+/)[7]);
  assert.equal(qsoCalls.length, n);
  assert.deepEqual(acknowledged.filter((c) => !qsoCalls.includes(c)), []);
});
