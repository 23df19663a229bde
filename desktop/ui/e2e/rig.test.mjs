// The real program against Hamlib's rigctld with the dummy radio: the page
// connects, tunes the radio and receives "rig-status" events from the core.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, startRigctld, until } from './harness.mjs';

test('rigctld: the page connects, tunes and sees rig-status', async (t) => {
  const rig = await startRigctld();
  t.after(() => rig.stop());
  const app = await startApp();
  t.after(() => app.close());
  const { page, invoke } = app;

  await page.evaluate(async () => {
    window.__rigEvents = [];
    await window.__backend.listen('rig-status', (s) => window.__rigEvents.push(s));
  });
  // The page allows no eval, so the events are read here and tested in the test's own process.
  const waitFor = (predicate, what) =>
    until(async () => (await page.evaluate(() => window.__rigEvents)).some(predicate), { what });

  const cfg = {
    connection: 'rigctld',
    kind: 'rigctld',
    rigctld_host: '127.0.0.1',
    rigctld_port: rig.port,
    omnirig_rig: 1,
    poll_s: 0.3,
    flex_host: '',
    flex_slice: 0,
    flex_dax: true,
    flrig_host: '127.0.0.1',
    flrig_port: 12345,
    serial_port: '',
    baud: 38400,
    civ_address: '94',
    serial_ptt: 'cat',
  };
  const first = await invoke('cat_connect', { cfg });
  assert.equal(first.ok, true, first.error);
  assert.deepEqual(first.value, {
    connected: true,
    online: true,
    freq_hz: 145000000,
    mode: 'FM',
    tx: false,
    name: `rigctld 127.0.0.1:${rig.port}`,
    detail: '',
  });

  assert.deepEqual(await invoke('cat_set_freq', { hz: 14074000 }), { ok: true, value: null });
  assert.deepEqual(await invoke('cat_set_mode', { mode: 'USB' }), { ok: true, value: null });
  await waitFor((s) => s.online && s.freq_hz === 14074000 && s.mode === 'USB', 'rig-status with the new frequency and mode');

  assert.deepEqual(await invoke('cat_set_mode', { mode: 'FT8' }), { ok: false, error: 'unknown mode FT8' });
  assert.deepEqual(await invoke('cat_set_freq', { hz: -1 }), {
    ok: false,
    error: 'invalid args `hz` for command `cat_set_freq`: invalid value: integer `-1`, expected u64',
  });

  assert.deepEqual(await invoke('cat_disconnect'), { ok: true, value: null });
  const last = await page.evaluate(() => window.__rigEvents.at(-1));
  assert.deepEqual(last, { connected: false, online: false, freq_hz: 0, mode: '', tx: false, name: '', detail: '' });
  assert.deepEqual(await invoke('cat_set_freq', { hz: 7000000 }), {
    ok: false,
    error: 'the rig is not connected (Settings > Radio & PTT)',
  });
});
