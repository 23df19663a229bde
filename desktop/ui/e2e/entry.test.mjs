// The main road in the real program: type a call into the entry bar, press
// Enter; the contact is in the SQLite store and the backup file, the toast
// names the call, and a second Enter within two minutes is refused.
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, until } from './harness.mjs';

const APP_ID = 'com.quorvex.zeriruru';

test('type a call, press Enter: the contact is logged once', async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'zr-entry-'));
  const config = join(home, 'config', APP_ID);
  mkdirSync(config, { recursive: true, mode: 0o700 });
  writeFileSync(join(config, 'settings.json'), JSON.stringify({ station: { call: 'ZR1TST', grid: 'JN58td' } }), { mode: 0o600 });
  const app = await startApp({ home });
  t.after(async () => {
    await app.close();
    rmSync(home, { recursive: true, force: true });
  });
  const { page, invoke } = app;

  const call = page.locator('[data-testid=entry-bar] input[data-field=call]');
  await call.waitFor({ timeout: 20000 });
  await page.locator('[data-testid=station]', { hasText: 'ZR1TST' }).waitFor();
  // The bar has the focus when it is first shown.
  assert.equal(await call.evaluate((el) => el === document.activeElement), true);

  // With the bar empty the status line shows the UTC clock, which moves on.
  const clock = page.locator('[data-testid=entry-status] .entry-time');
  const ticking = async () => {
    const before = await clock.textContent();
    assert.match(before, /^\d\d:\d\d:\d\d$/);
    await until(async () => (await clock.textContent()) !== before, { timeout: 5000, what: 'the clock to move on' });
    const now = await clock.textContent();
    const utc = await page.evaluate(() => [2000, 1000, 0].map((back) => Date.now() - back).map((ms) => new Date(ms).toISOString().slice(11, 19)));
    assert.ok(utc.includes(now), `the clock reads ${now}, the time is ${utc[2]}`);
  };
  await ticking();

  await page.keyboard.type('dl1abc');
  assert.equal(await call.inputValue(), 'DL1ABC');
  // A typed call holds the contact's start time.
  const startMs = await page.evaluate(() => window.__store.getState().entry.startMs);
  assert.equal(await clock.textContent(), new Date(startMs).toISOString().slice(11, 19));
  assert.equal(await page.locator('[data-field=rstSent]').inputValue(), '59');
  await page.locator('[data-testid=entry-status]', { hasText: 'Germany' }).waitFor();
  await page.locator('[data-field=name]').fill('Hans');
  await call.press('Enter');

  const backup = join(home, 'data', APP_ID, 'zor_ze_riruru.adi');
  await page.locator('[data-testid=toast]', { hasText: `Logged DL1ABC (${backup})` }).waitFor({ timeout: 10000 });
  assert.equal(await call.inputValue(), '');
  // The cleared bar shows the clock again.
  await ticking();

  const list = await invoke('qso_list', { search: 'DL1ABC', limit: 10, offset: 0 });
  assert.equal(list.ok, true, list.error);
  assert.equal(list.value.total, 1);
  assert.deepEqual(
    (({ call: c, band, mode, freq_hz, rst_sent, my_call, my_grid, name }) => ({ c, band, mode, freq_hz, rst_sent, my_call, my_grid, name }))(list.value.rows[0]),
    { c: 'DL1ABC', band: '20m', mode: 'SSB', freq_hz: 14200000, rst_sent: '59', my_call: 'ZR1TST', my_grid: 'JN58TD', name: 'Hans' },
  );
  // The row as SQLite itself holds it.
  const db = join(home, 'data', APP_ID, 'qso_log.sqlite3');
  const row = execFileSync('sqlite3', ['-readonly', '-separator', '|', db, 'SELECT call, band, mode, rst_rcvd, name FROM qso_log'], { encoding: 'utf8' });
  assert.equal(row, 'DL1ABC|20m|SSB|59|Hans\n');
  const lines = readFileSync(backup, 'utf8').split('\n').filter((l) => l.includes('<CALL:6>DL1ABC'));
  assert.equal(lines.length, 1);
  assert.match(lines[0], /^<CALL:6>DL1ABC <QSO_DATE:8>\d{8} <TIME_ON:6>\d{6} <BAND:3>20m <FREQ:9>14\.200000 <MODE:3>SSB .*<NAME:4>Hans <EOR>$/);

  // The earlier-contacts list follows the log; the same call again is refused.
  await page.keyboard.type('dl1abc');
  await page.locator('[data-testid=previous-contacts]', { hasText: 'Previous QSOs with DL1ABC' }).waitFor();
  await page.locator('[data-testid=previous-contacts] td', { hasText: 'Hans' }).waitFor({ timeout: 5000 });
  await call.press('Enter');
  await page.locator('[data-testid=toast]', { hasText: 'DL1ABC was already logged a moment ago, so it was not logged twice.' }).waitFor();
  assert.equal(await call.inputValue(), 'DL1ABC');
  assert.equal((await invoke('qso_list', { search: 'DL1ABC', limit: 10, offset: 0 })).value.total, 1);
  assert.equal(readFileSync(backup, 'utf8').split('<CALL:6>DL1ABC').length, 2);

  // Escape empties the bar and leaves the focus in the call field; Log is off without a call.
  await page.locator('[data-field=comment]').press('Escape');
  assert.equal(await call.inputValue(), '');
  assert.equal(await call.evaluate((el) => el === document.activeElement), true);
  assert.equal(await page.locator('[data-testid=entry-bar] button[title="Log this contact (Enter)"]').isDisabled(), true);
  await page.keyboard.type('dl1abc');

  const shot = await page.screenshot({ path: process.env.ZR_SHOT ?? join(home, 'operate.png') });
  assert.ok(shot.length > 1000);
});
