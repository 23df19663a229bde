// Alerts and awards in the real program, on a private PulseAudio server
// (pulse.mjs): logging a contact plays its tone into the default null sink,
// a wanted station's spot is spoken, the Alerts page offers the core's
// devices, and a certificate is saved as an A4 PNG.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { newHome, smallestWindow, startApp } from './harness.mjs';
import { capture, hasPulse, pulseEnv, startPulse } from './pulse.mjs';

const STATES = ('AL AK AZ AR CA CO CT DE FL GA HI ID IL IN IA KS KY LA ME MD MA MI MN MS MO MT NE NV NH NJ NM NY NC ND OH OK OR PA ' +
  'RI SC SD TN TX UT VT VA WA WV WI WY').split(' ');

test('alerts sound through the dispatcher, and a certificate is saved', { skip: !hasPulse && 'pulseaudio is not installed' }, async (t) => {
  const pulse = await startPulse();
  t.after(() => pulse.stop());
  const { home, data } = newHome(t, {
    station: { call: 'ZR1ALT', grid: 'JN58TD' },
    advanced: { usage_stats: false },
    alerts: { events: { wanted: { speak: true, text: 'Wanted station {call}' } }, wanted: ['VK9*'] },
  });
  const app = await startApp({ home, env: pulseEnv(pulse) });
  t.after(() => app.close());
  const { page } = app;
  const call = page.locator('[data-testid=entry-bar] input[data-field=call]');
  await call.waitFor({ timeout: 20000 });
  await page.locator('[data-testid=station]', { hasText: 'ZR1ALT' }).waitFor();

  // Logging a contact: the "rise" tone (three notes over 0.54 s) at volume 60 on the default sink.
  {
    const one = await capture(pulse, 'zr_one');
    await call.fill('DL1ABC');
    await call.press('Enter');
    await page.locator('[data-testid=toast]', { hasText: 'Logged DL1ABC' }).waitFor({ timeout: 10000 });
    await one.soundOver();
    const m = await one.finish();
    assert.ok(Math.abs(m.length - 0.54) < 0.05, `length ${m.length}`);
    // (60 / 100) ^ 1.5 = 0.46 of full scale times the note's own level.
    assert.ok(m.peak > 0.25 && m.peak < 0.6, `peak ${m.peak}`);
    assert.doesNotMatch(app.stderr(), /alert:/);
  }

  // A wanted spot: the cluster's spot check hands the dispatcher a "wanted"
  // event for the matched call; here the event is raised as that check does.
  {
    const one = await capture(pulse, 'zr_one');
    await page.evaluate(() => window.__store.getState().raiseAlert('wanted', { call: 'VK9X', band: '15m' }));
    // The speech is made after the chime has played: allow a slow start between the two.
    await one.soundOver(4000);
    const m = await one.finish();
    // The chime (0.58 s) and then the spoken "Wanted station V K 9 X".
    assert.ok(m.length > 1.5, `length ${m.length}`);
    assert.ok(m.peak > 0.1, `peak ${m.peak}`);
    assert.doesNotMatch(app.stderr(), /alert:/);
  }

  // The Alerts page lists the sinks by name; a Test button plays on the chosen one.
  {
    await page.evaluate(() => window.__store.getState().openSettings('alerts'));
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Alert output device').waitFor();
    const row = dialog.locator('.kit-row', { hasText: 'Alert output device' });
    await row.locator('button').click();
    await page.getByRole('option', { name: 'ZrTwo' }).click();
    const two = await capture(pulse, 'zr_two');
    await dialog.locator('[data-test-alert=qso_logged]').click();
    await two.soundOver();
    const m = await two.finish();
    assert.ok(Math.abs(m.length - 0.54) < 0.05, `length ${m.length}`);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
  }

  // A certificate: fifty confirmed states reach the Worked All States tier.
  await page.evaluate(
    (states) => window.__store.setState({ confirmedStates: Object.fromEntries(states.map((s, i) => [s, [`K${i}AA`]])) }),
    STATES,
  );
  await page.evaluate(() => window.__store.getState().setView('awards'));
  const block = page.locator('[data-certificates="Worked All States"]');
  await block.getByText('reached').waitFor({ timeout: 20000 });
  await block.getByRole('button', { name: 'Certificate' }).click();
  const saved = page.locator('[data-testid=toast]', { hasText: 'Certificate saved: ' });
  await saved.waitFor({ timeout: 30000 });
  const path = (await saved.innerText()).replace(/^.*Certificate saved: /s, '').trim();
  assert.equal(path, `${data}/certificates/ZR1ALT-Worked-All-States.png`);
  const png = readFileSync(path);
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.equal(png.subarray(12, 16).toString('latin1'), 'IHDR');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [3508, 2480]);
  // A picture, not an empty canvas: the background, frames and texts make it large.
  assert.ok(statSync(path).size > 200_000, `size ${statSync(path).size}`);
  assert.equal(statSync(path).mode & 0o777, 0o600);

  if (process.env.ZR_SHOTS) await screenshots(page, process.env.ZR_SHOTS, path);
});

/** The Awards view and the Alerts page at the smallest window in each theme, for a person to look at. */
async function screenshots(page, out, certificate) {
  mkdirSync(out, { recursive: true });
  copyFileSync(certificate, join(out, 'certificate.png'));
  await smallestWindow(page);
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  for (const theme of ['dark', 'light', 'neon']) {
    await page.evaluate((th) => window.__store.getState().update((d) => ({ ...d, display: { ...d.display, theme: th } })), theme);
    await page.evaluate(() => window.__store.getState().setView('awards'));
    await page.locator('[data-certificates]').first().waitFor();
    await page.locator('.awards-view').evaluate((el) => el.scrollTo(0, 0));
    await frames();
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 1120, `no sideways scroll in ${theme}`);
    await page.screenshot({ path: join(out, `awards-${theme}.png`) });
    await page.locator('.awards-view').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await frames();
    await page.screenshot({ path: join(out, `awards-end-${theme}.png`) });
    await page.evaluate(() => window.__store.getState().openSettings('alerts'));
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    await frames();
    await page.screenshot({ path: join(out, `settings-alerts-${theme}.png`) });
    await page.getByRole('dialog', { name: 'Settings' }).getByText('QSO logged', { exact: true }).scrollIntoViewIfNeeded();
    await frames();
    await page.screenshot({ path: join(out, `settings-alerts-events-${theme}.png`) });
    await page.keyboard.press('Escape');
  }
}
