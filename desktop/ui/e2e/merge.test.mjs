// Upload Log of another program's store, merged in steps, when the merge does
// not run to its end: the program ends in the middle of it, the page reloads
// in the middle of it, or the log is switched in the middle of it. What it
// stored stays in one log, and the operator is told, once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { endChild, newHome, openLogView, startApp, until } from './harness.mjs';
import { queryStore, writeLogStore } from './logStore.mjs';

const COUNT = 10_000;
const SETTINGS = { station: { call: 'ZR1TST', grid: 'JN58td' }, advanced: { usage_stats: false } };
const NO_MARK = [['0']];
const markOf = (db) => queryStore(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'zor_import_mark'");

/**
 * The program on `home`, on the Log view, with Upload Log picking `file` and
 * holding every merge step after the first `steps` until the test lets it go
 * (`window.__held.release()`); `window.__held.waiting` once one is held.
 */
async function uploadHeld(t, home, file, steps) {
  const app = await startApp({ home });
  t.after(() => app.close());
  const view = await openLogView(app.page);
  await app.page.evaluate(
    ([file, steps]) => {
      const b = window.__backend;
      b.pickLog = async () => file;
      const step = b.qsoMergeBatch.bind(b);
      const held = (window.__held = { answered: 0, waiting: false, release: () => {} });
      b.qsoMergeBatch = async (merge) => {
        if (held.answered >= steps) {
          held.waiting = true;
          await new Promise((r) => (held.release = r));
        }
        const r = await step(merge);
        held.answered++;
        return r;
      };
    },
    [file, steps],
  );
  await view.getByTestId('upload-log').click();
  await until(() => app.page.evaluate(() => window.__held.waiting), { timeout: 60_000, what: `a merge step after the first ${steps}` });
  return app;
}

test('a merge cut short by the end of the program is told at the next start with what it stored', async (t) => {
  const { home, data } = newHome(t, SETTINGS);
  const other = join(home, 'other.sqlite3');
  writeLogStore(other, COUNT);
  const db = join(data, 'qso_log.sqlite3');
  const first = await uploadHeld(t, home, other, 2);
  await endChild(first.child, 'SIGKILL');
  // Two steps of 2,000 stayed, and the mark that counts them.
  assert.deepEqual(queryStore(db, 'SELECT COUNT(*) FROM qso_log'), [['4000']]);
  assert.deepEqual(queryStore(db, 'SELECT stored FROM zor_import_mark'), [['4000']]);

  const second = await startApp({ home });
  t.after(() => second.close());
  await second.page.getByTestId('toast').filter({ hasText: 'The last import was interrupted: 4000 contacts from it were stored.' }).waitFor();
  await until(() => markOf(db)[0][0] === '0', { what: 'the mark taken away once told' });
});

test('a merge cut short by a reload of the page is told once, at the next start, with what it stored', async (t) => {
  const { home, data } = newHome(t, SETTINGS);
  const other = join(home, 'other.sqlite3');
  writeLogStore(other, COUNT);
  const db = join(data, 'qso_log.sqlite3');
  const told = 'The last import was interrupted: 4000 contacts from it were stored.';
  const first = await uploadHeld(t, home, other, 2);
  // The page reloads, as its error boundary or its watchdog does, and opens
  // the same log again at its start.
  await first.page.reload();
  await first.page.waitForFunction(() => window.__store?.getState().logWhere != null, null, { timeout: 20_000 });
  // Asked after the reloaded page's start: answered once that start's own questions are.
  assert.equal((await first.invoke('qso_log_stamp')).ok, true);
  assert.deepEqual(queryStore(db, 'SELECT stored FROM zor_import_mark'), [['4000']]);
  assert.equal(await first.page.getByTestId('toast').filter({ hasText: 'The last import was interrupted' }).count(), 0);
  await first.close();

  const second = await startApp({ home });
  t.after(() => second.close());
  await second.page.getByTestId('toast').filter({ hasText: told }).waitFor();
  await until(() => markOf(db)[0][0] === '0', { what: 'the mark taken away once told' });
  assert.equal(await second.page.getByTestId('toast').filter({ hasText: told }).count(), 1);
  assert.deepEqual(queryStore(db, 'SELECT COUNT(*) FROM qso_log'), [['4000']]);
});

test('a merge stops at a switch of the log, and Upload Log says where its contacts went', async (t) => {
  const { home, data } = newHome(t, SETTINGS);
  const other = join(home, 'other.sqlite3');
  writeLogStore(other, COUNT);
  const firstLog = join(data, 'qso_log.sqlite3');
  const secondLog = join(home, 'second.sqlite3');
  const app = await uploadHeld(t, home, other, 1);
  // As saving another log file in the Logging settings does.
  const switched = await app.invoke('qso_use_path', { path: secondLog });
  assert.equal(switched.ok, true, switched.error);
  await app.page.evaluate(() => window.__held.release());
  const text =
    `Could not load the log: the merge stopped because another log was opened: 2000 contacts went into ${firstLog} ` +
    'and none into the log now open.';
  const toast = app.page.getByTestId('toast').filter({ hasText: text });
  await toast.waitFor();
  assert.doesNotMatch(await toast.textContent(), /were stored before/);
  assert.equal(await app.page.getByTestId('toast').filter({ hasText: 'Loaded ' }).count(), 0);
  // One file in one log, and no mark left in either.
  assert.deepEqual(queryStore(firstLog, 'SELECT COUNT(*) FROM qso_log'), [['2000']]);
  assert.deepEqual(queryStore(secondLog, 'SELECT COUNT(*) FROM qso_log'), [['0']]);
  assert.deepEqual(markOf(firstLog), NO_MARK);
  assert.deepEqual(markOf(secondLog), NO_MARK);
});
