// A store written by another program may hold any 64-bit integer as a
// contact's time, also one no date can show. The program starts on such a
// store, every view that shows or counts contact times draws, and the rows
// stay listed, sortable, editable and deletable; the store keeps the numbers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { newHome, openLogView, startApp, until } from './harness.mjs';
import { queryStore, writeLogStore } from './logStore.mjs';

const STATION = { station: { call: 'ZR1TST', grid: 'JN58TD' }, advanced: { usage_stats: false } };
// Beyond the dates of the page (±8.64e15 ms), and the first instant of the year 10000.
const ODD = [
  ['ZZ1MAX', '9223372036854775807'],
  ['ZZ2BIG', '8640000000000001'],
  ['ZZ3MIN', '-9223372036854775808'],
  ['ZZ4TENK', '253402300800000'],
];
const ODD_ROWS = `INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd, comment, my_call, my_grid, name, qth) VALUES
${ODD.map(([call, ms]) => `('${call}', 'FN31', '20m', 'CW', 14025000, ${ms}, '599', '579', '', 'ZR1TST', 'JN58TD', '', '')`).join(',\n')};`;
// Five contacts of 2016-01-01 00:01 to 00:05 UTC, then the odd four.
const COUNT = 5 + ODD.length;

test('a store holding times no date can show: the page starts, lists, sorts, edits and deletes, and every view draws', async (t) => {
  const { home, data } = newHome(t, STATION);
  const db = join(data, 'qso_log.sqlite3');
  writeLogStore(db, 5, ODD_ROWS);
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  const broken = () => page.getByText('The screen hit a problem').count();

  // Operate: the latest contacts, newest first by the stored number, the odd ones without a time.
  const latest = page.getByTestId('previous-contacts').locator('tbody tr');
  const latestCells = (k) => latest.evaluateAll((rows, k) => rows.map((r) => r.cells[k].textContent), k);
  await until(async () => (await latestCells(0)).length === 8, { what: 'eight latest contacts' });
  assert.deepEqual((await latestCells(1)).slice(0, 3), ['ZZ1MAX', 'ZZ2BIG', 'ZZ4TENK']);
  assert.deepEqual(await latestCells(0), ['—', '—', '—', ...[5, 4, 3, 2, 1].map((m) => `2016-01-01 00:0${m}`)]);
  assert.equal(await broken(), 0);

  // The worked-before maps took the odd times in (the summary comes as JSON for them).
  await until(() => page.evaluate(() => ['ZZ1MAX', 'ZZ2BIG', 'ZZ3MIN', 'ZZ4TENK'].every((c) => typeof window.__store.getState().worked[c] === 'number')), {
    what: 'the odd calls in the worked map',
  });
  await page.locator('input[data-field=call]').fill('ZZ1MAX');
  await page.getByText('WORKED BEFORE').waitFor();
  await page.keyboard.press('Escape');

  // Log, All: every row listed, the odd ones without a date, sorted by the stored number both ways.
  const view = await openLogView(page);
  await view.getByRole('radio', { name: 'All' }).click();
  const listed = () =>
    view.getByTestId('log-row').evaluateAll((rows) => rows.map((r) => `${r.querySelector('.log-call')?.textContent} ${r.children[0].textContent}${r.children[1].textContent}`));
  const callsListed = async () => (await listed()).map((r) => r.split(' ')[0]);
  await until(async () => (await listed()).length === COUNT, { what: 'every row in the All list' });
  const newestFirst = ['ZZ1MAX', 'ZZ2BIG', 'ZZ4TENK'];
  assert.deepEqual((await listed()).filter((r) => r.startsWith('ZZ')), ['ZZ1MAX —', 'ZZ2BIG —', 'ZZ4TENK —', 'ZZ3MIN —']);
  const dateHeader = view.getByRole('columnheader', { name: 'Date' }).getByRole('button');
  await dateHeader.click();
  await until(async () => (await callsListed())[0] === 'ZZ3MIN', { what: 'the oldest number first' });
  assert.deepEqual((await callsListed()).slice(-3), newestFirst.slice().reverse());
  await dateHeader.click();
  await until(async () => (await callsListed())[0] === 'ZZ1MAX', { what: 'the newest number first' });
  assert.deepEqual((await callsListed()).slice(0, 3), newestFirst);
  assert.equal((await callsListed()).at(-1), 'ZZ3MIN');
  assert.equal(await broken(), 0);

  // Editing: the time box is empty and Save asks for a time; a typed time is saved.
  const edit = view.getByTestId('log-edit');
  const row = (call) => view.getByTestId('log-row').filter({ has: page.locator('.log-call', { hasText: call }) });
  await row('ZZ2BIG').click();
  assert.equal(await edit.getByLabel('UTC date and time').inputValue(), '');
  await edit.getByLabel('Comment').fill('kept?');
  await edit.getByRole('button', { name: 'Save' }).click();
  await page.getByTestId('toast').filter({ hasText: 'Check the call and the date and time (UTC, like 2026-10-24 14:05).' }).waitFor();
  assert.deepEqual(queryStore(db, "SELECT time_ms, comment FROM qso_log WHERE call = 'ZZ2BIG'"), [['8640000000000001', '']]);
  await edit.getByLabel('UTC date and time').fill('2020-01-10 12:00');
  await edit.getByRole('button', { name: 'Save' }).click();
  await page.getByTestId('toast').filter({ hasText: 'Contact changed.' }).waitFor();
  assert.deepEqual(queryStore(db, "SELECT time_ms, comment FROM qso_log WHERE call = 'ZZ2BIG'"), [[String(Date.UTC(2020, 0, 10, 12)), 'kept?']]);
  await until(async () => (await listed()).includes('ZZ2BIG 2020-01-1012:00'), { what: 'the edited row with its new time' });

  // Deleting a row without a time.
  await row('ZZ4TENK').click();
  await edit.getByRole('button', { name: 'Delete' }).click();
  await edit.getByRole('button', { name: 'Yes' }).click();
  await page.getByTestId('toast').filter({ hasText: 'ZZ4TENK deleted from the log.' }).waitFor();
  await until(async () => !(await callsListed()).includes('ZZ4TENK'), { what: 'the deleted row gone' });
  assert.deepEqual(queryStore(db, "SELECT count(*) FROM qso_log WHERE call = 'ZZ4TENK'"), [['0']]);

  // Statistics: every contact counted, the days only those a date shows.
  const rail = page.getByRole('navigation', { name: 'Tools' });
  await rail.getByRole('button', { name: 'Statistics' }).click();
  const stats = page.locator('[data-testid=stats-view][data-loaded=true]');
  await stats.waitFor({ timeout: 20000 });
  const figure = (card, label) => stats.locator(`[data-card="${card}"] [data-figure="${label}"]`);
  await until(async () => (await figure('All time', 'Total QSOs').textContent()) === String(COUNT - 1), { what: 'the total of the statistics' });
  assert.equal(await figure('All time', 'Days on air').textContent(), '2');
  assert.equal(await figure('All time', 'Busiest day').textContent(), '2016-01-01 · 5');
  // None of them was logged in this run, whatever its number.
  assert.equal(await figure('This session', 'QSOs').textContent(), '0');

  // Maps and awards draw.
  await page.evaluate(() => window.__store.getState().setView('map'));
  await page.getByTestId('maps-view').waitFor();
  await page.evaluate(() => window.__store.getState().setView('awards'));
  await page.locator('.aw-summary').first().waitFor();
  await page.evaluate(() => window.__store.getState().setView('operate'));
  await latest.first().waitFor();
  assert.equal(await broken(), 0);

  // The store keeps the numbers as they were.
  assert.deepEqual(queryStore(db, "SELECT call, time_ms FROM qso_log WHERE call IN ('ZZ1MAX', 'ZZ3MIN') ORDER BY call"), [ODD[0], ODD[2]]);
});
