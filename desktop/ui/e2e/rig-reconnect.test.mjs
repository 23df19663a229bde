// The real program loses Hamlib's rigctld and finds it again: the strip's
// pill and the Services list say why the radio is offline while the program
// keeps trying, and the radio comes back without the operator connecting by
// hand.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newHome, startApp, startRigctld, until } from './harness.mjs';

test('rigctld stopped and started again: the pill says why, and the radio returns on its own', async (t) => {
  let rig = await startRigctld();
  t.after(() => rig.stop());
  const { port } = rig;
  const { home } = newHome(t, {
    station: { call: 'ZR1RIG', grid: 'JN58TD' },
    radio: { connection: 'rigctld', rigctld_host: '127.0.0.1', rigctld_port: port, poll_s: 0.3, auto_connect: true },
    advanced: { usage_stats: false },
  });
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  const pill = page.getByTestId('rig-pill');
  const button = page.getByTestId('rig-button');
  await pill.filter({ hasText: 'Rig 145.0000 FM' }).waitFor({ timeout: 20000 });

  await rig.stop();
  await pill.filter({ hasText: 'Rig offline' }).waitFor();
  const refused = `lost rigctld at 127.0.0.1:${port}: connection refused; trying again`;
  await until(async () => (await pill.getAttribute('title')) === refused, { what: `the pill's title to read "${refused}"` });
  assert.equal((await button.textContent()).trim(), 'Rig offline');
  // The Services list says the same, in red, and nothing of a link that is up.
  const services = page.locator('.services-pill');
  await services.filter({ hasText: /^Services · \d+ problems?$/ }).waitFor();
  await services.click();
  const radio = page.getByRole('dialog', { name: 'Integration health' }).locator('.services-line', { hasText: 'Radio' });
  assert.equal(await radio.locator('.services-text').getAttribute('title'), refused);
  assert.equal(await radio.locator('.health-light').getAttribute('data-tone'), 'bad');
  await page.keyboard.press('Escape');

  rig = await startRigctld([], port);
  await pill.filter({ hasText: 'Rig 145.0000 FM' }).waitFor({ timeout: 40000 });
  assert.equal(await pill.getAttribute('title'), `rigctld 127.0.0.1:${port}`);
  assert.equal((await button.textContent()).trim(), 'Rig on');
  // The link is the program's again: a tuning reaches the radio.
  assert.deepEqual(await app.invoke('cat_set_freq', { hz: 7074000 }), { ok: true, value: null });
  await pill.filter({ hasText: 'Rig 7.0740 FM' }).waitFor();

  // Stopped once more: a disconnect while the program tries again ends the trying.
  await rig.stop();
  await until(async () => ((await pill.getAttribute('title')) ?? '').startsWith(`lost rigctld at 127.0.0.1:${port}: `), {
    what: 'the radio to be lost again',
  });
  assert.deepEqual(await app.invoke('cat_disconnect'), { ok: true, value: null });
  await pill.filter({ hasText: 'No rig · manual' }).waitFor();
});
