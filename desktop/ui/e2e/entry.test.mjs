// The main road in the real program: type a call into the entry bar, press
// Enter; the contact is in the SQLite store and the backup file, the toast
// names the call, and a second Enter within two minutes is refused.
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { newHome, startApp, until } from './harness.mjs';

const APP_ID = 'com.quorvex.zeriruru';

/** The time the status line shows: the running clock is drawn on a canvas
 *  named by the time it shows, a typed call's start time is text. */
const clockText = (clock) => clock.evaluate((el) => el.querySelector('canvas')?.getAttribute('aria-label') ?? el.textContent);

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
    const before = await clockText(clock);
    assert.match(before, /^\d\d:\d\d:\d\d$/);
    await until(async () => (await clockText(clock)) !== before, { timeout: 5000, what: 'the clock to move on' });
    const now = await clockText(clock);
    const utc = await page.evaluate(() => [2000, 1000, 0].map((back) => Date.now() - back).map((ms) => new Date(ms).toISOString().slice(11, 19)));
    assert.ok(utc.includes(now), `the clock reads ${now}, the time is ${utc[2]}`);
  };
  await ticking();

  await page.keyboard.type('dl1abc');
  assert.equal(await call.inputValue(), 'DL1ABC');
  // A typed call holds the contact's start time.
  const startMs = await page.evaluate(() => window.__store.getState().entry.startMs);
  assert.equal(await clockText(clock), new Date(startMs).toISOString().slice(11, 19));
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

test('the running clock looks like the text it stands for, in every theme', async (t) => {
  const { home } = newHome(t, { station: { call: 'ZR1TST', grid: 'JN58td' }, advanced: { usage_stats: false } });
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  const clock = page.locator('[data-testid=entry-status] .entry-time');
  await clock.locator('canvas').waitFor({ state: 'attached', timeout: 20000 });
  // The clock's time held still, so both pictures show the same digits.
  await page.evaluate(() => {
    Date.now = () => Date.UTC(2026, 11, 15, 12, 34, 56);
  });
  const clip = async () => {
    const r = await clock.boundingBox();
    return { x: Math.floor(r.x) - 2, y: Math.floor(r.y) - 2, width: Math.ceil(r.width) + 4, height: Math.ceil(r.height) + 4 };
  };
  /** The largest difference of any colour channel of any pixel, over 255, and how many pixels differ. */
  const compare = (a, b) =>
    page.evaluate(
      async ([a, b]) => {
        const pixels = async (png) => {
          const img = new Image();
          img.src = `data:image/png;base64,${png}`;
          await img.decode();
          const c = document.createElement('canvas');
          [c.width, c.height] = [img.width, img.height];
          const g = c.getContext('2d');
          g.drawImage(img, 0, 0);
          return g.getImageData(0, 0, c.width, c.height).data;
        };
        const [pa, pb] = [await pixels(a), await pixels(b)];
        let most = 0;
        let count = 0;
        for (let i = 0; i < pa.length; i += 4) {
          const d = Math.max(...[0, 1, 2].map((k) => Math.abs(pa[i + k] - pb[i + k])));
          most = Math.max(most, d);
          if (d) count++;
        }
        return { most, count };
      },
      [a.toString('base64'), b.toString('base64')],
    );
  for (const theme of ['dark', 'light', 'neon']) {
    await page.evaluate((th) => window.__store.getState().update((d) => ({ ...d, display: { ...d.display, theme: th } })), theme);
    await page.waitForFunction((th) => document.documentElement.getAttribute('data-theme') === th, theme);
    await until(async () => (await clockText(clock)) === '12:34:56', { timeout: 5000, what: `the ${theme} clock to show the held time` });
    const at = await clip();
    // The same digits as text in the clock's place, the canvas hidden.
    await clock.evaluate((el) => {
      const host = el.firstElementChild;
      host.querySelector('canvas').style.visibility = 'hidden';
      host.append('12:34:56');
    });
    const text = await page.screenshot({ clip: at });
    await clock.evaluate((el) => {
      const host = el.firstElementChild;
      host.lastChild.remove();
      host.querySelector('canvas').style.visibility = '';
    });
    // The canvas's picture reaches the window on its own, apart from the
    // page's frames: wait for it. Over the dark theme's see-through card the
    // compositor blends the canvas where the page blended the text, which
    // may round a channel the other way.
    let last = null;
    await until(
      async () => {
        last = await compare(await page.screenshot({ clip: at }), text);
        return last.most <= 1;
      },
      { timeout: 5000, what: `the ${theme} clock to look like its text` },
    ).catch((e) => assert.fail(`${e.message}: last difference ${JSON.stringify(last)}`));
  }
});
