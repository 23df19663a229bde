// The real program's settings dialog: a new operator sets the call and grid,
// the Logging page points the log at another store (and at the sibling
// decoder's), and a store the core refuses leaves the old one in use.
// Screenshots of every page and of the Health view go to $ZR_SHOTS when set.
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { newHome, smallestWindow, startApp, until } from './harness.mjs';

const stored = (file) => (existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null);
const waitStored = (file, check, what) => until(() => { const s = stored(file); return s && check(s) ? s : null; }, { timeout: 10000, what });
const rows = (db) => execFileSync('sqlite3', ['-readonly', db, 'SELECT call || "|" || my_call || "|" || my_grid FROM qso_log ORDER BY id'], { encoding: 'utf8' }).trim();

/** Types a call into the entry bar and logs it; waits for the toast. */
async function logCall(page, call) {
  const field = page.locator('[data-testid=entry-bar] input[data-field=call]');
  await field.fill(call);
  await field.press('Enter');
  await page.getByTestId('toast').filter({ hasText: `Logged ${call}` }).waitFor({ timeout: 10000 });
}

test('a new operator: the dialog opens on Station, the call and grid go into settings.json and the entry bar', async (t) => {
  const { home, file, data } = newHome(t, null);
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page, invoke } = app;

  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.waitFor({ timeout: 20000 });
  assert.equal(await dialog.locator('.set-title').textContent(), 'Station');
  const save = dialog.getByRole('button', { name: 'Save' });
  assert.equal(await save.isDisabled(), true);
  // The X closes at once while nothing was changed.
  await dialog.getByRole('button', { name: 'Close' }).click();
  await dialog.waitFor({ state: 'detached' });
  // The "No callsign" mark and the footer's note bring it back on the Station page.
  await page.getByTestId('station').click();
  await dialog.locator('.set-title', { hasText: 'Station' }).waitFor();
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await page.getByTestId('footer').getByRole('button', { name: 'no callsign set' }).click();
  await dialog.waitFor();

  const callField = dialog.locator('.kit-row', { hasText: 'Callsign' }).locator('input');
  const gridField = dialog.locator('.kit-row', { hasText: 'Grid locator' }).locator('input');
  await callField.pressSequentially('zr9xyz');
  // A grid that is no locator is refused with the field's hint; nothing is applied.
  await gridField.pressSequentially('jo6');
  await save.click();
  await dialog.locator('.kit-row[data-invalid=true]', { hasText: 'Grid locator' }).getByRole('alert').filter({ hasText: '4 or 6 characters.' }).waitFor();
  assert.equal(await page.evaluate(() => window.__store.getState().settings.station.call), '');
  await gridField.fill('');
  await gridField.pressSequentially('jn58td');
  assert.equal(await dialog.locator('.kit-row[data-invalid=true]').count(), 0);
  assert.deepEqual([await callField.inputValue(), await gridField.inputValue()], ['ZR9XYZ', 'JN58TD']);
  assert.equal(await dialog.getByText('You have unsaved changes.').count(), 1);

  // Escape asks; Escape again only hides the question; the third asks again and Yes saves.
  const question = page.getByRole('alertdialog', { name: 'Save changes?' });
  await page.keyboard.press('Escape');
  await question.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Yes');
  await page.keyboard.press('Escape');
  await question.waitFor({ state: 'detached' });
  assert.equal(await dialog.count(), 1);
  // A press on the backdrop does nothing while there are unsaved changes.
  await page.mouse.click(5, 5);
  assert.equal(await dialog.count(), 1);
  await page.keyboard.press('Escape');
  await question.getByRole('button', { name: 'Yes' }).click();
  await dialog.waitFor({ state: 'detached' });

  const s = await waitStored(file, (d) => d.station?.call === 'ZR9XYZ', 'the call in settings.json');
  assert.deepEqual([s.station.call, s.station.grid], ['ZR9XYZ', 'JN58TD']);
  assert.equal(statSync(file).mode & 0o777, 0o600);
  await page.getByTestId('station').filter({ hasText: 'ZR9XYZ' }).waitFor();
  await page.getByTestId('footer').getByText('ZR9XYZ').waitFor();

  // The entry bar measures from the new grid and logs with the new call.
  await page.locator('[data-testid=entry-bar] input[data-field=call]').fill('DL1ABC');
  await page.getByTestId('entry-distance').waitFor({ timeout: 5000 });
  await logCall(page, 'DL1ABC');
  assert.equal(rows(join(data, 'qso_log.sqlite3')), 'DL1ABC|ZR9XYZ|JN58TD');
  assert.equal((await invoke('qso_list', { search: '', limit: 1, offset: 0 })).value.total, 1);
});

test('the Logging page: a second store, the decoder log, a refused path', async (t) => {
  const { home, file, data } = newHome(t, { station: { call: 'ZR1LOG', grid: 'JN58' }, advanced: { usage_stats: false } });
  // The sibling decoder keeps its log beside our data folder.
  const decoderDir = join(home, 'data', 'com.quorvex.decoder');
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });

  const dialog = page.getByRole('dialog', { name: 'Settings' });
  const openLogging = async () => {
    await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Settings' }).click();
    await dialog.getByRole('navigation', { name: 'Settings pages' }).getByRole('button', { name: 'Logging' }).click();
    await dialog.locator('.set-title', { hasText: 'Logging' }).waitFor();
  };
  const pathField = dialog.locator('input[data-setting="logger.log_path"]');
  const inUse = dialog.getByTestId('log-in-use');

  await openLogging();
  await inUse.filter({ hasText: `Now using ${join(data, 'qso_log.sqlite3')} · 0 contacts · this program's own log.` }).waitFor();
  // No decoder log on this PC yet.
  await dialog.getByRole('button', { name: "Use ZOR Decoder's log" }).click();
  const missing = page.getByTestId('toast').filter({ hasText: "ZOR Decoder's log was not found on this PC" });
  await missing.waitFor();
  // The message shows over the dialog, not under its backdrop.
  const b = await missing.boundingBox();
  assert.equal(await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('[data-testid=toast]') !== null, [b.x + b.width / 2, b.y + b.height / 2]), true);
  assert.equal(await pathField.inputValue(), '');

  // A second store, typed with blanks around it: opened trimmed, stored as typed.
  const second = join(home, 'logs', 'second.sqlite3');
  await pathField.fill(`  ${second} `);
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.waitFor({ state: 'detached' });
  await waitStored(file, (d) => d.logger?.log_path === `  ${second} `, 'the second log in settings.json');
  await page.getByTestId('footer').locator(`[title="${second}"]`).waitFor({ timeout: 10000 });
  await logCall(page, 'OK1AB');
  assert.equal(rows(second), 'OK1AB|ZR1LOG|JN58');
  assert.equal(existsSync(join(data, 'qso_log.sqlite3')) ? rows(join(data, 'qso_log.sqlite3')) : '', '');

  // A path the core cannot open: the toast says why; the old path and store stay.
  writeFileSync(join(home, 'not-a-folder'), 'x');
  await openLogging();
  await inUse.filter({ hasText: `Now using ${second} · 1 contacts` }).waitFor();
  await pathField.fill(join(home, 'not-a-folder', 'log.sqlite3'));
  await dialog.locator('.kit-row', { hasText: 'Keep the reports after logging' }).getByRole('switch').click();
  await dialog.getByRole('button', { name: 'Save' }).click();
  await page.getByTestId('toast').filter({ hasText: 'Could not open that log: ' }).waitFor({ timeout: 10000 });
  const after = await waitStored(file, (d) => d.logger?.keep_rst === true, 'the other change in settings.json');
  assert.equal(after.logger.log_path, `  ${second} `);
  await logCall(page, 'SP9XYZ');
  assert.equal(rows(second), 'OK1AB|ZR1LOG|JN58\nSP9XYZ|ZR1LOG|JN58');
  await openLogging();
  assert.equal(await pathField.inputValue(), `  ${second} `);

  // Now the decoder has a log: the button fills in its path, and Save shares it.
  mkdirSync(decoderDir, { recursive: true });
  execFileSync('sqlite3', [join(decoderDir, 'qso_log.sqlite3'), 'PRAGMA user_version = 0; VACUUM;']);
  await dialog.getByRole('button', { name: "Use ZOR Decoder's log" }).click();
  await until(async () => (await pathField.inputValue()) === join(decoderDir, 'qso_log.sqlite3'), { what: 'the decoder path in the field' });
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.waitFor({ state: 'detached' });
  await openLogging();
  await inUse.filter({ hasText: '· 0 contacts · shared with ZOR Decoder.' }).waitFor({ timeout: 10000 });
  await waitStored(file, (d) => d.logger?.log_path === join(decoderDir, 'qso_log.sqlite3'), 'the decoder path in settings.json');
  // "Own log" empties the box; Cancel drops it.
  await dialog.getByRole('button', { name: 'Own log' }).click();
  assert.equal(await pathField.inputValue(), '');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(stored(file).logger.log_path, join(decoderDir, 'qso_log.sqlite3'));
});

test('Display and Advanced pages: a theme waits for Save, Cancel drops it; import and reset fill the working copy', async (t) => {
  const { home, file } = newHome(t, {
    station: { call: 'ZR1ADV', grid: 'KO85', power_w: 50 },
    services: { qrz_user: 'ZR1ADV', qrz_pass: 'pw' },
    display: { units: 'mi' },
    advanced: { usage_stats: false },
  });
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  const theme = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  const openPage = async (name) => {
    if ((await dialog.count()) === 0) await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Settings' }).click();
    await dialog.getByRole('navigation', { name: 'Settings pages' }).getByRole('button', { name }).click();
  };

  // A new colour scheme shows only once saved; Cancel leaves theme and file alone.
  await openPage('Display & maps');
  await dialog.locator('.kit-row', { hasText: 'Colour scheme' }).getByRole('button').click();
  await page.getByRole('option', { name: 'Neon (trial)' }).click();
  assert.equal(await theme(), 'dark');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await theme(), 'dark');
  await openPage('Display & maps');
  await dialog.locator('.kit-row', { hasText: 'Colour scheme' }).getByRole('button', { name: 'Dark' }).waitFor();

  // Reset keeps the station group; Save writes the defaults elsewhere.
  await openPage('Advanced & about');
  await dialog.getByRole('button', { name: 'Reset' }).click();
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.waitFor({ state: 'detached' });
  const s = await waitStored(file, (d) => d.display?.units === 'km', 'the reset in settings.json');
  assert.deepEqual(s.station, { call: 'ZR1ADV', grid: 'KO85', name: '', qth: '', power_w: 50 });
  assert.deepEqual([s.services.qrz_user, s.display.theme, s.advanced.usage_stats], ['', 'dark', true]);

  // Import: a file that is not an export is refused; a valid one fills the
  // working copy, and reaches the program only with Save.
  await openPage('Advanced & about');
  const input = dialog.locator('input[type=file]');
  await input.setInputFiles({ name: 'x.json', mimeType: 'application/json', buffer: Buffer.from('not json') });
  await page.getByTestId('toast').filter({ hasText: 'That file is not a valid settings export.' }).waitFor();
  assert.equal(await dialog.getByRole('button', { name: 'Save' }).isDisabled(), true);
  const exported = { station: { call: 'ZR9IMP', grid: 'KO85' }, display: { theme: 'light' } };
  await input.setInputFiles({ name: 'x.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(exported)) });
  await page.getByTestId('toast').filter({ hasText: 'Settings imported' }).waitFor();
  assert.equal(await theme(), 'dark');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
  await page.getByTestId('station').filter({ hasText: 'ZR9IMP' }).waitFor();
  await waitStored(file, (d) => d.display?.theme === 'light' && d.station?.call === 'ZR9IMP', 'the import in settings.json');
});

test('every box of the dialog counts as changed while typed; Save at once saves what the boxes show', async (t) => {
  const { home, file } = newHome(t, {
    station: { call: 'ZR1BOX', grid: 'JN58' },
    radio: { connection: 'rigctld', auto_connect: false },
    services: { cluster_hosts: ['dxc.nc7j.com:23'], cluster_auto_hosts: [], cluster_auto: false },
    advanced: { usage_stats: false },
  });
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  const save = dialog.getByRole('button', { name: 'Save' });
  const open = async (section) => {
    await page.evaluate((s) => window.__store.getState().openSettings(s), section);
    await dialog.locator('.set-page').waitFor();
  };
  const boxes = dialog.locator('.set-page').locator('input.field:not([type=file]), textarea.field, .kit-number input');
  const focused = (box) => box.evaluate((el) => el === document.activeElement);

  // Every box of every page: one key typed, the caret still in the box, and Save is on.
  const met = [];
  for (const section of ['station', 'radio', 'logger', 'services', 'display', 'alerts', 'advanced']) {
    await open(section);
    const n = await boxes.count();
    for (let i = 0; i < n; i++) {
      if (i > 0) await open(section);
      const box = boxes.nth(i);
      const name = await box.evaluate((el) => el.getAttribute('aria-label') ?? el.closest('.kit-row')?.querySelector('.kit-row-label')?.textContent ?? el.placeholder);
      met.push(`${section}: ${name}`);
      await box.click();
      await box.press('End');
      await box.press('1');
      assert.equal(await focused(box), true, name);
      assert.equal(await save.isEnabled(), true, `Save is on while typing in ${section}: ${name}`);
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });
    }
  }
  for (const box of ['station: Callsign', 'station: Power', 'radio: rigctld host', 'radio: rigctld port', 'services: QRZ username', 'services: Cluster nodes', 'alerts: Wanted calls', 'alerts: Say']) {
    assert.ok(met.includes(box), `the sweep met ${box} (met: ${met.join(', ')})`);
  }

  // The node box: replaced, one node a line with an invalid one among them,
  // and Save pressed without leaving the box. The automatic list stays as it was.
  await open('services');
  const nodes = dialog.getByRole('textbox', { name: 'Cluster nodes' });
  assert.equal(await nodes.inputValue(), 'dxc.nc7j.com:23');
  await nodes.fill('127.0.0.1:7373\nnot a node\nw3lpl.net:7373');
  assert.equal(await focused(nodes), true);
  await save.click();
  await dialog.waitFor({ state: 'detached' });
  let s = await waitStored(file, (d) => d.services?.cluster_hosts?.[0] === '127.0.0.1:7373', 'the new node in settings.json');
  assert.deepEqual([s.services.cluster_hosts, s.services.cluster_auto_hosts], [['127.0.0.1:7373', 'w3lpl.net:7373'], []]);
  // Opened again, the box shows what was kept.
  await open('services');
  assert.equal(await nodes.inputValue(), '127.0.0.1:7373\nw3lpl.net:7373');
  await dialog.getByRole('button', { name: 'Cancel' }).click();

  // The wanted list: typed in small letters, shown in capitals, saved at once.
  await open('alerts');
  const wanted = dialog.locator('input[data-setting="alerts.wanted"]');
  await wanted.click();
  await wanted.pressSequentially('vk9*, 3y0*');
  assert.equal(await wanted.inputValue(), 'VK9*, 3Y0*');
  await save.click();
  await dialog.waitFor({ state: 'detached' });
  s = await waitStored(file, (d) => (d.alerts?.wanted ?? []).length > 0, 'the wanted list in settings.json');
  assert.deepEqual(s.alerts.wanted, ['VK9*', '3Y0*']);
});

test('screenshots of the dialog pages and the Health view at 1120 x 720', { skip: !process.env.ZR_SHOTS }, async (t) => {
  const { home } = newHome(t, { station: { call: 'ZR1SHOT', grid: 'JN58TD' }, advanced: { usage_stats: false } });
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  await smallestWindow(page);
  const out = process.env.ZR_SHOTS;
  mkdirSync(out, { recursive: true });
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  for (const theme of ['dark', 'light', 'neon']) {
    await page.evaluate((th) => window.__store.getState().update((d) => ({ ...d, display: { ...d.display, theme: th } })), theme);
    await page.evaluate(() => window.__store.getState().setView('operate'));
    await page.locator('[data-testid=entry-bar] input[data-field=call]').fill('DL1ABC');
    await frames();
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 1120, `no sideways scroll in ${theme}`);
    await page.screenshot({ path: join(out, `operate-${theme}.png`) });
    for (const section of ['station', 'logger', 'display', 'advanced']) {
      await page.evaluate((s) => window.__store.getState().openSettings(s), section);
      await page.getByRole('dialog', { name: 'Settings' }).waitFor();
      await frames();
      await page.screenshot({ path: join(out, `settings-${section}-${theme}.png`) });
      await page.keyboard.press('Escape');
    }
    await page.evaluate(() => window.__store.getState().setView('health'));
    await page.getByTestId('health').locator('[data-name="This program"]').waitFor({ timeout: 10000 });
    await frames();
    await page.screenshot({ path: join(out, `health-${theme}.png`) });
  }
});
