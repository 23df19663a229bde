// The radio on the page, in the real program against Hamlib's rigctld with
// the dummy radio: the Radio settings page, connecting from the strip, band
// chips, typed and wheeled frequencies, following the radio's own changes
// and its transmit state, read back from outside with rigctl.
// Screenshots of the strips and the Radio page go to $ZR_SHOTS when set.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newHome, rigctl, smallestWindow, startApp, startRigctld, until } from './harness.mjs';

const STATION = { call: 'ZR1RIG', grid: 'JN58TD' };

/** Helpers over the main page: the settings dialog's rows, the strip's parts. */
function ui(page) {
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  const row = (label) => dialog.locator('.kit-row').filter({ has: page.locator('.kit-row-label').getByText(label, { exact: true }) });
  return {
    dialog,
    row,
    labels: () => dialog.locator('.kit-row-label').allTextContents(),
    async choose(label, option) {
      await row(label).locator('button.kit-select').click();
      await page.getByRole('listbox').getByRole('option', { name: option, exact: true }).click();
    },
    dial: page.getByTestId('dial'),
    button: page.getByTestId('rig-button'),
    pill: page.getByTestId('rig-pill'),
    chip: (name) => page.getByTestId('nowstrip').getByRole('button', { name, exact: true }),
    op: () => page.evaluate(() => window.__store.getState().op),
  };
}

test('rigctld: the Radio page, connecting from the strip, tuning it and following it', async (t) => {
  const rig = await startRigctld(['-P', 'RIG']);
  t.after(() => rig.stop());
  const { home, file } = newHome(t, { station: STATION, radio: { auto_connect: false }, advanced: { usage_stats: false } });
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  const u = ui(page);
  await page.getByTestId('shell').waitFor({ timeout: 20000 });

  // No radio yet: the dial is typed by hand and only the page changes.
  assert.equal((await u.button.textContent()).trim(), 'Connect rig');
  assert.equal(await u.pill.textContent(), 'No rig · manual');
  await u.button.click();
  await page.getByTestId('toast').filter({ hasText: 'Choose your radio in Settings > Radio first.' }).waitFor();
  await u.dial.click();
  await page.getByTestId('dial-input').fill('7,074');
  await page.getByTestId('dial-input').press('Enter');
  await u.dial.filter({ hasText: '7.074.000' }).waitFor();
  assert.deepEqual(await u.op(), { khz: 7074, mode: 'SSB' });
  assert.equal(await u.chip('40m').getAttribute('data-on'), 'true');

  // The Radio page shows each kind's own rows; a serial kind brings its speed.
  await page.evaluate(() => window.__store.getState().openSettings('radio'));
  await u.dialog.locator('.set-title', { hasText: 'Radio' }).waitFor();
  const tail = ['Poll interval', 'Connect at startup', "Follow the rig's frequency"];
  assert.deepEqual(await u.labels(), ['Connection', ...tail]);
  assert.equal(await u.dialog.getByRole('button', { name: 'Connect', exact: true }).isDisabled(), true);
  await u.choose('Connection', 'Kenwood TS-590, TS-890, TS-2000 (serial)');
  assert.deepEqual(await u.labels(), ['Connection', 'Serial port', 'Port list', 'Speed (baud)', ...tail]);
  assert.equal(await u.row('Speed (baud)').locator('button.kit-select').textContent(), '9600');
  await u.choose('Connection', 'Icom / Xiegu (serial CI-V)');
  assert.deepEqual(await u.labels(), ['Connection', 'Serial port', 'Port list', 'Speed (baud)', 'Radio model', 'CI-V address (hex)', ...tail]);
  await u.choose('Radio model', 'IC-705');
  assert.equal(await u.row('CI-V address (hex)').locator('input').inputValue(), 'A4');
  // Refresh asks the core again; its ports are offered after the placeholder.
  const ports = (await app.invoke('list_serial_ports')).value;
  await u.row('Port list').getByRole('button', { name: 'Refresh' }).click();
  await u.row('Serial port').locator('button.kit-select').click();
  const offered = await page.getByRole('listbox').getByRole('option').allTextContents();
  await page.keyboard.press('Escape');
  assert.deepEqual(offered, [ports.length > 0 ? 'Choose a port…' : 'No serial ports found', ...ports.map((p) => (p.desc ? `${p.name} · ${p.desc}` : p.name))]);
  await u.choose('Connection', 'FLRig');
  assert.deepEqual(await u.labels(), ['Connection', 'FLRig host', 'FLRig port', ...tail]);
  await u.choose('Connection', 'Hamlib rigctld');
  assert.deepEqual(await u.labels(), ['Connection', 'rigctld host', 'rigctld port', ...tail]);
  await u.row('rigctld port').locator('input').fill(String(rig.port));

  // Connect on the page applies the working copy first; the status line follows the radio.
  await u.dialog.getByRole('button', { name: 'Connect', exact: true }).click();
  const name = `rigctld 127.0.0.1:${rig.port}`;
  await page.getByTestId('toast').filter({ hasText: `Rig connected: ${name}` }).waitFor({ timeout: 15000 });
  await u.dialog.getByTestId('radio-connect').filter({ hasText: `${name} · 145.000000 MHz FM` }).waitFor();
  // Nothing is left to save: the X closes at once.
  await u.dialog.getByRole('button', { name: 'Close' }).click();
  await u.dialog.waitFor({ state: 'detached' });
  await until(() => {
    try {
      const s = JSON.parse(readFileSync(file, 'utf8'));
      return s.radio.connection === 'rigctld' && s.radio.rigctld_port === rig.port && s.radio.civ_address === 'A4';
    } catch {
      return false;
    }
  }, { what: 'the radio settings in settings.json' });

  // The page follows the radio's first reading (the dummy starts on 145 MHz FM).
  assert.equal((await u.button.textContent()).trim(), 'Rig on');
  await u.dial.filter({ hasText: '145.000.000' }).waitFor();
  assert.equal(await page.getByTestId('rig-mode').textContent(), 'FM');

  // USB, then the 40m chip: 7,100 kHz LSB in the radio.
  await u.chip('USB').click();
  await until(() => rigctl(rig.port, 'm')[0] === 'USB', { what: 'USB in rigctld' });
  await u.chip('40m').click();
  await until(() => rigctl(rig.port, 'f')[0] === '7100000' && rigctl(rig.port, 'm')[0] === 'LSB', { what: '7,100 kHz LSB in rigctld' });
  await u.pill.filter({ hasText: 'Rig 7.1000 LSB' }).waitFor();
  assert.equal(await u.chip('LSB').getAttribute('data-on'), 'true');

  // Tuned at the radio: the strip follows once the click's hold-off is over.
  rigctl(rig.port, 'F', '14074000');
  await u.dial.filter({ hasText: '14.074.000' }).waitFor({ timeout: 10000 });
  await u.pill.filter({ hasText: 'Rig 14.0740 LSB' }).waitFor();
  assert.equal(await u.chip('20m').getAttribute('data-on'), 'true');

  // Keyed at the radio: the strip shows transmit, and stops when it is released.
  rigctl(rig.port, 'T', '1');
  await page.getByTestId('rig-tx').waitFor({ timeout: 10000 });
  rigctl(rig.port, 'T', '0');
  await page.getByTestId('rig-tx').waitFor({ state: 'detached', timeout: 10000 });

  // Typed in kHz, then a wheel notch up and an arrow press down, each at the radio.
  await u.dial.click();
  await page.getByTestId('dial-input').fill('21074');
  await page.getByTestId('dial-input').press('Enter');
  await until(() => rigctl(rig.port, 'f')[0] === '21074000', { what: '21,074 kHz in rigctld' });
  await u.dial.hover();
  await page.mouse.wheel(0, -100);
  await until(() => rigctl(rig.port, 'f')[0] === '21074100', { what: 'a wheel notch in rigctld' });
  await u.dial.focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await until(() => rigctl(rig.port, 'f')[0] === '21073900', { what: 'two arrow presses in rigctld' });
  await u.dial.filter({ hasText: '21.073.900' }).waitFor();

  // Disconnect from the strip.
  await u.button.click();
  await u.pill.filter({ hasText: 'No rig · manual' }).waitFor();
  assert.equal((await u.button.textContent()).trim(), 'Connect rig');
  await u.dial.filter({ hasText: '21.073.900' }).waitFor();
});

test('screenshots of the strips and the Radio page at 1120 x 720', { skip: !process.env.ZR_SHOTS }, async (t) => {
  const rig = await startRigctld(['-P', 'RIG']);
  t.after(() => rig.stop());
  const { home } = newHome(t, {
    station: STATION,
    radio: { connection: 'rigctld', rigctld_port: rig.port, auto_connect: true },
    advanced: { usage_stats: false },
  });
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  const u = ui(page);
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  await smallestWindow(page);
  await u.button.filter({ hasText: 'Rig on' }).waitFor({ timeout: 15000 });
  await page.evaluate(() =>
    window.__store.setState({ logWhere: { path: '/home/op/qso_log.sqlite3', shared: false, count: 123456 }, solar: { updated: null, flux: 151, a_index: 5, k_index: 2, sunspots: 90, bands: [] } }),
  );
  await u.chip('20m').click();
  const out = process.env.ZR_SHOTS;
  mkdirSync(out, { recursive: true });
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const top = { x: 0, y: 0, width: 1120, height: 90 };
  for (const theme of ['dark', 'light', 'neon']) {
    await page.evaluate((th) => window.__store.getState().update((d) => ({ ...d, display: { ...d.display, theme: th } })), theme);
    await frames();
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 1120, `no sideways scroll in ${theme}`);
    await page.screenshot({ path: join(out, `strip-connected-${theme}.png`), clip: top });
    rigctl(rig.port, 'T', '1');
    await page.getByTestId('rig-tx').waitFor({ timeout: 10000 });
    await page.screenshot({ path: join(out, `strip-tx-${theme}.png`), clip: top });
    rigctl(rig.port, 'T', '0');
    await page.getByTestId('rig-tx').waitFor({ state: 'detached', timeout: 10000 });
    await page.evaluate(() => window.__store.getState().openSettings('radio'));
    await u.dialog.waitFor();
    await frames();
    await page.screenshot({ path: join(out, `settings-radio-${theme}.png`) });
    await u.choose('Connection', 'Icom / Xiegu (serial CI-V)');
    await frames();
    await page.screenshot({ path: join(out, `settings-radio-icom-${theme}.png`) });
    await u.dialog.getByRole('button', { name: 'Cancel' }).click();
    await u.dialog.waitFor({ state: 'detached' });
    await u.dial.click();
    await frames();
    await page.screenshot({ path: join(out, `strip-typing-${theme}.png`), clip: top });
    await page.keyboard.press('Escape');
    await u.dial.waitFor();
  }
  // Offline: the radio stops answering, then no radio at all.
  rig.stop();
  await u.button.filter({ hasText: 'Rig offline' }).waitFor({ timeout: 15000 });
  for (const theme of ['dark', 'light', 'neon']) {
    await page.evaluate((th) => window.__store.getState().update((d) => ({ ...d, display: { ...d.display, theme: th } })), theme);
    await frames();
    await page.screenshot({ path: join(out, `strip-offline-${theme}.png`), clip: top });
  }
  await page.evaluate(() => window.__store.getState().openSettings('radio'));
  await u.dialog.waitFor();
  await frames();
  await page.screenshot({ path: join(out, `settings-radio-offline-neon.png`) });
  await page.keyboard.press('Escape');
  await u.button.click();
  await u.pill.filter({ hasText: 'No rig · manual' }).waitFor();
  await page.evaluate(() => window.__store.getState().update((d) => ({ ...d, display: { ...d.display, theme: 'dark' } })));
  await page.evaluate(() => window.__store.getState().setView('operate'));
  await frames();
  await page.screenshot({ path: join(out, `operate-no-rig-dark.png`) });
});
