// The real program sounds alerts on a private PulseAudio server with two null
// sinks: what reaches a sink is captured from its monitor and measured with
// sox. The server and every helper are started here and ended by their pids.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, openSync, closeSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, until } from './harness.mjs';

const hasPulse = spawnSync('sh', ['-c', 'command -v pulseaudio']).status === 0;

function endChild(child, signal = 'SIGTERM') {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((r) => {
    const t = setTimeout(() => {
      child.kill('SIGKILL');
    }, 5000);
    child.once('exit', () => {
      clearTimeout(t);
      r();
    });
    child.kill(signal);
  });
}

async function startPulse() {
  const dir = mkdtempSync(join(tmpdir(), 'zr-pulse-'));
  const env = { ...process.env, XDG_RUNTIME_DIR: dir, PULSE_SERVER: `unix:${dir}/pulse/native` };
  const server = spawn(
    'pulseaudio',
    [
      '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
      '-L', 'module-native-protocol-unix',
      '-L', 'module-null-sink sink_name=zr_one sink_properties=device.description=ZrOne',
      '-L', 'module-null-sink sink_name=zr_two sink_properties=device.description=ZrTwo',
    ],
    { env, stdio: 'ignore' },
  );
  const sinks = () => spawnSync('pactl', ['list', 'short', 'sinks'], { env, encoding: 'utf8' }).stdout ?? '';
  await until(() => sinks().includes('zr_two'), { every: 100, what: 'the null sinks' });
  spawnSync('pactl', ['set-default-sink', 'zr_one'], { env });
  return {
    dir,
    env,
    sinks,
    async stop() {
      await endChild(server);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Records a sink's monitor (float32, mono, 48 kHz) after keeping the sink busy
// with silence so that the monitor delivers promptly; finish() answers the
// length of the sound between its first and last non-silent sample and its peak.
async function capture(pulse, sink) {
  const file = join(pulse.dir, `${sink}-${Date.now()}.raw`);
  const filler = spawn('pacat', ['-d', sink, '--raw', '--latency-msec=20', '/dev/zero'], { env: pulse.env, stdio: 'ignore' });
  const running = () => pulse.sinks().split('\n').some((l) => l.includes(`\t${sink}\t`) && l.includes('RUNNING'));
  await until(running, { what: `${sink} to run` });
  const out = openSync(file, 'w');
  const recorder = spawn(
    'parec',
    ['-d', `${sink}.monitor`, '--raw', '--format=float32le', '--channels=1', '--rate=48000', '--latency-msec=20'],
    { env: pulse.env, stdio: ['ignore', out, 'ignore'] },
  );
  closeSync(out);
  // The monitor delivers; `ms` more of it are captured when the file has grown by that much.
  const captured = () => statSync(file).size;
  const more = (ms) => {
    const want = captured() + (48000 * 4 * ms) / 1000;
    return until(() => captured() >= want, { what: `${ms} ms more of ${sink}` });
  };
  await more(100);
  return {
    async finish() {
      // The sink hands its last samples to the monitor late: take 300 ms past the sound's end.
      await more(300);
      await endChild(recorder, 'SIGINT');
      await endChild(filler);
      const r = spawnSync(
        'sox',
        ['-t', 'raw', '-r', '48000', '-e', 'floating-point', '-b', '32', '-c', '1', file, '-n',
          'silence', '1', '0.002', '-45d', 'reverse', 'silence', '1', '0.002', '-45d', 'reverse', 'stat'],
        { encoding: 'utf8' },
      );
      const field = (name) => {
        const m = new RegExp(`${name.replace(/[()]/g, '\\$&')}:\\s*(-?[0-9.]+)`).exec(r.stderr ?? '');
        return m ? Number(m[1]) : 0;
      };
      return {
        length: field('Length (seconds)'),
        peak: Math.max(field('Maximum amplitude'), -field('Minimum amplitude')),
      };
    },
  };
}

test('pulse: the program plays and speaks alerts on the chosen device', { skip: !hasPulse && 'pulseaudio is not installed' }, async (t) => {
  const pulse = await startPulse();
  t.after(() => pulse.stop());
  const app = await startApp({ env: { XDG_RUNTIME_DIR: pulse.dir, PULSE_SERVER: `unix:${pulse.dir}/pulse/native` } });
  t.after(() => app.close());
  const { invoke } = app;

  const voices = await invoke('list_voices');
  assert.equal(voices.ok, true);
  assert.ok(voices.value.includes('English_(Great_Britain)'), JSON.stringify(voices.value));

  // A tone on the named device, heard there and only there.
  {
    const one = await capture(pulse, 'zr_one');
    const two = await capture(pulse, 'zr_two');
    const r = await invoke('play_alert', { req: { device: 'ZrTwo', sound: 'ding', volume: 100 }, wait: true });
    assert.deepEqual(r, { ok: true, value: null });
    const m2 = await two.finish();
    const m1 = await one.finish();
    assert.ok(Math.abs(m2.length - 0.45) < 0.04, `length ${m2.length}`);
    assert.ok(m2.peak > 0.5 && m2.peak < 0.7, `peak ${m2.peak}`);
    assert.ok(m1.peak < 0.001, `the default sink heard it: ${m1.peak}`);
  }

  // The default device, then a spoken call after the sound.
  {
    const one = await capture(pulse, 'zr_one');
    const r = await invoke('play_alert', {
      req: { device: null, sound: 'blip', speak: 'D L 1 A B C', volume: 100, rate: 0, voice: 'English_(America)' },
      wait: true,
    });
    assert.deepEqual(r, { ok: true, value: null });
    const m = await one.finish();
    assert.ok(m.length > 0.8, `length ${m.length}`);
    assert.ok(m.peak > 0.1, `peak ${m.peak}`);
  }

  // A device that does not exist: the waiting page hears the error, a
  // background alert answers null and reports on standard error.
  assert.deepEqual(await invoke('play_alert', { req: { device: 'Nowhere', sound: 'blip', volume: 50 }, wait: true }), {
    ok: false,
    error: "output device 'Nowhere' not found",
  });
  assert.deepEqual(await invoke('play_alert', { req: { device: 'Nowhere', sound: 'blip', volume: 50 } }), {
    ok: true,
    value: null,
  });
  await until(() => app.stderr().includes("alert: output device 'Nowhere' not found\n"), { what: "the alert's error on standard error" });
});
