// The Log view in the real program on a store of 100,000 contacts: the
// newest page, the pager, a search, an edit and a delete that land on the
// right one of two twins, and an ADIF file loaded with its progress shown;
// on a small log, an imported contact whose band and frequency disagree
// takes a changed comment.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { newHome, openLogView, repoRoot, startApp, until } from './harness.mjs';
import { LOG_START_MS, queryStore, writeLogStore } from './logStore.mjs';

const APP_ID = 'com.quorvex.zeriruru';
const COUNT = 100_000;
// Two copies of one contact (same call, band and start time) in the middle of the log.
const TWIN_MS = LOG_START_MS + 50_000 * 60_000 + 30_000;
const TWINS = `INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd, comment, my_call, my_grid, name, qth)
VALUES ('ZZ9TWIN', 'FN31', '20m', 'CW', 14025000, ${TWIN_MS}, '599', '579', '', 'ZR1TST', 'JN58TD', '', ''),
       ('ZZ9TWIN', 'FN31', '20m', 'CW', 14025000, ${TWIN_MS}, '599', '579', '', 'ZR1TST', 'JN58TD', '', '');`;

/** Starts the program on `home` with the Log view's All list shown; closed after the test `t`. */
async function allOfLog(t, home) {
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  const view = await openLogView(page);
  await view.getByRole('radio', { name: 'All' }).click();
  return { page, view };
}

test('the Log view lists, pages, searches, edits, deletes and loads a file on a big log', async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'zr-logview-'));
  const config = join(home, 'config', APP_ID);
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, 'settings.json'), JSON.stringify({ station: { call: 'ZR1TST', grid: 'JN58td' }, advanced: { usage_stats: false } }));
  const db = join(home, 'data', APP_ID, 'qso_log.sqlite3');
  writeLogStore(db, COUNT, TWINS);
  const [[twinA], [twinB]] = queryStore(db, "SELECT id FROM qso_log WHERE call = 'ZZ9TWIN' ORDER BY id");

  const { page, view } = await allOfLog(t, home);

  // Only the rows in sight are in the document; the table tells how many it holds.
  const ids = () => view.getByTestId('log-row').evaluateAll((rows) => rows.map((r) => Number(r.dataset.id)));
  const held = async () => Number(await view.getByTestId('log-table').getAttribute('data-rows'));
  const firstIs = (id) => until(async () => (await ids())[0] === id, { what: `row ${id} on top` });
  const newest = (from) => Array.from({ length: 200 }, (_, k) => from - k);
  /** The rows drawn are a run of the expected page, starting at `at`. */
  const drawnFrom = async (page, at) => {
    const got = await ids();
    assert.ok(got.length >= 10, `only ${got.length} rows drawn`);
    assert.deepEqual(got, page.slice(at, at + got.length));
  };

  // The newest 200, newest first.
  await firstIs(COUNT);
  assert.equal(await held(), 200);
  await drawnFrom(newest(COUNT), 0);
  // The keys move the selection, and the list keeps the selected row in sight.
  await view.getByTestId('log-table').focus();
  await page.keyboard.press('End');
  await until(async () => (await ids()).includes(COUNT - 199), { what: 'the last row scrolled into sight' });
  assert.equal(await view.locator('[data-testid=log-row][aria-selected=true]').getAttribute('data-id'), String(COUNT - 199));
  const got = await ids();
  await drawnFrom(newest(COUNT), 200 - got.length);
  await page.keyboard.press('ArrowUp');
  const chosen = view.locator('[data-testid=log-row][aria-selected=true]');
  assert.equal(await chosen.getAttribute('data-id'), String(COUNT - 198));
  // Enter opens the selected row's editor; Delete asks whether to delete it,
  // with No focused; the keys work on in the table once the form is closed.
  const edit = view.getByTestId('log-edit');
  const chosenCall = await chosen.locator('.log-call').textContent();
  await page.keyboard.press('Enter');
  await edit.waitFor();
  assert.equal(await edit.getByLabel('Call').inputValue(), chosenCall);
  await page.keyboard.press('Escape');
  await edit.waitFor({ state: 'detached' });
  await page.keyboard.press('Delete');
  await edit.getByRole('group').filter({ hasText: `Delete ${chosenCall}?` }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'No');
  await page.keyboard.press('Enter');
  await edit.getByRole('button', { name: 'Delete' }).waitFor();
  await edit.getByRole('button', { name: 'Close' }).click();
  await edit.waitFor({ state: 'detached' });
  await page.keyboard.press('ArrowUp');
  assert.equal(await chosen.getAttribute('data-id'), String(COUNT - 197));
  assert.equal(queryStore(db, `SELECT count(*) FROM qso_log WHERE id = ${COUNT - 198}`)[0][0], '1');

  const pager = view.getByTestId('log-pager');
  const newer = pager.getByRole('button', { name: 'Newer' });
  const older = pager.getByRole('button', { name: 'Older' });
  assert.equal(await pager.getByTestId('pager-text').textContent(), `1–200 of ${COUNT + 2}`);
  assert.equal(await newer.isDisabled(), true);
  assert.equal(await older.isDisabled(), false);
  const grouped = (n) => page.evaluate((v) => v.toLocaleString(navigator.language || undefined), n);
  assert.equal(await view.getByTestId('count-card').locator('.log-stat-v').textContent(), await grouped(COUNT + 2));

  await older.click();
  await firstIs(COUNT - 200);
  assert.equal(await held(), 200);
  await drawnFrom(newest(COUNT - 200), 0);
  assert.equal(await pager.getByTestId('pager-text').textContent(), `201–400 of ${COUNT + 2}`);
  assert.equal(await newer.isDisabled(), false);

  // A search narrows the list and starts again at its first page.
  await view.getByTestId('log-search').fill('zz9twin');
  await until(async () => (await held()) === 2, { what: 'the two twins alone' });
  assert.deepEqual((await ids()).sort((a, b) => a - b), [Number(twinA), Number(twinB)]);
  assert.equal(await pager.count(), 0);

  // Editing the second twin changes that row and no other.
  await view.locator(`[data-testid=log-row][data-id="${twinB}"]`).click();
  await edit.getByLabel('Comment').fill('edited twin');
  await edit.getByRole('button', { name: 'Save' }).click();
  await page.getByTestId('toast').filter({ hasText: 'Contact changed.' }).waitFor();
  await edit.waitFor({ state: 'detached' });
  const twins = () => queryStore(db, "SELECT id, comment, time_ms FROM qso_log WHERE call = 'ZZ9TWIN' ORDER BY id");
  // The edit form shows minutes; a time left as it was keeps its seconds.
  assert.deepEqual(twins(), [
    [twinA, '', String(TWIN_MS)],
    [twinB, 'edited twin', String(TWIN_MS)],
  ]);

  // Deleting the first twin removes that row only.
  await view.locator(`[data-testid=log-row][data-id="${twinA}"]`).click();
  await edit.getByRole('button', { name: 'Delete' }).click();
  await edit.getByRole('button', { name: 'Yes' }).click();
  await page.getByTestId('toast').filter({ hasText: 'ZZ9TWIN deleted from the log.' }).waitFor();
  assert.deepEqual(twins(), [[twinB, 'edited twin', String(TWIN_MS)]]);
  await until(async () => (await ids()).join() === String(twinB), { what: 'the list to follow the delete' });

  // Loading an ADIF file: the picker's answer stands in for the operator's choice.
  const file = join(repoRoot, 'tests/fixtures/adif/wsjtx-2.7.0-rc3-log.adi');
  await page.evaluate((path) => {
    window.__backend.pickLog = async () => path;
    window.__uploadTexts = [];
    const button = document.querySelector('[data-testid=upload-log]');
    new MutationObserver(() => window.__uploadTexts.push(button.textContent)).observe(button, { subtree: true, childList: true, characterData: true });
  }, file);
  await view.getByTestId('upload-log').click();
  await page
    .getByTestId('toast')
    .filter({ hasText: `Loaded 3 contacts from the file: 3 added, 0 already in the ZOR Log. ZOR Log now holds ${COUNT + 4}.` })
    .waitFor();
  const shown = await page.evaluate(() => window.__uploadTexts);
  assert.ok(shown.some((s) => s.includes('Loading 0 / 3')), `the button showed: ${JSON.stringify(shown)}`);
  assert.equal(await view.getByTestId('upload-log').textContent(), ' Upload Log');
  assert.deepEqual(queryStore(db, "SELECT call, band, mode FROM qso_log WHERE call IN ('EA1IOK', 'CT2JAZ', 'N0QX') ORDER BY time_ms"), [
    ['EA1IOK', '10m', 'FT8'],
    ['CT2JAZ', '10m', 'FT8'],
    ['N0QX', '10m', 'FT8'],
  ]);
  assert.equal(await view.getByTestId('own-count').textContent(), await grouped(COUNT + 4));

  if (process.env.ZR_SHOTS) await screenshots(page, view);
});

test('an imported contact whose band contradicts its frequency takes a changed comment', async (t) => {
  const { home, data } = newHome(t, { station: { call: 'ZR1TST', grid: 'JN58TD' }, advanced: { usage_stats: false } });
  const db = join(data, 'qso_log.sqlite3');
  const file = join(home, 'crossed.adi');
  writeFileSync(file, 'crossed <EOH>\n<CALL:5>K1ABC <QSO_DATE:8>20260301 <TIME_ON:6>081106 <BAND:3>40m <FREQ:6>14.074 <MODE:3>FT8 <EOR>\n');
  const { page, view } = await allOfLog(t, home);
  await page.evaluate((p) => (window.__backend.pickLog = async () => p), file);
  await view.getByTestId('upload-log').click();
  await page.getByTestId('toast').filter({ hasText: 'Loaded 1 contacts from the file: 1 added' }).waitFor();
  const stored = () => queryStore(db, "SELECT band, freq_hz, mode, time_ms, comment FROM qso_log WHERE call = 'K1ABC'");
  const at = String(Date.UTC(2026, 2, 1, 8, 11, 6));
  assert.deepEqual(stored(), [['40m', '14074000', 'FT8', at, '']]);

  // A search reloads the list with the contact in it.
  await view.getByTestId('log-search').fill('K1ABC');
  await view.getByTestId('log-row').filter({ hasText: 'K1ABC' }).click();
  const edit = view.getByTestId('log-edit');
  await edit.getByLabel('Comment').fill('band as logged');
  await edit.getByRole('button', { name: 'Save' }).click();
  await page.getByTestId('toast').filter({ hasText: 'Contact changed.' }).waitFor();
  await edit.waitFor({ state: 'detached' });
  // Band, frequency and the stored seconds stay as they were.
  assert.deepEqual(stored(), [['40m', '14074000', 'FT8', at, 'band as logged']]);
  assert.equal(await page.getByTestId('toast').filter({ hasText: 'Check the band' }).count(), 0);
});

/** Both views at the smallest window size in each theme, for a person to look at. */
async function screenshots(page, view) {
  const dir = process.env.ZR_SHOTS;
  mkdirSync(dir, { recursive: true });
  await page.evaluate(() => window.__windows.setOuter('main', { x: 0, y: 0, w: 1120, h: 720 }));
  await until(() => page.evaluate(() => window.innerWidth <= 1120), { what: 'the smallest window' });
  const rail = page.getByRole('navigation', { name: 'Tools' });
  for (const theme of ['Dark', 'Light', 'Neon']) {
    await page.locator('.seg').getByRole('radio', { name: theme }).click();
    // A rail button of the view shown goes back to Operate, so from there each time.
    await rail.getByRole('button', { name: 'Operate' }).click();
    await rail.getByRole('button', { name: 'Log', exact: true }).click();
    await view.getByRole('radio', { name: 'All' }).click();
    await until(async () => Number(await view.getByTestId('log-table').getAttribute('data-rows')) === 200, { what: 'a full page' });
    await view.getByTestId('log-row').nth(2).click();
    await view.getByTestId('log-edit').waitFor();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await page.screenshot({ path: join(dir, `log-${theme.toLowerCase()}.png`) });
    await view.getByRole('button', { name: 'Close' }).click();
    await view.getByRole('button', { name: 'Add contact' }).click();
    await view.getByRole('radio', { name: 'Session' }).click();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await page.screenshot({ path: join(dir, `log-session-${theme.toLowerCase()}.png`) });
    await rail.getByRole('button', { name: 'Statistics' }).click();
    await page.locator('[data-testid=stats-view][data-loaded=true]').waitFor({ timeout: 20000 });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await page.screenshot({ path: join(dir, `stats-${theme.toLowerCase()}.png`) });
  }
}
