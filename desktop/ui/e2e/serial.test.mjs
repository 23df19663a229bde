// The real program against Hamlib's Kenwood TS-590S simulator on a socat pty
// pair: the page lists the serial ports, connects the radio on the pair's far
// end, tunes it and sees the change in a "rig-status" event. The simulators
// are built next to the program (build/peers, the radio-simulators target).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, openSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { appPath, startApp, until } from './harness.mjs';

async function startSimulator(dir) {
  const socat = spawn(
    'socat',
    [`pty,raw,echo=0,link=${join(dir, 'ttyA')}`, `pty,raw,echo=0,link=${join(dir, 'ttyB')}`],
    { stdio: 'ignore' },
  );
  await until(() => existsSync(join(dir, 'ttyA')) && existsSync(join(dir, 'ttyB')), { every: 20, what: 'socat to make the pty pair' });
  const log = join(dir, 'sim.log');
  const out = openSync(log, 'a');
  const sim = spawn(join(dirname(appPath()), '..', 'peers', 'simts590'), [join(dir, 'ttyA')], {
    stdio: ['ignore', out, out],
  });
  await until(() => readFileSync(log, 'utf8').includes('name='), { every: 20, what: 'the simulator to start' });
  return {
    port: join(dir, 'ttyB'),
    stop: () => {
      sim.kill('SIGKILL');
      socat.kill('SIGTERM');
    },
  };
}

test('serial: the page connects a Kenwood radio on a serial port and tunes it', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'zr-serial-e2e-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const radio = await startSimulator(dir);
  t.after(() => radio.stop());
  const app = await startApp();
  t.after(() => app.close());
  const { page, invoke } = app;

  const ports = await invoke('list_serial_ports');
  assert.equal(ports.ok, true, ports.error);
  assert.ok(Array.isArray(ports.value));
  for (const p of ports.value) assert.deepEqual(Object.keys(p), ['name', 'desc']);

  await page.evaluate(async () => {
    window.__rigEvents = [];
    await window.__backend.listen('rig-status', (s) => window.__rigEvents.push(s));
  });
  const cfg = {
    connection: 'serial',
    kind: 'kenwood',
    rigctld_host: '127.0.0.1',
    rigctld_port: 4532,
    omnirig_rig: 1,
    poll_s: 0.3,
    flex_host: '',
    flex_slice: 0,
    flex_dax: true,
    flrig_host: '127.0.0.1',
    flrig_port: 12345,
    serial_port: radio.port,
    baud: 38400,
    civ_address: '94',
    serial_ptt: 'cat',
  };
  const first = await invoke('cat_connect', { cfg });
  assert.equal(first.ok, true, first.error);
  // The simulator's IF reply always names CW.
  assert.deepEqual(first.value, {
    connected: true,
    online: true,
    freq_hz: 14074000,
    mode: 'CW',
    tx: false,
    name: `Kenwood CAT on ${radio.port}`,
    detail: '',
  });

  assert.deepEqual(await invoke('cat_set_freq', { hz: 7030000 }), { ok: true, value: null });
  await page.waitForFunction(() => window.__rigEvents.some((s) => s.online && s.freq_hz === 7030000), null, {
    timeout: 10000,
  });
  assert.deepEqual(await invoke('cat_set_freq', { hz: 100000000000 }), {
    ok: false,
    error: "cannot tune to 100000000000 Hz: the radio's commands can set at most 99999999999 Hz",
  });
  assert.deepEqual(await invoke('cat_disconnect'), { ok: true, value: null });
});
