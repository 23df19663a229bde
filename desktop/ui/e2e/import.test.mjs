// ADIF import in the real program: the batches of importAdifText against the
// way the page imported before them, one qso_add per record. A file with
// duplicates, text outside ASCII and an ill-formed record in the middle must
// give the same rows, the same answers and so the same toasts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { newHome, openLogView, repoRoot, startApp, until } from './harness.mjs';
import { pageBundle } from './page-bundle.mjs';

const broken = readFileSync(join(repoRoot, 'tests/fixtures/adif/import-duplicates-broken-record.adi'), 'utf8');
// The same file without its ill-formed record (a time with a letter in it).
const whole = broken
  .split('\n')
  .filter((l) => !l.includes('1x3000'))
  .join('\n');

// What the log view shows for the outcome of "Upload Log".
const toast = (r, count) =>
  r.ok
    ? `Loaded ${r.total} contacts from the file: ${r.added} added, ${r.total - r.added} already in the ZOR Log. ZOR Log now holds ${count}.`
    : `Could not load the log: ${r.error}`;

test('importing in batches gives the rows, answers and toasts of adding one record at a time', async (t) => {
  const bundle = await pageBundle(
    'importTest',
    "export { importAdifText } from './log/importAdif';\nexport { parseAdif } from './domain/adifRead';\n" +
      "export { absorbWorked, emptyWorkedMaps } from './log/worked';\n",
  );
  // The same steps in two programs, each on its own default store: one
  // imports the way the page did before, the other with batches.
  const steps = [
    ['with an ill-formed record', broken],
    ['with an ill-formed record, again', broken],
    ['clear', null],
    ['without it', whole],
    ['without it, again', whole],
  ];
  const outcomes = [];
  for (const oneByOne of [true, false]) {
    const app = await startApp();
    t.after(() => app.close());
    await app.page.evaluate(`${bundle}; window.importTest = importTest;`);
    const seen = [];
    for (const [, text] of steps) {
      if (text === null) {
        const cleared = await app.invoke('qso_clear', {});
        assert.equal(cleared.ok, true, cleared.error);
        continue;
      }
      seen.push(await run(app, text, oneByOne));
    }
    outcomes.push(seen);
    await app.close({ keepHome: true });
    // The store's file opens in the sqlite3 program and is sound.
    const file = join(app.home, 'data/com.quorvex.zeriruru/qso_log.sqlite3');
    assert.equal(execFileSync('sqlite3', [file, 'PRAGMA integrity_check'], { encoding: 'utf8' }).trim(), 'ok');
  }
  const [was, is] = outcomes;
  const names = steps.filter(([, text]) => text !== null).map(([name]) => name);
  names.forEach((what, i) => {
    assert.deepEqual(is[i].result, was[i].result, what);
    assert.deepEqual(is[i].rows, was[i].rows, what);
    assert.deepEqual(is[i].progress, was[i].progress, what);
    assert.deepEqual(is[i].maps, was[i].maps, what);
    assert.equal(toast(is[i].result, is[i].count), toast(was[i].result, was[i].count), what);
  });

  // What the file holds arrived: both W1AW in CW (it holds them twice), the
  // SSB one, the text outside ASCII; nothing after the ill-formed record.
  const [first, again, whole1, whole2] = is;
  assert.equal(
    toast(first.result, first.count),
    'Could not load the log: invalid args `qso` for command `qso_add`: invalid type: null, expected i64',
  );
  assert.deepEqual(
    first.rows.map((r) => [r.call, r.mode, r.comment || r.name]),
    [
      ['UA3ABC', 'FT8', 'Спасибо за QSO'],
      // Equal times: the later row first.
      ['W1AW', 'SSB', ''],
      ['W1AW', 'CW', ''],
      ['W1AW', 'CW', ''],
      ['DL1ABC', 'SSB', 'Jörg'],
    ],
  );
  assert.deepEqual(again.rows, first.rows);
  assert.equal(
    toast(whole1.result, whole1.count),
    'Loaded 7 contacts from the file: 7 added, 0 already in the ZOR Log. ZOR Log now holds 7.',
  );
  assert.equal(
    toast(whole2.result, whole2.count),
    'Loaded 7 contacts from the file: 0 added, 7 already in the ZOR Log. ZOR Log now holds 7.',
  );
  assert.equal(whole1.maps.workedGrids.JO30, Date.UTC(2024, 2, 2, 9, 0, 0));
});

// One import into the program's open store, either way; answers what it left.
function run(app, text, oneByOne) {
  return app.page.evaluate(
    async ({ text, oneByOne }) => {
      const b = window.__backend;
      const m = window.importTest;
      const progress = [];
      let maps = m.emptyWorkedMaps();
      const station = { call: 'ZR1X', grid: 'JN58td' };
      const absorbWorked = (recs) => void (maps = m.absorbWorked(maps, recs));
      const before = async () => {
        // The import as it was: qso_add per record, in file order.
        const records = m.parseAdif(text);
        const seen = new Map();
        let added = 0;
        for (let i = 0; i < records.length; i++) {
          if (i % 25 === 0) progress.push(`${i} / ${records.length}`);
          const r = records[i];
          const mode = r.mode === '' ? 'SSB' : r.mode;
          const key = `${r.call}|${r.band}|${r.timeMs}|${mode}`;
          const nth = (seen.get(key) ?? 0) + 1;
          seen.set(key, nth);
          const id = await b.qsoAdd(
            { id: 0, call: r.call, grid: r.grid, band: r.band, mode, freq_hz: r.freqHz, time_ms: r.timeMs,
              rst_sent: r.rstSent, rst_rcvd: r.rstRcvd, comment: r.comment, my_call: station.call,
              my_grid: station.grid, name: r.name, qth: r.qth },
            nth,
          );
          if (id !== null) added++;
        }
        absorbWorked(records);
        // This file has no value over the length limit: nothing is left out either way.
        return { added, total: records.length, refused: [] };
      };
      const now = () =>
        m.importAdifText(text, (p) => progress.push(p), {
          qsoAddBatch: (items) => b.qsoAddBatch(items),
          station: () => station,
          absorbWorked,
        });
      let result;
      try {
        result = { ok: true, ...(await (oneByOne ? before() : now())) };
      } catch (e) {
        result = { ok: false, error: String(e) };
      }
      const page = await b.qsoList({ search: '', limit: 5000, offset: 0, sort: 'time', desc: false });
      return { result, progress, rows: page.rows, count: page.total, maps };
    },
    { text, oneByOne },
  );
}

test('a large file is read in pieces: the page answers while it is read, the count grows, a huge value is refused', async (t) => {
  const { home } = newHome(t, { station: { call: 'ZR1TST', grid: 'JN58TD' }, advanced: { usage_stats: false } });
  // Five contacts, one with a 40 MB comment, then 30,000 more.
  const rec = (call, i, extra = '') =>
    `<CALL:${call.length}>${call} <QSO_DATE:8>20250301 <TIME_ON:6>${String(100000 + (i % 86400)).slice(1)} <BAND:3>20m <MODE:2>CW ${extra}<EOR>\n`;
  const huge = 'x'.repeat(40 * 1024 * 1024);
  const parts = ['big log <EOH>\n'];
  for (let i = 0; i < 5; i++) parts.push(rec(`K${i}AA`, i));
  parts.push(rec('W9HUG', 5, `<COMMENT:${huge.length}>${huge} `));
  for (let i = 0; i < 30_000; i++) parts.push(rec(`G${i}X`, i));
  const file = join(home, 'big.adi');
  writeFileSync(file, parts.join(''));

  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  const button = (await openLogView(page)).getByTestId('upload-log');
  await page.evaluate((p) => (window.__backend.pickLog = async () => p), file);
  // While the import runs, the page notes what the button said before and
  // after each round trip of a trivial command and the frame after it.
  await page.evaluate(() => {
    const b = document.querySelector('[data-testid="upload-log"]');
    const probe = (window.__probe = { samples: [], done: false });
    const tick = async () => {
      const before = b.textContent.trim();
      await window.__backend.info();
      await new Promise((r) => requestAnimationFrame(r));
      probe.samples.push([before, b.textContent.trim()]);
      if (!probe.done) setTimeout(tick, 10);
    };
    void tick();
  });
  await button.click();
  await page.getByTestId('toast').filter({ hasText: 'Loaded 30005 contacts from the file: 30005 added, 0 already in the ZOR Log.' }).waitFor({ timeout: 180_000 });
  await page.getByTestId('toast').filter({ hasText: 'Record 6 (W9HUG) was not loaded: its COMMENT field is longer than 65,536 characters.' }).waitFor();
  const samples = await page.evaluate(() => {
    window.__probe.done = true;
    return window.__probe.samples;
  });
  // Round trips and frames went on while the file was being read...
  assert.ok(samples.filter(([a, b]) => a === 'Reading file…' && b === 'Reading file…').length >= 3, JSON.stringify(samples.slice(0, 20)));
  // ...and while its contacts were stored, with a count that grew.
  const counts = new Set(samples.flat().filter((s) => /^Loading \d/.test(s)));
  assert.ok(counts.size >= 2, [...counts].join(', '));
  const listed = await app.invoke('qso_list', { search: '', limit: 1, offset: 0 });
  assert.equal(listed.value.total, 30005);
});

test('Upload Log of a pipe or a device ends at once with an error, and the button is free again', async (t) => {
  const { home } = newHome(t, { station: { call: 'ZR1TST', grid: 'JN58TD' }, advanced: { usage_stats: false } });
  execFileSync('mkfifo', [join(home, 'pipe.adi'), join(home, 'pipe.sqlite3')]);
  symlinkSync('/dev/zero', join(home, 'zero.adi'));
  const cases = [
    [join(home, 'pipe.adi'), 'a named pipe'],
    // A store file goes the other road, merged by SQLite.
    [join(home, 'pipe.sqlite3'), 'a named pipe'],
    ['/dev/zero', 'a device'],
    ['/dev/urandom', 'a device'],
    [join(home, 'zero.adi'), 'a device'],
  ];
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  const button = (await openLogView(page)).getByTestId('upload-log');
  for (const [file, what] of cases) {
    await page.evaluate((p) => (window.__backend.pickLog = async () => p), file);
    await button.click();
    await page.getByTestId('toast').filter({ hasText: `Could not load the log: ${file} is not a log file: it is ${what}` }).waitFor({ timeout: 20000 });
    await until(async () => (await button.textContent()) === ' Upload Log' && (await button.isEnabled()), { what: `the button back after ${file}` });
  }
  const listed = await app.invoke('qso_list', { search: '', limit: 1, offset: 0 });
  assert.equal(listed.value.total, 0);

  // The pieces of an open file are bytes, read only from their route: asked
  // through the command channel, the call is refused, never left waiting,
  // and the route still gives them.
  const adi = join(home, 'one.adi');
  writeFileSync(adi, '<CALL:4>W1AW<EOR>');
  assert.equal((await app.invoke('log_file_open', { path: adi })).ok, true);
  const piece = await page.evaluate(() =>
    Promise.race([
      window.__backend.invoke('log_file_piece').then(
        () => 'answered',
        (e) => String(e),
      ),
      new Promise((r) => setTimeout(() => r('never settled'), 15000)),
    ]),
  );
  assert.equal(piece, 'log_file_piece answers a body of bytes: read it from /answer/log-file-piece');
  const bytes = await page.evaluate(async () => new TextDecoder().decode(await window.__backend.logFilePiece()));
  assert.equal(bytes, '<CALL:4>W1AW<EOR>');
});
