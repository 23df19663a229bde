// The QSO log over the real bridge: adding with the duplicate rule, listing
// with a search, earlier contacts, the worked summary, the minute's refresh of
// it and the backup file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { APP_ID, startApp } from './harness.mjs';

const qso = {
  id: 0,
  call: 'DL1ABC',
  grid: 'JO31le',
  band: '20m',
  mode: 'FT8',
  freq_hz: 14074000,
  time_ms: 1705322096000,
  rst_sent: '-10',
  rst_rcvd: '+03',
  comment: '',
  my_call: 'W1AW',
  my_grid: 'FN31',
};

test('contacts go into the store and the backup file', async (t) => {
  const app = await startApp();
  t.after(() => app.close());
  const { invoke, home } = app;

  const first = await invoke('qso_add', { qso });
  assert.equal(first.ok, true, first.error);
  assert.equal(typeof first.value, 'number');
  assert.deepEqual(await invoke('qso_add', { qso: { ...qso, mode: 'CW' } }), { ok: true, value: null });

  const list = await invoke('qso_list', { search: 'dl1', limit: 200, offset: 0 });
  assert.equal(list.ok, true, list.error);
  assert.equal(list.value.total, 1);
  assert.deepEqual(list.value.rows, [{ ...qso, id: first.value, name: '', qth: '' }]);

  const prev = await invoke('qso_previous', { call: 'dl1abc', limit: 12 });
  assert.deepEqual(prev, { ok: true, value: [{ ...qso, id: first.value, name: '', qth: '' }] });
  assert.deepEqual(await invoke('qso_worked_summary'), {
    ok: true,
    value: [['DL1ABC', '20m', 'JO31', 1705322096000]],
  });
  // The page reads the summary over the program's own scheme: the same answer.
  assert.deepEqual(await app.page.evaluate(() => window.__backend.qsoWorkedSummary()), [['DL1ABC', '20m', 'JO31', 1705322096000]]);
  assert.deepEqual(await invoke('qso_add', { qso: { ...qso, freq_hz: '14074000' } }), {
    ok: false,
    error: 'invalid args `qso` for command `qso_add`: invalid type: string "14074000", expected i64',
  });

  const record = '<CALL:6>DL1ABC <QSO_DATE:8>20240115 <TIME_ON:6>123456 <BAND:3>20m <MODE:3>FT8 <EOR>';
  const logged = await invoke('log_qso', { adif: `${record}\r\n `, dir: null });
  const backup = join(home, 'data', 'com.quorvex.zeriruru', 'zor_ze_riruru.adi');
  assert.deepEqual(logged, { ok: true, value: backup });
  assert.ok(readFileSync(backup, 'utf8').endsWith(`<EOH>\n\n${record}\n`));
});

test('the page reads the worked summary over the scheme as the channel answers it', async (t) => {
  const app = await startApp();
  t.after(() => app.close());
  const { invoke } = app;
  const contact = (call, band, grid, time_ms) => ({ qso: { ...qso, call, band, grid, mode: band ? 'CW' : '', time_ms }, nth: null });
  const items = [
    contact('k1abc/p', '20m', 'fn31pr', 1705322096123),
    contact('K1ABC/P', '40m', 'FN31', 1705322096000),
    contact('öh2abc', '20m', 'kp20', 0),
    contact('𝔘1ABC', '', '', -5),
    contact('TAB\tLF\nQ"B\\S\u0001\u2028', 'x\ty', 'a"\\b', 1),
    contact('NUL\u0000X', '2m', 'JO3', 2),
    contact('MAX1', '6m', 'IO91', 2 ** 53 - 6),
  ];
  // One call with more squares than one digit counts: wider numbers.
  for (let i = 0; i < 70; i++) items.push(contact('DL0MANY', '20m', `J${String.fromCharCode(65 + (i % 18))}${String(i).padStart(2, '0')}`, 1705000000000 + i * 60000));
  const added = await invoke('qso_add_batch', { items });
  assert.equal(added.ok, true, added.error);
  assert.equal(added.value.error, null);
  const viaChannel = await invoke('qso_worked_summary');
  assert.equal(viaChannel.ok, true, viaChannel.error);
  assert.equal(viaChannel.value.length, 7);
  assert.deepEqual(await app.page.evaluate(() => window.__backend.qsoWorkedSummary()), viaChannel.value);
});

test("the minute's refresh reads the log again only after a write to it, also one by another program", async (t) => {
  const app = await startApp();
  t.after(() => app.close());
  const { invoke, page, home } = app;
  // The page's reads of the summary, counted.
  await page.evaluate(() => {
    const b = window.__backend;
    const read = b.qsoWorkedSummary.bind(b);
    window.__summaryReads = 0;
    b.qsoWorkedSummary = () => (window.__summaryReads++, read());
  });
  const refresh = () =>
    page.evaluate(async () => {
      await window.__store.getState().refreshWorked();
      const s = window.__store.getState();
      return { reads: window.__summaryReads, calls: Object.keys(s.worked).sort(), count: s.logWhere?.count };
    });
  await refresh();
  const { reads } = await refresh();

  assert.equal((await invoke('qso_add', { qso })).ok, true);
  assert.deepEqual(await refresh(), { reads: reads + 1, calls: ['DL1ABC'], count: 1 });
  assert.deepEqual(await refresh(), { reads: reads + 1, calls: ['DL1ABC'], count: 1 });

  // Another program stores a contact in the file the program holds open.
  execFileSync('sqlite3', [join(home, 'data', APP_ID, 'qso_log.sqlite3')], {
    input:
      'INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd) ' +
      "VALUES ('JA1XYZ', 'PM95', '40m', 'CW', 7020000, 1705322100000, '599', '599');",
  });
  assert.deepEqual(await refresh(), { reads: reads + 2, calls: ['DL1ABC', 'JA1XYZ'], count: 2 });
  assert.deepEqual(await refresh(), { reads: reads + 2, calls: ['DL1ABC', 'JA1XYZ'], count: 2 });
});
