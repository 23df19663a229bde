// The real program's Health view: the radio's light turns green when the
// program connects to Hamlib's rigctld with the dummy radio; the load rows
// come from the core; Check now runs and reports when it finished.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newHome, startApp, startRigctld } from './harness.mjs';

test('Health view: the radio row turns green on connecting to rigctld', async (t) => {
  const rig = await startRigctld();
  t.after(() => rig.stop());
  const { home } = newHome(t, {
    station: { call: 'ZR1HC' },
    radio: { connection: 'rigctld', rigctld_host: '127.0.0.1', rigctld_port: rig.port, auto_connect: false },
    advanced: { usage_stats: false },
  });
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });

  await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Health check' }).click();
  const health = page.getByTestId('health');
  const radio = health.locator('[data-name="Radio"]');
  await radio.filter({ hasText: 'Not connected through rigctld' }).waitFor({ timeout: 10000 });
  assert.equal(await radio.getAttribute('data-tone'), 'bad');
  // The load rows come with the first sys_stats answer.
  await health.locator('[data-name="This program"]', { hasText: '% CPU · ' }).waitFor({ timeout: 10000 });
  assert.match(await health.locator('[data-name="Memory"]').textContent(), /GB of [\d.]+ GB in use \(\d+%\)/);

  // Connect as the Radio page's Connect button does.
  await page.evaluate(() => window.__store.getState().connectRig());
  await radio.locator('.health-light[data-tone="ok"]').waitFor({ timeout: 10000 });
  assert.match(await radio.textContent(), new RegExp(`Connected through rigctld · rigctld 127\\.0\\.0\\.1:${rig.port} · 145\\.0000 MHz · up \\d+ s`));

  // The Services pill lists the same rows without the load; Escape closes the list.
  const pill = page.locator('.services-pill');
  await pill.click();
  const list = page.getByRole('dialog', { name: 'Integration health' });
  await list.getByText(`Connected through rigctld`, { exact: false }).waitFor();
  assert.equal(await list.locator('.services-line').count(), await health.locator('.health-row').count() - 3);
  await page.keyboard.press('Escape');
  await list.waitFor({ state: 'detached' });

  // Check now with no service set up: asks for the reception reports and finishes.
  await health.getByRole('button', { name: 'Check now' }).click();
  await health.getByText(/^Checked \d+ s ago$/).waitFor({ timeout: 15000 });
  await health.locator('[data-name="PSK Reporter"][data-tone="bad"]').waitFor({ timeout: 10000 });
  assert.equal(await health.getByRole('button', { name: 'Check now' }).isEnabled(), true);
});
