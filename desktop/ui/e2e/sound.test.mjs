// The real program sounds alerts on a private PulseAudio server with two null
// sinks (pulse.mjs): what reaches a sink is captured and measured.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, until } from './harness.mjs';
import { capture, hasPulse, pulseEnv, startPulse } from './pulse.mjs';

test('pulse: the program plays and speaks alerts on the chosen device', { skip: !hasPulse && 'pulseaudio is not installed' }, async (t) => {
  const pulse = await startPulse();
  t.after(() => pulse.stop());
  const app = await startApp({ env: pulseEnv(pulse) });
  t.after(() => app.close());
  const { invoke } = app;

  const voices = await invoke('list_voices');
  assert.equal(voices.ok, true);
  assert.ok(voices.value.includes('English_(Great_Britain)'), JSON.stringify(voices.value));
  // The device names the settings page offers are the names a request is matched by.
  const devices = await invoke('list_audio_devices');
  assert.equal(devices.ok, true, devices.error);
  assert.ok(devices.value.includes('ZrOne') && devices.value.includes('ZrTwo'), JSON.stringify(devices.value));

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
