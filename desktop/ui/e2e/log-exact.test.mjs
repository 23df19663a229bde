// The Log view in the real program after the store changes under it: a
// delete and an edit reach the session list, the cards and the footer at
// once; a file with one huge value imports without it and the listing of a
// store that already holds one stays small; a file that is no ADIF says so;
// an import cut short by a crash is told at the next start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { endChild, newHome, openLogView, startApp, until } from './harness.mjs';
import { queryStore, writeLogStore } from './logStore.mjs';

const STATION = { station: { call: 'ZR1TST', grid: 'JN58TD' }, advanced: { usage_stats: false } };
const T0 = Date.UTC(2026, 0, 10, 12, 0);

/** Opens the Log view; answers helpers that read what it shows. */
async function openLog(page) {
  const view = await openLogView(page);
  const card = (label) => view.locator('.log-stat', { has: page.locator('.label', { hasText: label }) }).locator('.log-stat-v');
  const calls = () => view.getByTestId('log-row').evaluateAll((rows) => rows.map((r) => r.querySelector('.log-call')?.textContent ?? ''));
  const shows = async () => ({
    rows: (await calls()).sort().join(' '),
    zor: await view.getByTestId('own-count').textContent(),
    worked: await card('Calls worked').textContent(),
    countries: await card('Countries').textContent(),
    strip: await view.getByTestId('session-strip').locator('.mono').first().textContent(),
    footer: (await page.getByTestId('footer').textContent()).includes('4 in log'),
  });
  return { view, calls, shows };
}

test('a delete and an edit reach every list, card and count at once', async (t) => {
  const { home } = newHome(t, STATION);
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  const { view, calls, shows } = await openLog(page);
  // Five contacts in five countries, logged as the entry bar logs them.
  await page.evaluate(async (t0) => {
    const calls = ['W1AW', 'DL1ABC', 'JA1XYZ', 'VK2ABC', 'G4XYZ'];
    for (let i = 0; i < calls.length; i++)
      await window.__store.getState().logQso({ call: calls[i], grid: '', rstSent: '59', rstRcvd: '59', timeMs: t0 + i * 60_000, freqKhz: 14_074 });
  }, T0);
  // The session scope lists contacts from the page's start on: these are older, so the All list shows them.
  await page.evaluate(() => window.__store.setState({ sessionStartMs: 0 }));
  await until(async () => (await shows()).rows === 'DL1ABC G4XYZ JA1XYZ VK2ABC W1AW', { what: 'the five in the session list' });
  assert.deepEqual(await shows(), {
    rows: 'DL1ABC G4XYZ JA1XYZ VK2ABC W1AW',
    zor: '5',
    worked: '5',
    countries: '5',
    strip: '5 QSOs',
    footer: false,
  });

  await view.getByRole('radio', { name: 'All' }).click();
  await until(async () => (await calls()).includes('G4XYZ'), { what: 'G4XYZ in the full log' });
  await view.getByTestId('log-row').filter({ hasText: 'G4XYZ' }).click();
  const edit = view.getByTestId('log-edit');
  await edit.getByRole('button', { name: 'Delete' }).click();
  await edit.getByRole('button', { name: 'Yes' }).click();
  await page.getByTestId('toast').filter({ hasText: 'G4XYZ deleted from the log.' }).waitFor();
  await view.getByRole('radio', { name: 'Session' }).click();
  const after = { rows: 'DL1ABC JA1XYZ VK2ABC W1AW', zor: '4', worked: '4', countries: '4', strip: '4 QSOs', footer: true };
  await until(async () => JSON.stringify(await shows()) === JSON.stringify(after), { what: 'everything to follow the delete' });

  // An edit: the session list shows the new name.
  await view.getByRole('radio', { name: 'All' }).click();
  await until(async () => (await calls()).includes('DL1ABC'), { what: 'DL1ABC in the full log' });
  await view.getByTestId('log-row').filter({ hasText: 'DL1ABC' }).click();
  await edit.getByLabel('Name').fill('Hans');
  await edit.getByRole('button', { name: 'Save' }).click();
  await page.getByTestId('toast').filter({ hasText: 'Contact changed.' }).waitFor();
  await view.getByRole('radio', { name: 'Session' }).click();
  await view.getByTestId('log-row').filter({ hasText: 'DL1ABC' }).filter({ hasText: 'Hans' }).waitFor();
  assert.deepEqual(await shows(), after);
});

test('a huge value is refused for its record alone and never listed whole; a file without records says so', async (t) => {
  const { home, data } = newHome(t, STATION);
  // A store that already holds a 3 MB comment, from before the limit.
  const db = join(data, 'qso_log.sqlite3');
  writeLogStore(db, 3, "UPDATE qso_log SET comment = replace(hex(zeroblob(1500000)), '0', 'x') WHERE id = 2;");
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  const { view } = await openLog(page);

  const listed = await app.invoke('qso_list', { search: '', limit: 200, offset: 0 });
  assert.equal(listed.ok, true, listed.error);
  // Newest first: the third row's "tnx QSO", the second cut to 65,536 characters, the first without one.
  assert.deepEqual(
    listed.value.rows.map((r) => r.comment.length),
    [7, 65536, 0],
  );

  // A file whose second record carries 4 MB in its comment.
  const huge = 'y'.repeat(4 * 1024 * 1024);
  const rec = (call, min, extra = '') => `<CALL:${call.length}>${call} <QSO_DATE:8>20260110 <TIME_ON:4>12${min} <BAND:3>20m <MODE:2>CW ${extra}<EOR>\n`;
  const file = join(home, 'big.adi');
  writeFileSync(file, 'big file <EOH>\n' + rec('K1AA', '01') + rec('K2BIG', '02', `<COMMENT:${huge.length}>${huge} `) + rec('K3CC', '03'));
  const noise = join(home, 'NOISE.ADI');
  writeFileSync(noise, randomBytes(1024 * 1024));

  const upload = async (path) => {
    await page.evaluate((p) => (window.__backend.pickLog = async () => p), path);
    await view.getByTestId('upload-log').click();
  };
  await upload(file);
  await page.getByTestId('toast').filter({ hasText: 'Loaded 2 contacts from the file: 2 added, 0 already in the ZOR Log. ZOR Log now holds 5.' }).waitFor();
  await page
    .getByTestId('toast')
    .filter({ hasText: 'Record 2 (K2BIG) was not loaded: its COMMENT field is longer than 65,536 characters.' })
    .waitFor();
  assert.deepEqual(queryStore(db, "SELECT call FROM qso_log WHERE call IN ('K1AA', 'K2BIG', 'K3CC') ORDER BY call"), [['K1AA'], ['K3CC']]);

  await upload(noise);
  await page.getByTestId('toast').filter({ hasText: 'Could not load the log: the file holds no ADIF records.' }).waitFor();
  assert.equal(await page.getByTestId('toast').filter({ hasText: 'Loaded 0 contacts' }).count(), 0);
});

test('the start after a crash tells how many contacts the cut-short import had stored', async (t) => {
  const { home } = newHome(t, STATION);
  const qso = (call, min) => ({
    qso: { id: 0, call, grid: '', band: '20m', mode: 'CW', freq_hz: 14_025_000, time_ms: T0 + min * 60_000, rst_sent: '599', rst_rcvd: '599', comment: '', my_call: 'ZR1TST', my_grid: 'JN58TD', name: '', qth: '' },
    nth: 1,
  });
  const first = await startApp({ home });
  t.after(() => first.close());
  await first.page.getByTestId('shell').waitFor({ timeout: 20000 });
  // Two batches of an import answered, then the process dies before its end.
  for (const [stored, items] of [
    [0, [qso('K1AA', 1), qso('K2BB', 2)]],
    [2, [qso('K3CC', 3)]],
  ]) {
    const r = await first.invoke('qso_add_batch', { items, import_stored: stored });
    assert.equal(r.ok, true, r.error);
  }
  await endChild(first.child, 'SIGKILL');

  const second = await startApp({ home });
  t.after(() => second.close());
  await second.page.getByTestId('toast').filter({ hasText: 'The last import was interrupted: 3 contacts from it were stored.' }).waitFor();
});
