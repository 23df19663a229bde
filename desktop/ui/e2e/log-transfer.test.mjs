// The whole log's roads in the real program at 100,000 contacts: Upload Log
// of another program's store and Export ADIF in the All scope. Both used to
// hold the window thread for seconds; now the window and the page answer
// throughout (a loose bound here; bench/log-transfer.mjs prints the figures
// beside their target), and the outcome is what it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { newHome, openLogView, startApp, until } from './harness.mjs';
import { queryStore, writeLogStore } from './logStore.mjs';
import { stallsDuring } from './stalls.mjs';

const COUNT = 100_000;
// Far above a smooth window's stall and far below the seconds these took before.
const WINDOW_BOUND_MS = 800;
const SETTINGS = { station: { call: 'ZR1TST', grid: 'JN58td' }, advanced: { usage_stats: false } };

/** The program on `home`, on the Log view; closed after the test `t`. */
async function logView(t, home) {
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  const view = await openLogView(page);
  return { app, page, view };
}

test('Upload Log merges another store of 100,000 contacts in steps, with progress, while a contact is logged', async (t) => {
  const { home, data } = newHome(t, SETTINGS);
  const other = join(home, 'other.sqlite3');
  writeLogStore(other, COUNT);
  const { app, page, view } = await logView(t, home);
  await page.evaluate((p) => (window.__backend.pickLog = async () => p), other);
  // The button's texts, and a contact logged once the merge shows its first
  // step done: it is stored between two steps, without waiting for the rest.
  await page.evaluate(() => {
    const button = document.querySelector('[data-testid=upload-log]');
    const seen = (window.__merge = { texts: [], logged: null });
    new MutationObserver(() => {
      const text = button.textContent.trim();
      seen.texts.push(text);
      if (seen.logged !== null || !/^Loading [1-9]\d* \//.test(text)) return;
      const t0 = performance.now();
      seen.logged = window.__backend
        .qsoAdd({ id: 0, call: 'ZZ9MID', grid: 'FN31', band: '20m', mode: 'CW', freq_hz: 14025000, time_ms: Date.UTC(2026, 0, 1),
          rst_sent: '599', rst_rcvd: '599', comment: '', my_call: 'ZR1TST', my_grid: 'JN58TD', name: '', qth: '' })
        .then((id) => ({ id, ms: performance.now() - t0 }), (e) => ({ error: String(e) }));
    }).observe(button, { subtree: true, childList: true, characterData: true });
  });
  const loaded = page.getByTestId('toast').filter({ hasText: `Loaded ${COUNT} contacts from the file: ${COUNT} added, 0 already in the ZOR Log.` });
  const stalls = await stallsDuring(app, async () => {
    await view.getByTestId('upload-log').click();
    await loaded.waitFor({ timeout: 300_000 });
  });
  t.diagnostic(`longest stalls: window thread ${stalls.window.toFixed(0)} ms, page ${stalls.page.toFixed(0)} ms`);
  assert.ok(stalls.window < WINDOW_BOUND_MS, `the window thread stalled ${stalls.window.toFixed(0)} ms`);
  const { texts, logged } = await page.evaluate(async () => ({ texts: window.__merge.texts, logged: await window.__merge.logged }));
  // "Reading file…" while the other store is read, then a count that grows.
  const step = new RegExp(`^Loading \\d+ / ${COUNT}$`);
  const firstStep = texts.findIndex((s) => step.test(s));
  assert.ok(texts.indexOf('Reading file…') >= 0 && texts.indexOf('Reading file…') < firstStep, texts.slice(0, 5).join(', '));
  const steps = new Set(texts.filter((s) => step.test(s)));
  assert.ok(steps.size >= 3, [...steps].join(', '));
  assert.equal(typeof logged?.id, 'number', JSON.stringify(logged));
  assert.ok(logged.ms < 1000, `the contact logged during the merge waited ${logged.ms.toFixed(0)} ms`);
  // Every contact of the other store once, and the one logged meanwhile.
  assert.match(await loaded.textContent(), new RegExp(`ZOR Log now holds ${COUNT + 1}\\.$`));
  const db = join(data, 'qso_log.sqlite3');
  assert.deepEqual(queryStore(db, "SELECT COUNT(*), COUNT(DISTINCT call || band || time_ms), SUM(call = 'ZZ9MID') FROM qso_log"), [
    [String(COUNT + 1), String(COUNT + 1), '1'],
  ]);
});

test('Export ADIF of a whole log of 100,000 contacts writes the bytes of the store\'s ADIF text', async (t) => {
  const { home, data } = newHome(t, SETTINGS);
  // A text outside ASCII and a value that is not UTF-8 among the contacts.
  writeLogStore(
    join(data, 'qso_log.sqlite3'),
    COUNT,
    `UPDATE qso_log SET comment = 'Спасибо, Jörg' WHERE id = 77;
     UPDATE qso_log SET name = CAST(X'4142FF43' AS TEXT) WHERE id = 78;`,
  );
  const name = `zor-ze-riruru-${new Date().toISOString().slice(0, 10)}.adi`;
  const file = join(data, 'contests', name);
  mkdirSync(join(data, 'contests'), { recursive: true });
  writeFileSync(file, 'an older export of the same day');
  const { app, page, view } = await logView(t, home);
  await view.getByRole('radio', { name: 'All' }).click();
  const exportButton = view.getByRole('button', { name: 'Export ADIF' });
  await until(() => exportButton.isEnabled(), { what: 'Export ADIF enabled' });
  const stalls = await stallsDuring(app, async () => {
    await exportButton.click();
    await page.getByTestId('toast').filter({ hasText: `Exported ${COUNT} contacts (${file})` }).waitFor({ timeout: 120_000 });
  });
  t.diagnostic(`longest stalls: window thread ${stalls.window.toFixed(0)} ms, page ${stalls.page.toFixed(0)} ms`);
  assert.ok(stalls.window < WINDOW_BOUND_MS, `the window thread stalled ${stalls.window.toFixed(0)} ms`);
  // What the page wrote before: the text qso_adif answers, as UTF-8.
  const whole = await app.invoke('qso_adif');
  assert.ok(whole.ok, whole.error);
  const bytes = readFileSync(file);
  assert.ok(bytes.equals(Buffer.from(whole.value, 'utf8')), `${bytes.length} bytes written, ${Buffer.byteLength(whole.value)} expected`);
  assert.ok(whole.value.includes('<COMMENT:13>Спасибо, Jörg') && whole.value.includes('<NAME:4>AB\uFFFDC'));
});
