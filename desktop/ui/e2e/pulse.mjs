// A private PulseAudio server with two null sinks for the whole-program
// sound tests: what reaches a sink is captured from its monitor and measured
// with sox. The server and every helper are started here and ended by their pids.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, openSync, closeSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { endChild, until } from './harness.mjs';

export const hasPulse = spawnSync('sh', ['-c', 'command -v pulseaudio']).status === 0;

export async function startPulse() {
  const dir = mkdtempSync(join(tmpdir(), 'zr-pulse-'));
  // What a client of this server needs, the program included.
  const vars = { XDG_RUNTIME_DIR: dir, PULSE_SERVER: `unix:${dir}/pulse/native` };
  const env = { ...process.env, ...vars };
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
    vars,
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
export async function capture(pulse, sink) {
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
  // True once something louder than -45 dB was captured and `quietMs` of near-silence followed it.
  const endedQuiet = (quietMs) => {
    const bytes = readFileSync(file);
    const samples = new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4));
    let last = -1;
    for (let i = samples.length - 1; i >= 0; i--)
      if (Math.abs(samples[i]) > 0.0056) {
        last = i;
        break;
      }
    return last >= 0 && samples.length - last >= (48000 * quietMs) / 1000;
  };
  return {
    /** Waits for a sound that the program plays on its own time to be over: `quietMs` of quiet after it. */
    soundOver: (quietMs = 1000) => until(() => endedQuiet(quietMs), { timeout: 30000, what: `a sound on ${sink} and quiet after it` }),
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

/** The program's environment for a PulseAudio server from startPulse. */
export const pulseEnv = (pulse) => pulse.vars;
