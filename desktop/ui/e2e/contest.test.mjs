// Contest logging in the real program: start a contest from the contest
// dialog, log three contacts (one of them a dupe, flagged before it is
// logged) through the dialog and the entry bar, where Enter in the call box
// goes on to the contest's exchange and never logs into the main log,
// restart the program, find the
// session running again from its file, and export its Cabrillo log into the
// data folder.
// Screenshots of the dialog and the entry bar go to $ZR_SHOTS when it is set.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, until } from './harness.mjs';

const APP_ID = 'com.quorvex.zeriruru';

const utc = (ms) => {
  const iso = new Date(ms).toISOString();
  return { date: iso.slice(0, 10), hhmm: iso.slice(11, 13) + iso.slice(14, 16) };
};

test('a contest started, logged into, restarted and exported as Cabrillo', async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'zr-contest-'));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const config = join(home, 'config', APP_ID);
  mkdirSync(config, { recursive: true, mode: 0o700 });
  writeFileSync(
    join(config, 'settings.json'),
    JSON.stringify({
      station: { call: 'ZR1TST', grid: 'JN58td', name: 'Test Op', qth: 'Testville' },
      op: { khz: 14074, mode: 'FT8' },
      contest: { type: 'ww_digi' },
      advanced: { usage_stats: false },
    }),
    { mode: 0o600 },
  );
  const contests = join(home, 'data', APP_ID, 'contests');

  let app = await startApp({ home });
  t.after(() => app.close({ keepHome: true }));
  let { page } = app;
  const toast = (text) => page.locator('[data-testid=toast]', { hasText: text }).waitFor({ timeout: 10000 });
  const rail = () => page.getByRole('navigation', { name: 'Tools' });
  await page.getByTestId('shell').waitFor({ timeout: 20000 });

  // Start from the dialog: the chosen contest is highlighted, the name is ours.
  await rail().locator('button[title="Contest mode"]').click();
  const dialog = page.getByRole('dialog', { name: 'Contest mode' });
  await dialog.waitFor();
  if (process.env.ZR_SHOTS) {
    await dialog.getByRole('button', { name: /ARRL Field Day/ }).click();
    await inThemes(page, (theme) => page.screenshot({ path: join(process.env.ZR_SHOTS, `contest-start-${theme}.png`) }));
    await dialog.getByRole('button', { name: /WW Digi Contest/ }).click();
  }
  assert.equal(await dialog.getByRole('button', { name: /WW Digi Contest/ }).getAttribute('aria-pressed'), 'true');
  await dialog.getByPlaceholder(/^WW Digi Contest \d{4}-\d\d-\d\d$/).fill('WW Digi e2e');
  await dialog.getByRole('button', { name: 'Start new contest log' }).click();
  await toast('WW Digi e2e started. This is a new, separate log.');
  await dialog.getByText('running', { exact: true }).waitFor();
  await rail().locator('button[title="WW Digi e2e: 0 QSOs"]', { hasText: '0' }).waitFor();

  // 1: in the dialog, on the band of the operating frequency.
  await dialog.getByText('on 20m').waitFor();
  await dialog.locator('[data-field=contest-call]').fill('k1abc');
  await dialog.locator('[data-field=contest-exch]').fill('fn42');
  await dialog.locator('[data-field=contest-exch]').press('Enter');
  await toast('Logged K1ABC (new multiplier)');
  await dialog.getByText('Contest log · 1').waitFor();
  await dialog.getByRole('button', { name: 'Close' }).click();
  await dialog.waitFor({ state: 'detached' });

  // 2: in the entry bar: Enter in the call box moves on to the contest row's
  // exchange, Enter there logs into the contest; the score follows.
  const bar = page.getByTestId('entry-bar');
  const row = page.getByTestId('entry-contest');
  await row.waitFor();
  const focused = (box) => box.evaluate((el) => el === document.activeElement);
  const callBox = bar.locator('input[data-field=call]');
  const exchBox = row.locator('[data-field=contest-exch]');
  await callBox.fill('W1AW');
  await callBox.press('Enter');
  await until(() => focused(exchBox), { what: 'the focus in the contest exchange' });
  assert.equal(await callBox.inputValue(), 'W1AW');
  await page.keyboard.type('fn31');
  await page.keyboard.press('Enter');
  await toast('Logged W1AW (new multiplier)');
  assert.equal(await callBox.inputValue(), '');
  await until(() => focused(callBox), { what: 'the focus back in the call box' });
  await page.getByTestId('entry-contest-score').filter({ hasText: '2 QSOs · 2 pts · 2 mult · score 4' }).waitFor();

  // 3: the same station again on the same band is flagged before it is logged, and refused.
  await bar.locator('input[data-field=call]').fill('K1ABC');
  await row.getByText('dupe', { exact: true }).waitFor();
  await row.locator('[data-field=contest-exch]').fill('FN42');
  assert.equal(await row.getByRole('button', { name: 'Log to contest' }).isDisabled(), true);
  await row.locator('[data-field=contest-exch]').press('Enter');
  await toast('K1ABC is already in the log on 20m.');
  await rail().locator('button[title="WW Digi e2e: 2 QSOs"]', { hasText: '2' }).waitFor();

  // The running ADIF file grew with each contact; the contact store did not.
  const running = readFileSync(join(contests, 'WW_Digi_e2e.adi'), 'utf8').split('\r\n');
  assert.deepEqual(running.slice(0, 2), ['ZOR ZE Riruru contest log: WW Digi e2e', '<ADIF_VER:5>3.1.4 <PROGRAMID:13>ZOR ZE Riruru <EOH>']);
  assert.deepEqual(
    running.slice(2).map((l) => l.split(' <QSO_DATE')[0]),
    ['<CALL:5>K1ABC', '<CALL:4>W1AW', ''],
  );
  assert.equal((await app.invoke('qso_list', { search: '', limit: 10, offset: 0 })).value.total, 0);

  if (process.env.ZR_SHOTS) await screenshots(page);

  // Each acknowledged contact is in the session's file already.
  const sessions = join(home, 'data', APP_ID, 'contests', 'sessions');
  const [file] = readdirSync(sessions);
  assert.match(file, /^ww_digi-\d+\.json$/);
  assert.deepEqual(
    JSON.parse(readFileSync(join(sessions, file), 'utf8')).entries.map((e) => e.call),
    ['K1ABC', 'W1AW'],
  );
  const exited = new Promise((r) => app.child.once('exit', r));
  app.invoke('quit_app').catch(() => {});
  await exited;
  await app.close({ keepHome: true });

  app = await startApp({ home });
  ({ page } = app);
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  await rail().locator('button[title="WW Digi e2e: 2 QSOs"]', { hasText: '2' }).click();
  const again = page.getByRole('dialog', { name: 'Contest mode' });
  await again.getByTestId('contest-running').getByText('WW Digi e2e').waitFor();
  await again.getByText('Contest log · 2').waitFor();
  assert.equal(await again.getByTestId('contest-row').count(), 2);

  const info = (await app.invoke('app_info')).value;
  await again.getByRole('button', { name: 'Cabrillo', exact: true }).click();
  const path = join(contests, 'WW_Digi_e2e.log');
  await toast(`Exported 2 QSOs to ${path}`);

  const session = JSON.parse(readFileSync(join(sessions, file), 'utf8'));
  const [a, b] = session.entries.map((e) => utc(e.timeMs));
  const expected = [
    'START-OF-LOG: 3.0',
    `CREATED-BY: ZOR ZE Riruru ${info.version}`,
    'CONTEST: WW-DIGI',
    'CALLSIGN: ZR1TST',
    'CATEGORY-OPERATOR: SINGLE-OP',
    'CATEGORY-BAND: 20M',
    'CATEGORY-MODE: DIGI',
    'CATEGORY-POWER: LOW',
    'CLAIMED-SCORE: 4',
    'GRID-LOCATOR: JN58TD',
    'NAME: Test Op',
    'ADDRESS-CITY: Testville',
    'SOAPBOX: Logged with ZOR ZE Riruru',
    `QSO: 14074 DG ${a.date} ${a.hhmm} ZR1TST        JN58       K1ABC         FN42`,
    `QSO: 14074 DG ${b.date} ${b.hhmm} ZR1TST        JN58       W1AW          FN31`,
    'END-OF-LOG:',
    '',
  ].join('\r\n');
  assert.equal(readFileSync(path, 'utf8'), expected);
});

/** Runs `shoot` in each theme at the smallest window size, then goes back to the dark theme. */
async function inThemes(page, shoot) {
  mkdirSync(process.env.ZR_SHOTS, { recursive: true });
  await page.evaluate(() => window.__windows.setOuter('main', { x: 0, y: 0, w: 1120, h: 720 })).catch(() => {});
  for (const theme of ['light', 'neon', 'dark']) {
    await page.evaluate((th) => document.documentElement.setAttribute('data-theme', th), theme);
    await page.mouse.move(600, 700);
    // Two frames: the new theme's styles are painted before the shot.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await shoot(theme);
  }
}

/** The entry bar's contest row with a dupe typed, and the running contest's dialog. */
async function screenshots(page) {
  const dir = process.env.ZR_SHOTS;
  await page.getByTestId('entry-bar').locator('input[data-field=call]').fill('K1ABC');
  await inThemes(page, async (theme) => {
    await page.screenshot({ path: join(dir, `contest-entry-${theme}.png`) });
    await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: /Contest/ }).click();
    await page.getByRole('dialog', { name: 'Contest mode' }).waitFor();
    await page.mouse.move(600, 700);
    await page.screenshot({ path: join(dir, `contest-dialog-${theme}.png`) });
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Contest mode' }).waitFor({ state: 'detached' });
  });
  await page.getByTestId('entry-bar').locator('input[data-field=call]').fill('');
}
