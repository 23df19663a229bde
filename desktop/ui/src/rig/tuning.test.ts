// Tuning, following the radio and the strip's button against a scripted core.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TestCore, type Handler } from '../test/testCore';
import { DEFAULT_RIG, type RigStatus } from '../backend/types';
import { createAppStore } from '../store/store';
import { bandPlan, chipTune } from './plan';
import { pressRadioButton, radioButton, rigPill } from './strip';

const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);
const live = (p: Partial<RigStatus> = {}): RigStatus => ({ connected: true, online: true, freq_hz: 14_200_000, mode: 'USB', tx: false, name: 'rigctld', detail: '', ...p });

async function start(opts: { radio?: Record<string, unknown>; handlers?: Record<string, Handler> } = {}) {
  vi.useFakeTimers({ now: T0 });
  const core = new TestCore({
    load_settings: () => JSON.stringify({ station: { call: 'ZR1X' }, radio: { auto_connect: false, ...opts.radio } }),
    save_settings: () => null,
    contest_load: () => ({ sessions: [], kept: [] }),
    app_info: () => ({ name: 'ZOR ZE Riruru', version: '0.0.8', core: 'vx-core', threads: 4 }),
    qso_use_path: () => ({ path: '/data/qso_log.sqlite3', shared: false, count: 0 }),
    qso_list: () => ({ total: 0, rows: [] }),
    svc_solar: () => Promise.reject('offline'),
    cluster_poll: () => ({ spots: [], status: {} }),
    check_update: () => ({ current: '0.0.8', latest: null, available: false, url: '' }),
    net_check: () => 20,
    send_ping: () => null,
    frontend_ready: () => null,
    cat_set_freq: () => null,
    cat_set_mode: () => null,
    cat_disconnect: () => null,
    ...opts.handlers,
  });
  const store = createAppStore({ backend: core.backend(), notifyDesktop: () => {}, locale: () => 'en-GB' });
  await store.getState().init();
  await vi.advanceTimersByTimeAsync(0);
  const s = () => store.getState();
  /** The radio commands sent since the last look, as "name args". */
  let seen = 0;
  const sent = () => {
    const out = core.calls
      .slice(seen)
      .filter((c) => c.name.startsWith('cat_'))
      .map((c) => `${c.name} ${c.argsJson}`.trim());
    seen = core.calls.length;
    return out;
  };
  return { core, store, s, sent };
}

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

const chip = (band: string) => bandPlan.find((b) => b.band === band)!;

describe('band chips and tuning', () => {
  it.each([
    ['40m from 20m in SSB: LSB', 14200, 'SSB', '40m', true, ['cat_set_freq {"hz":7100000}', 'cat_set_mode {"mode":"LSB"}'], { khz: 7100, mode: 'SSB' }, 'LSB'],
    ['20m within 20m in SSB: the sideband stays', 14074, 'SSB', '20m', true, ['cat_set_freq {"hz":14200000}'], { khz: 14200, mode: 'SSB' }, 'USB'],
    ['80m in CW sends CW', 14030, 'CW', '80m', true, ['cat_set_freq {"hz":3530000}', 'cat_set_mode {"mode":"CW"}'], { khz: 3530, mode: 'CW' }, 'USB'],
    ['40m in FT8 tunes only', 14074, 'FT8', '40m', true, ['cat_set_freq {"hz":7100000}'], { khz: 7100, mode: 'FT8' }, 'USB'],
    ['10m from 40m in SSB: USB', 7100, 'SSB', '10m', true, ['cat_set_freq {"hz":28400000}', 'cat_set_mode {"mode":"USB"}'], { khz: 28400, mode: 'SSB' }, 'USB'],
    ['without a radio only the page changes', 14200, 'SSB', '40m', false, [], { khz: 7100, mode: 'SSB' }, 'LSB'],
  ])('%s', async (_, khz, mode, band, connected, commands, op, sb) => {
    const t = await start();
    t.store.setState({ op: { khz, mode }, sb: 'USB', rig: connected ? live() : { ...DEFAULT_RIG } });
    t.sent();
    const { khz: to, mode: m } = chipTune(chip(band), mode);
    t.s().tuneTo(to, m);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.sent()).toEqual(commands);
    expect([t.s().op, t.s().sb, t.s().settings.op]).toEqual([op, sb, op]);
  });

  it('a failed tune sends no mode, keeps the new frequency and says why', async () => {
    const t = await start({ handlers: { cat_set_freq: () => Promise.reject('rigctld answered RPRT -1') } });
    t.store.setState({ rig: live() });
    t.sent();
    t.s().tuneTo(7100);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.sent()).toEqual(['cat_set_freq {"hz":7100000}']);
    expect([t.s().op.khz, t.s().toasts.at(-1)?.text]).toEqual([7100, 'Could not set the rig: rigctld answered RPRT -1']);
  });

  it.each([
    ['LSB', 'SSB', 'LSB', 'cat_set_mode {"mode":"LSB"}'],
    ['USB', 'SSB', 'USB', 'cat_set_mode {"mode":"USB"}'],
    ['CW', 'CW', 'USB', 'cat_set_mode {"mode":"CW"}'],
    ['FM', 'FM', 'USB', 'cat_set_mode {"mode":"FM"}'],
  ])('the %s mode chip operates %s (sideband %s) and sets the radio', async (m, mode, sb, command) => {
    const t = await start();
    t.store.setState({ rig: live(), op: { khz: 7100, mode: 'FT8' }, sb: 'USB' });
    t.sent();
    t.s().setVoice(m);
    await vi.advanceTimersByTimeAsync(0);
    expect([t.s().op.mode, t.s().sb, t.s().settings.op.mode, ...t.sent()]).toEqual([mode, sb, mode, command]);
  });
});

describe('following the radio', () => {
  it('waits 2.5 s after a chip click before the radio moves the page again, then follows its last report', async () => {
    const t = await start();
    t.core.emit('rig-status', live({ freq_hz: 7_000_000, mode: 'LSB' }));
    t.s().tuneTo(7100);
    await vi.advanceTimersByTimeAsync(1000);
    // The radio stays on 14.2 MHz and reports it once: the core sends no repeat.
    t.core.emit('rig-status', live({ freq_hz: 14_200_000, mode: 'USB' }));
    await vi.advanceTimersByTimeAsync(1400);
    expect(t.s().op.khz).toBe(7100);
    await vi.advanceTimersByTimeAsync(100);
    expect([t.s().op.khz, t.s().sb]).toEqual([14200, 'USB']);
    // The settings keep what the operator chose, not what the radio read.
    expect(t.s().settings.op.khz).toBe(7100);
  });

  it('a page loaded while the radio stays connected reads its status, unless a report came first', async () => {
    const t = await start({ radio: { connection: 'rigctld' }, handlers: { cat_status: () => live({ freq_hz: 7_074_000 }) } });
    expect([t.s().rig.freq_hz, t.s().op.khz]).toEqual([7_074_000, 7074]);
    let answer: (s: RigStatus) => void = () => {};
    const u = await start({ radio: { connection: 'rigctld' }, handlers: { cat_status: () => new Promise((r) => (answer = r)) } });
    u.core.emit('rig-status', live({ freq_hz: 14_074_000 }));
    answer(live({ freq_hz: 7_074_000 }));
    await vi.advanceTimersByTimeAsync(0);
    expect(u.s().rig.freq_hz).toBe(14_074_000);
  });

  it.each([
    ['to the nearest 10 Hz', { freq_hz: 14_074_004, mode: 'USB' }, { khz: 14200, mode: 'SSB' }, { khz: 14074, mode: 'SSB' }],
    ['USB-D keeps FT4', { freq_hz: 14_080_000, mode: 'USB-D' }, { khz: 14080, mode: 'FT4' }, { khz: 14080, mode: 'FT4' }],
    ['DIGU while in SSB is FT8', { freq_hz: 14_074_000, mode: 'DIGU' }, { khz: 14074, mode: 'SSB' }, { khz: 14074, mode: 'FT8' }],
    ['CW-R is CW', { freq_hz: 7_030_120, mode: 'CW-R' }, { khz: 7030, mode: 'SSB' }, { khz: 7030.12, mode: 'CW' }],
    ['an unknown mode text keeps the mode', { freq_hz: 145_500_000, mode: 'C4FM' }, { khz: 14200, mode: 'SSB' }, { khz: 145500, mode: 'SSB' }],
  ])('a reading %s', async (_, reading, op, want) => {
    const t = await start();
    t.store.setState({ op });
    t.core.emit('rig-status', live(reading));
    expect(t.s().op).toEqual(want);
  });

  it('leaves op alone when the reading matches it, and while following is off or the radio is offline', async () => {
    const t = await start();
    t.store.setState({ op: { khz: 14074.0, mode: 'SSB' } });
    const op = t.s().op;
    t.core.emit('rig-status', live({ freq_hz: 14_074_004 }));
    expect(t.s().op).toBe(op);
    t.core.emit('rig-status', live({ online: false, freq_hz: 7_000_000 }));
    expect(t.s().op).toBe(op);
    t.s().update((d) => ({ ...d, radio: { ...d.radio, follow_rig: false } }));
    t.core.emit('rig-status', live({ freq_hz: 21_000_000 }));
    expect([t.s().op, t.s().rig.freq_hz]).toEqual([op, 21_000_000]);
  });

  it('a reading with LSB or USB sets the sideband even when nothing else moves', async () => {
    const t = await start();
    t.store.setState({ op: { khz: 14200, mode: 'SSB' }, sb: 'USB' });
    t.core.emit('rig-status', live({ mode: 'LSB' }));
    expect([t.s().op, t.s().sb]).toEqual([{ khz: 14200, mode: 'SSB' }, 'LSB']);
  });
});

describe('the radio button', () => {
  it('without a connection kind asks for one and sends nothing', async () => {
    const t = await start();
    pressRadioButton(t.s());
    await vi.advanceTimersByTimeAsync(0);
    expect([t.sent(), t.s().toasts.map((x) => [x.kind, x.text])]).toEqual([[], [['warn', 'Choose your radio in Settings > Radio first.']]]);
  });

  it('a connect whose first read fails warns, and reads "Connect rig" until the first poll', async () => {
    const t = await start({ radio: { connection: 'rigctld', rigctld_port: 4533 }, handlers: { cat_connect: () => ({ ...DEFAULT_RIG }) } });
    pressRadioButton(t.s());
    expect(radioButton(t.s().rig, t.s().rigBusy).label).toBe('Connecting…');
    await vi.advanceTimersByTimeAsync(0);
    const cfg = JSON.parse(t.core.named('cat_connect')[0].argsJson).cfg;
    expect(Object.keys(cfg)).toEqual([
      'kind', 'rigctld_host', 'rigctld_port', 'omnirig_rig', 'poll_s', 'flex_host', 'flex_slice',
      'flex_dax', 'flrig_host', 'flrig_port', 'serial_port', 'baud', 'civ_address', 'serial_ptt',
    ]);
    expect([cfg.kind, cfg.rigctld_port]).toEqual(['rigctld', 4533]);
    expect(t.s().toasts.at(-1)).toMatchObject({ kind: 'warn', text: 'Connected to , but the rig is not answering yet (offline).' });
    expect([radioButton(t.s().rig, t.s().rigBusy).label, rigPill(t.s().rig).text]).toEqual(['Connect rig', 'No rig · manual']);
    t.core.emit('rig-status', live({ freq_hz: 7_100_000, mode: 'LSB' }));
    expect([radioButton(t.s().rig, t.s().rigBusy).label, rigPill(t.s().rig).text, t.s().op.khz]).toEqual(['Rig on', 'Rig 7.1000 LSB', 7100]);
    // Pressed again while connected: disconnects.
    pressRadioButton(t.s());
    await vi.advanceTimersByTimeAsync(0);
    expect([t.core.named('cat_disconnect').length, t.s().rig]).toEqual([1, DEFAULT_RIG]);
  });
});
