import { afterEach, describe, expect, it, vi } from 'vitest';

const last = <T>(a: T[]): T | undefined => a[a.length - 1];
import { demoBackend, type DemoStorage } from '../backend/demo';
import { TestCore, type Handler } from '../backend/testCore';
import type { ClusterSpot, RigStatus } from '../backend/types';
import { defaultSettings } from '../settings/defaults';
import { combineSlices, createAppStore } from './store';

const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);

const solar = { updated: 'x', flux: 150, a_index: 4, k_index: 1, sunspots: 90, bands: [] };
const baseHandlers = (): Record<string, Handler> => ({
  load_settings: () => null,
  save_settings: () => null,
  contest_load: () => ({ sessions: [], kept: [] }),
  app_info: () => ({ name: 'ZOR ZE Riruru', version: '0.0.8', core: 'vx-core', threads: 8 }),
  qso_use_path: () => ({ path: '/data/qso_log.sqlite3', shared: false, count: 3 }),
  qso_list: () => ({ total: 5, rows: [] }),
  svc_solar: () => solar,
  cluster_poll: () => ({ spots: [], status: {} }),
  check_update: () => ({ current: '0.0.8', latest: null, available: false, url: '' }),
  net_check: () => 20,
  send_ping: () => null,
  qso_import_cut_short: () => null,
  frontend_ready: () => null,
  cluster_connect: () => null,
  cat_connect: () => ({ connected: true, online: true, freq_hz: 7_074_000, mode: 'USB', tx: false, name: 'rigctld', detail: '' }),
});

interface StartOpts {
  stored?: unknown;
  handlers?: Record<string, Handler>;
  checkSpotAlert?: (s: ClusterSpot) => void;
}

async function start(opts: StartOpts = {}) {
  vi.useFakeTimers({ now: T0 });
  const core = new TestCore({
    ...baseHandlers(),
    ...(opts.stored !== undefined ? { load_settings: () => JSON.stringify(opts.stored) } : {}),
    ...opts.handlers,
  });
  const notices: [string, string][] = [];
  const store = createAppStore({
    backend: core.backend(),
    checkSpotAlert: opts.checkSpotAlert,
    notifyDesktop: (t, b) => void notices.push([t, b]),
    locale: () => 'en-GB',
  });
  await store.getState().init();
  await vi.advanceTimersByTimeAsync(0);
  return { core, store, notices, at: (name: string) => core.named(name).map((c) => c.at - T0) };
}

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe('start-up', () => {
  it('with nothing stored becomes ready on the defaults, in order, and dials nothing', async () => {
    const { core, store } = await start({ stored: undefined });
    const s = store.getState();
    expect(s.ready).toBe(true);
    expect({ ...s.settings, advanced: { ...s.settings.advanced, install_id: '' } }).toEqual(defaultSettings());
    expect([s.info?.core, s.logWhere, s.solar, s.op]).toEqual(['vx-core', { path: '/data/qso_log.sqlite3', shared: false, count: 5 }, solar, { khz: 14200, mode: 'SSB' }]);
    const first = core.calls.map((c) => c.name).filter((n) => n !== 'qso_list');
    expect(first).toEqual([
      'load_settings',
      'app_info',
      'qso_use_path',
      'qso_import_cut_short',
      'svc_solar',
      'contest_load',
      'frontend_ready',
      'check_update',
      'net_check',
      'send_ping',
    ]);
    expect(core.named('qso_use_path')[0].argsJson).toBe('{"path":""}');
    await vi.advanceTimersByTimeAsync(130_000);
    expect(core.named('cluster_connect')).toHaveLength(0);
    expect(core.named('cat_connect')).toHaveLength(0);
    expect(store.getState().toasts).toEqual([]);
  });

  it('is ready before any other command has answered, and starts once', async () => {
    const never = () => new Promise(() => {});
    const { core, store } = await start({
      stored: { op: { khz: 7030, mode: 'CW' }, display: { theme: 'light' } },
      handlers: { app_info: never, qso_use_path: never, svc_solar: never, check_update: never, net_check: never },
    });
    expect(store.getState().ready).toBe(true);
    expect(store.getState().op).toEqual({ khz: 7030, mode: 'CW' });
    expect(store.getState().settings.display.theme).toBe('light');
    await store.getState().init();
    expect(core.named('load_settings')).toHaveLength(1);
  });

  it('shows the one start-up failure: the contact log', async () => {
    const { store, core } = await start({
      stored: { logger: { log_path: '  /mnt/logs/other.sqlite3 ' } },
      handlers: { qso_use_path: () => Promise.reject('unable to open database file') },
    });
    expect(core.named('qso_use_path')[0].args).toEqual({ path: '/mnt/logs/other.sqlite3' });
    expect(store.getState().toasts.map((t) => [t.kind, t.text])).toEqual([['error', 'Could not open the contact log: unable to open database file']]);
    expect(store.getState().logWhere).toBeNull();
  });

  it('tells how many contacts an import that the last run left unfinished had stored', async () => {
    const { store } = await start({ handlers: { qso_import_cut_short: () => 1000 } });
    expect(store.getState().toasts.map((t) => [t.kind, t.text])).toEqual([
      ['warn', 'The last import was interrupted: 1000 contacts from it were stored.'],
    ]);
  });

  it('a failed settings load gives the defaults', async () => {
    const { store } = await start({ handlers: { load_settings: () => Promise.reject('Command load_settings not found') } });
    expect(store.getState().ready).toBe(true);
    expect(store.getState().settings.station).toEqual(defaultSettings().station);
  });

  describe('stored settings that cannot be read', () => {
    const KEPT = '/home/op/.config/com.quorvex.zeriruru/settings.json.unreadable-20260601-120000';
    const saves = (core: TestCore) => core.named('save_settings').map((c) => c.args!);
    const toastsOf = (store: { getState(): { toasts: { kind: string; text: string }[] } }) =>
      store.getState().toasts.map((t) => `${t.kind}: ${t.text}`);

    it.each([
      ['text that is not JSON', '{"station":{"call":"DL1ABC","gri', 'the file is not JSON'],
      ['JSON that is not an object', '[1,2]', 'the file holds no settings object'],
      ['an empty file', '', 'the file is empty'],
      ['a file of blanks', ' \n', 'the file is empty'],
      ['a file the core cannot read', null, 'stream did not contain valid UTF-8'],
    ])('%s: kept aside before anything is written, and said once where', async (_, stored, why) => {
      const { core, store } = await start({
        handlers: {
          load_settings: () => (stored === null ? Promise.reject(why) : stored),
          save_settings: (a) => (a?.aside === true ? KEPT : null),
        },
      });
      expect(store.getState().ready).toBe(true);
      expect(store.getState().settings.station).toEqual(defaultSettings().station);
      // The very first write keeps the old file; it carries the defaults.
      expect(saves(core)).toHaveLength(1);
      expect(saves(core)[0].aside).toBe(true);
      expect(JSON.parse(saves(core)[0].json as string).station).toEqual(defaultSettings().station);
      expect(toastsOf(store)).toEqual([
        `warn: Your settings could not be read (${why}), so the program started with the default settings. The old file was kept as ${KEPT}.`,
      ]);
      // Later saves (the usage ping's new id here) are ordinary ones.
      await vi.advanceTimersByTimeAsync(1000);
      expect(saves(core).length).toBeGreaterThan(1);
      expect(saves(core).slice(1).every((a) => a.aside === undefined)).toBe(true);
      expect(toastsOf(store)).toHaveLength(1);
    });

    it('a readable document is never kept aside', async () => {
      const { core } = await start({ stored: { station: { call: 'K1ABC' } } });
      await vi.advanceTimersByTimeAsync(1000);
      expect(core.named('save_settings').length).toBeGreaterThan(0);
      expect(core.named('save_settings').every((c) => c.args!.aside === undefined)).toBe(true);
    });

    it('while the old file cannot be kept aside, every save asks again and every failure is shown', async () => {
      const { core, store } = await start({
        handlers: {
          load_settings: () => Promise.reject('Is a directory (os error 21)'),
          save_settings: () => Promise.reject('Is a directory (os error 21)'),
        },
      });
      expect(toastsOf(store)).toEqual([
        'warn: Your settings could not be read (Is a directory (os error 21)), so the program started with the default settings.',
        'error: Could not save the settings: Is a directory (os error 21)',
      ]);
      store.getState().update((d) => ({ ...d, station: { ...d.station, call: 'K1ABC' } }));
      await vi.advanceTimersByTimeAsync(400);
      const failed = toastsOf(store).filter((t) => t.startsWith('error: Could not save the settings'));
      expect(failed.length).toBeGreaterThanOrEqual(2);
      expect(saves(core).every((a) => a.aside === true)).toBe(true);
    });
  });

  it('connects the radio quietly when asked to at start, and fetches confirmations after 4 s on the desktop', async () => {
    const { core, store, at } = await start({
      stored: {
        radio: { connection: 'rigctld', rigctld_port: 4533 },
        services: { confirm_auto: true, lotw_user: ' op ', lotw_pass: 'pw' },
      },
      handlers: { svc_confirmed: () => [{ call: 'K1ABC', band: '20M', mode: 'CW', grid: '', state: 'ct', country: '' }] },
    });
    expect(core.named('cat_connect')[0].args?.cfg).toMatchObject({ kind: 'rigctld', rigctld_port: 4533, poll_s: 0.3 });
    expect(store.getState().rig.freq_hz).toBe(7_074_000);
    expect(store.getState().toasts.map((t) => t.text)).toEqual(['Rig connected: rigctld']);
    await vi.advanceTimersByTimeAsync(4000);
    expect(at('svc_confirmed')).toEqual([4000]);
    expect(core.named('svc_confirmed')[0].args).toEqual({ source: 'lotw', a: 'op', b: 'pw', since: null });
    expect(store.getState().confirmed).toEqual({ K1ABC: ['20m'] });
    expect(store.getState().confirmedStates).toEqual({ CT: ['K1ABC'] });
    expect(store.getState().toasts).toHaveLength(1);
  });

  it('a quiet radio connect that fails keeps the sentence in the status and shows no toast', async () => {
    const { store } = await start({
      stored: { radio: { connection: 'flrig' } },
      handlers: { cat_connect: () => Promise.reject('Command cat_connect not found') },
    });
    expect(store.getState().rig).toEqual({ connected: false, online: false, freq_hz: 0, mode: '', tx: false, name: '', detail: 'Command cat_connect not found' });
    expect(store.getState().rigBusy).toBe(false);
    expect(store.getState().toasts).toEqual([]);
  });
});

describe('toasts', () => {
  it('keeps at most four and each leaves 5 s after it was shown', async () => {
    const { store } = await start();
    const texts = () => store.getState().toasts.map((t) => t.text);
    store.getState().toast('info', 't1');
    await vi.advanceTimersByTimeAsync(1000);
    store.getState().toast('ok', 't2');
    await vi.advanceTimersByTimeAsync(1000);
    for (const n of [3, 4, 5]) store.getState().toast('warn', `t${n}`);
    // t5 pushed out t1 although t1 had 3 s left.
    expect(texts()).toEqual(['t2', 't3', 't4', 't5']);
    await vi.advanceTimersByTimeAsync(3999);
    expect(texts()).toEqual(['t2', 't3', 't4', 't5']);
    await vi.advanceTimersByTimeAsync(1);
    expect(texts()).toEqual(['t3', 't4', 't5']);
    expect(store.getState().toasts.map((t) => [t.id, t.kind])).toEqual([[3, 'warn'], [4, 'warn'], [5, 'warn']]);
    store.getState().dismissToast(4);
    store.getState().dismissToast(4);
    expect(texts()).toEqual(['t3', 't5']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(texts()).toEqual([]);
  });
});

describe('settings changes', () => {
  it('three changes 100 ms apart are saved once, 350 ms after the last', async () => {
    const { core, store } = await start({ stored: { advanced: { usage_stats: false } } });
    for (const call of ['K1', 'K1A', 'K1AB']) {
      store.getState().update((d) => ({ ...d, station: { ...d.station, call } }));
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(core.named('save_settings')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(249);
    expect(core.named('save_settings')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    const saves = core.named('save_settings');
    expect(saves.map((c) => c.at - T0)).toEqual([550]);
    const saved = JSON.parse(saves[0].args?.json as string);
    expect(saved.station.call).toBe('K1AB');
    expect(saves[0].args?.json).not.toContain('\n');
  });

  it('gives the change function a copy, so the old document is never edited', async () => {
    const { store } = await start();
    const before = store.getState().settings;
    store.getState().update((d) => {
      d.alerts.wanted.push('K1ABC');
      return d;
    });
    expect(before.alerts.wanted).toEqual([]);
    expect(store.getState().settings.alerts.wanted).toEqual(['K1ABC']);
  });
});

describe('cluster timers', () => {
  const nodes = ['a.example:23', 'b.example:7300', 'c.example:8000'];
  const stored = {
    station: { call: 'N0CALL' },
    services: { cluster_hosts: nodes, cluster_auto_hosts: nodes, cluster_auto: true },
    advanced: { usage_stats: false },
  };

  it('connects three auto nodes at 3.0, 4.2 and 5.4 s', async () => {
    const { core, at } = await start({ stored });
    await vi.advanceTimersByTimeAsync(6000);
    expect(at('cluster_connect')).toEqual([3000, 4200, 5400]);
    expect(core.named('cluster_connect').map((c) => c.argsJson)).toEqual([
      '{"host":"a.example","port":23,"call":"N0CALL"}',
      '{"host":"b.example","port":7300,"call":"N0CALL"}',
      '{"host":"c.example","port":8000,"call":"N0CALL"}',
    ]);
  });

  it('reconnects one dropped node per two-minute run, in auto-list order', async () => {
    const status: Record<string, string> = { 'a.example:23': 'connected', 'b.example:7300': 'Connection lost', 'c.example:8000': 'Connection lost' };
    const { core } = await start({
      stored,
      handlers: {
        cluster_poll: () => ({ spots: [], status: { ...status } }),
        cluster_connect: (a) => {
          status[`${a?.host}:${a?.port}`] = 'connected';
          return null;
        },
      },
    });
    await vi.advanceTimersByTimeAsync(6000);
    core.calls = [];
    status['b.example:7300'] = 'Connection lost';
    status['c.example:8000'] = 'Connection lost';
    await vi.advanceTimersByTimeAsync(114_000); // 120 s after start
    expect(core.named('cluster_connect').map((c) => c.args?.host)).toEqual(['b.example']);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(core.named('cluster_connect').map((c) => c.args?.host)).toEqual(['b.example', 'c.example']);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(core.named('cluster_connect')).toHaveLength(2);
  });

  it('keeps spots newest first, raises no alert for the first batch, and skips overlapping polls', async () => {
    const spot = (seq: number): ClusterSpot => ({ seq, spotter: 'S', freq_khz: 14025, dx_call: `X${seq}`, comment: '', time_utc: '1200', source: 'a:23', got_ms: T0 });
    const answers = [
      { spots: [spot(1), spot(2)], status: { 'a:23': 'connected' } },
      { spots: [spot(2), spot(3), spot(4)], status: { 'a:23': 'connected' } },
    ];
    let hold: ((v: unknown) => void) | null = null;
    const alerts: number[] = [];
    const { core, store } = await start({
      checkSpotAlert: (s) => alerts.push(s.seq),
      handlers: {
        cluster_poll: () => answers.shift() ?? new Promise((r) => (hold = r)),
      },
    });
    await vi.advanceTimersByTimeAsync(3000);
    expect(store.getState().clusterSpots.map((s) => s.seq)).toEqual([2, 1]);
    expect([store.getState().clusterSeq, alerts]).toEqual([2, []]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(core.named('cluster_poll').map((c) => c.args?.after)).toEqual([0, 2]);
    expect(store.getState().clusterSpots.map((s) => s.seq)).toEqual([4, 3, 2, 1]);
    expect(alerts).toEqual([4, 3]);
    // The third poll hangs: the next runs do not ask again.
    await vi.advanceTimersByTimeAsync(9000);
    expect(core.named('cluster_poll')).toHaveLength(3);
    hold!({ spots: [], status: { 'a:23': 'connected' } });
    await vi.advanceTimersByTimeAsync(3000);
    expect(core.named('cluster_poll')).toHaveLength(4);
  });

  it('polls only while a node is connecting or connected, and once more for its last word', async () => {
    const status: Record<string, string> = {};
    const { core, store } = await start({
      handlers: {
        cluster_poll: () => ({ spots: [], status: { ...status } }),
        cluster_connect: (a) => {
          status[`${a?.host}:${a?.port}`] = 'connecting';
          return null;
        },
      },
    });
    const polls = () => core.named('cluster_poll').length;
    await vi.advanceTimersByTimeAsync(9000);
    expect(polls()).toBe(1); // the first poll learns that nothing is live
    await store.getState().clusterConnect('a.example:23');
    status['a.example:23'] = 'connected';
    await vi.advanceTimersByTimeAsync(6000);
    expect(polls()).toBe(3);
    status['a.example:23'] = 'Connection lost: reset by peer';
    await vi.advanceTimersByTimeAsync(9000);
    expect([polls(), store.getState().clusterStatus]).toEqual([4, { 'a.example:23': 'Connection lost: reset by peer' }]);
  });

  it('keeps polling when a connect is asked for while a poll is on its way', async () => {
    let answer: ((v: unknown) => void) | null = null;
    const { core, store } = await start({
      handlers: { cluster_poll: () => (core.named('cluster_poll').length === 1 ? new Promise((r) => (answer = r)) : { spots: [], status: { 'a.example:23': 'connected' } }) },
    });
    await vi.advanceTimersByTimeAsync(3000);
    await store.getState().clusterConnect('a.example:23');
    answer!({ spots: [], status: {} }); // sent before the connect: nothing live yet
    await vi.advanceTimersByTimeAsync(6000);
    expect([core.named('cluster_poll').length, store.getState().clusterStatus]).toEqual([3, { 'a.example:23': 'connected' }]);
  });

  it('counts a status map with the same entries in another order as a change, and leaves the store alone otherwise', async () => {
    const maps = [{ 'a:23': 'connected', 'b:23': 'connecting' }, { 'b:23': 'connecting', 'a:23': 'connected' }, { 'b:23': 'connecting', 'a:23': 'connected' }];
    const { store } = await start({ handlers: { cluster_poll: () => ({ spots: [], status: maps.shift() ?? {} }) } });
    await vi.advanceTimersByTimeAsync(3000);
    const first = store.getState().clusterStatus;
    await vi.advanceTimersByTimeAsync(3000);
    const second = store.getState().clusterStatus;
    expect(second).not.toBe(first);
    expect(Object.keys(second)).toEqual(['b:23', 'a:23']);
    await vi.advanceTimersByTimeAsync(3000);
    expect(store.getState().clusterStatus).toBe(second);
  });
});

describe('internet, update and usage checks', () => {
  it('records the first failure as a drop although the link was never up', async () => {
    const answers: (number | null)[] = [null, 35, 40, null, null];
    const { store } = await start({
      handlers: { net_check: () => { const a = answers.shift(); return a === null ? Promise.reject('timed out') : a; } },
    });
    expect(store.getState().net).toEqual({ up: false, since: null, lastDrop: T0, ms: null });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(store.getState().net).toEqual({ up: true, since: T0 + 20_000, lastDrop: T0, ms: 35 });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(store.getState().net).toEqual({ up: true, since: T0 + 20_000, lastDrop: T0, ms: 40 });
    await vi.advanceTimersByTimeAsync(40_000);
    expect(store.getState().net).toEqual({ up: false, since: null, lastDrop: T0 + 60_000, ms: null });
  });

  it('opens the update dialog only for an update found at start', async () => {
    const found = { current: '0.0.8', latest: '0.0.9', available: true, url: 'x' };
    const a = await start({ handlers: { check_update: () => found } });
    expect([a.store.getState().updateLatest, a.store.getState().updateAsk]).toEqual(['0.0.9', true]);
    expect(a.notices).toEqual([['Update available', 'ZOR ZE Riruru 0.0.9 is ready to download.']]);
    vi.clearAllTimers();
    vi.useRealTimers();

    const answers = [{ ...found, latest: null, available: false }, found];
    const b = await start({ handlers: { check_update: () => answers.shift() ?? found } });
    expect([b.store.getState().updateLatest, b.store.getState().updateAsk]).toEqual([null, false]);
    await vi.advanceTimersByTimeAsync(21_600_000);
    expect(b.at('check_update')).toEqual([0, 21_600_000]);
    expect([b.store.getState().updateLatest, b.store.getState().updateAsk]).toEqual(['0.0.9', false]);
  });

  it('sends no ping and makes no id while usage statistics are off; the next ten-minute run does once switched on', async () => {
    const { core, store } = await start({ stored: { advanced: { usage_stats: false } } });
    await vi.advanceTimersByTimeAsync(600_000);
    expect(core.named('send_ping')).toHaveLength(0);
    expect(store.getState().settings.advanced.install_id).toBe('');
    store.getState().update((d) => ({ ...d, advanced: { ...d.advanced, usage_stats: true } }));
    await vi.advanceTimersByTimeAsync(600_000);
    const id = store.getState().settings.advanced.install_id;
    expect(id).toMatch(/^[0-9a-f-]{20,}$/);
    expect(core.named('send_ping').map((c) => c.args)).toEqual([{ installId: id, locale: 'en-GB', state: 'alive' }]);
    // The new id is saved with the settings.
    await vi.advanceTimersByTimeAsync(350);
    expect(JSON.parse(last(core.named('save_settings'))!.args!.json as string).advanced.install_id).toBe(id);
  });

  it('runs the worked-before refresh every minute and the solar fetch every 30 minutes', async () => {
    const { at } = await start();
    await vi.advanceTimersByTimeAsync(1_800_000);
    expect(at('qso_list')).toEqual(Array.from({ length: 31 }, (_, i) => i * 60_000));
    expect(at('svc_solar')).toEqual([0, 1_800_000]);
  });
});

describe('radio events', () => {
  const status = (p: Partial<RigStatus>): RigStatus => ({ connected: true, online: true, freq_hz: 14_074_000, mode: 'USB', tx: false, name: 'r', detail: '', ...p });

  it('replaces rig only on a change, follows the radio and notes when the link came up', async () => {
    const { core, store } = await start();
    core.emit('rig-status', status({}));
    const rig = store.getState().rig;
    expect([store.getState().op, store.getState().rigSince]).toEqual([{ khz: 14074, mode: 'SSB' }, T0]);
    core.emit('rig-status', status({}));
    expect(store.getState().rig).toBe(rig);
    core.emit('rig-status', status({ freq_hz: 7_035_130, mode: 'CW' }));
    expect(store.getState().op).toEqual({ khz: 7035.13, mode: 'CW' });
    // A radio report right after the operator tuned does not undo the tuning.
    store.getState().tuneTo(21_074, 'FT8');
    core.emit('rig-status', status({ freq_hz: 7_035_000, mode: 'CW' }));
    expect(store.getState().op).toEqual({ khz: 21_074, mode: 'FT8' });
    core.emit('rig-status', status({ connected: false, online: false }));
    expect(store.getState().rigSince).toBeNull();
  });

  it('tunes the radio and reports a failure of it', async () => {
    const { core, store } = await start({ handlers: { cat_set_freq: () => null, cat_set_mode: () => Promise.reject('the rig is not connected (Settings > Radio & PTT)') } });
    core.emit('rig-status', status({ freq_hz: 14_200_000 }));
    store.getState().tuneTo(7100);
    await vi.advanceTimersByTimeAsync(0);
    expect(core.calls.filter((c) => c.name.startsWith('cat_set')).map((c) => c.argsJson)).toEqual(['{"hz":7100000}', '{"mode":"LSB"}']);
    expect(last(store.getState().toasts)?.text).toBe('Could not set the rig: the rig is not connected (Settings > Radio & PTT)');
    expect([store.getState().sb, store.getState().settings.op]).toEqual(['LSB', { khz: 7100, mode: 'SSB' }]);
  });
});

describe('browser demo start-up', () => {
  it('fills a sample station, picks a simulated radio, skips confirmations and keeps settings across a reload', async () => {
    vi.useFakeTimers({ now: T0 });
    const data = new Map<string, string>();
    const storage: DemoStorage = { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) };
    const store = createAppStore({ backend: demoBackend({ storage }), notifyDesktop: () => {} });
    await store.getState().init();
    await vi.advanceTimersByTimeAsync(400);
    const s = store.getState();
    expect(s.settings.station.call).not.toBe('');
    expect(s.settings.radio.connection).toBe('omnirig');
    expect(s.rig).toMatchObject({ connected: true, name: 'OmniRig rig 1 (demo)' });
    expect(s.info?.demo).toBe(true);
    const saved = JSON.parse(data.get('divev.settings')!);
    expect([saved.station.call, saved.radio.connection]).toEqual([s.settings.station.call, 'omnirig']);

    vi.clearAllTimers();
    const again = createAppStore({ backend: demoBackend({ storage }), notifyDesktop: () => {} });
    await again.getState().init();
    expect(again.getState().settings.station).toEqual(s.settings.station);
  });
});

describe('actions other parts of the page call', () => {
  it('connectRig without a connection asks the operator to choose one', async () => {
    const { core, store } = await start();
    await store.getState().connectRig();
    expect(core.named('cat_connect')).toHaveLength(0);
    expect(store.getState().toasts.map((t) => [t.kind, t.text])).toEqual([
      ['info', 'Choose how your radio is connected (OmniRig, FlexRadio, FLRig, rigctld or a serial radio type) first.'],
    ]);
  });

  it('connectRig warns about a radio that does not answer, and shows a failure unless quiet', async () => {
    const answers: (() => unknown)[] = [
      () => ({ connected: true, online: false, freq_hz: 0, mode: '', tx: false, name: 'flrig', detail: '' }),
      () => Promise.reject('Connection refused'),
    ];
    const { store } = await start({ stored: { radio: { connection: 'flrig', auto_connect: false } }, handlers: { cat_connect: () => answers.shift()!() } });
    await store.getState().connectRig();
    await store.getState().connectRig();
    expect(store.getState().toasts.map((t) => [t.kind, t.text])).toEqual([
      ['warn', 'Connected to flrig, but the rig is not answering yet (offline).'],
      ['error', 'Connection refused'],
    ]);
    expect(store.getState().rig.detail).toBe('Connection refused');
  });

  it('setOpMode replaces only the standard reports of an entry with a call', async () => {
    const { store } = await start();
    store.setState({ entry: { ...store.getState().entry, call: 'K1ABC', rstSent: '59', rstRcvd: '55' } });
    store.getState().setOpMode('CW');
    expect([store.getState().entry.rstSent, store.getState().entry.rstRcvd, store.getState().settings.op.mode]).toEqual(['599', '55', 'CW']);
    store.getState().setOpMode('FT8');
    expect(store.getState().entry.rstSent).toBe('-10');
  });

  it('fetchPsk keeps an error-free answer for 4 minutes and asks again at once after a failure', async () => {
    const answers: (() => unknown)[] = [
      () => [{ receiver: 'G4X', locator: 'IO91', freq_hz: 1, time_s: 1, mode: 'FT8', snr: -1 }],
      () => Promise.reject('Error: timed out'),
      () => [],
    ];
    const { core, store } = await start({ stored: { station: { call: ' N0CALL ' } }, handlers: { svc_psk: () => answers.shift()!() } });
    await store.getState().fetchPsk(15);
    await vi.advanceTimersByTimeAsync(180_000);
    await store.getState().fetchPsk(1440);
    expect(core.named('svc_psk').map((c) => c.args)).toEqual([{ call: 'N0CALL', sinceS: 3600 }]);
    await vi.advanceTimersByTimeAsync(60_000);
    await store.getState().fetchPsk(1440);
    expect(store.getState().psk).toMatchObject({ error: 'timed out', reports: [{ receiver: 'G4X' }] });
    await store.getState().fetchPsk();
    expect(core.named('svc_psk').map((c) => c.args?.sinceS)).toEqual([3600, 86400, 3600]);
  });

  it('syncConfirmations keeps what one source gave when another fails, and says which failed', async () => {
    const { store } = await start({
      stored: { services: { qrz_key: ' KEY ', lotw_user: 'op', lotw_pass: 'pw', eqsl_user: 'op', eqsl_pass: '' } },
      handlers: {
        svc_confirmed: (a) =>
          a?.source === 'qrz' ? Promise.reject('QRZ Logbook API key is not valid') : [{ call: 'K1ABC', band: '', mode: '', grid: '', state: 'XX', country: '' }],
      },
    });
    await store.getState().syncConfirmations();
    const s = store.getState();
    expect(s.confirmed).toEqual({ K1ABC: ['?'] });
    expect(s.confirmedStates).toEqual({});
    expect(s.confirmSync).toMatchObject({ busy: false, counts: { lotw: 1 }, errors: { qrz: 'QRZ Logbook API key is not valid' } });
    expect(s.toasts.map((t) => [t.kind, t.text])).toEqual([['error', 'Confirmations: QRZ: QRZ Logbook API key is not valid']]);
  });

  it('syncConfirmations without a source says so unless quiet', async () => {
    const { store } = await start();
    await store.getState().syncConfirmations(true);
    expect(store.getState().toasts).toEqual([]);
    await store.getState().syncConfirmations();
    expect(store.getState().toasts.map((t) => t.text)).toEqual(['No confirmation service is set up. Add QRZ, LoTW or eQSL in Settings, Online services.']);
  });

  it('edits the cluster node lists and keeps cluster_auto in step with the auto list', async () => {
    const { core, store } = await start({ handlers: { cluster_disconnect: () => Promise.reject('gone') } });
    const services = () => store.getState().settings.services;
    const kept = services().cluster_hosts;
    store.getState().clusterList({ add: 'b.example:7300' });
    store.getState().clusterList({ auto: { host: 'b.example:7300', on: true } });
    expect([services().cluster_hosts, services().cluster_auto_hosts, services().cluster_auto]).toEqual([[...kept, 'b.example:7300'], ['b.example:7300'], true]);
    store.getState().clusterList({ remove: 'b.example:7300' });
    expect([services().cluster_hosts, services().cluster_auto_hosts, services().cluster_auto]).toEqual([kept, [], false]);
    store.setState({ clusterStatus: { 'b.example:7300': 'connected', 'a:23': 'connected' } });
    await store.getState().clusterDisconnect('b.example:7300');
    expect(core.named('cluster_disconnect')[0].args).toEqual({ host: 'b.example', port: 7300 });
    expect(store.getState().clusterStatus).toEqual({ 'a:23': 'connected' });
  });

  it('clusterConnect marks the node connecting, or shows the refusal', async () => {
    const { store } = await start({
      handlers: { cluster_connect: (a) => (a?.call === '' ? Promise.reject('Set your callsign in Settings first: the cluster asks who you are.') : null) },
    });
    await store.getState().clusterConnect('a.example:23');
    expect(store.getState().clusterStatus).toEqual({});
    expect(store.getState().toasts.map((t) => t.text)).toEqual(['Set your callsign in Settings first: the cluster asks who you are.']);
    store.getState().update((d) => ({ ...d, station: { ...d.station, call: 'N0CALL' } }));
    await store.getState().clusterConnect('a.example:23');
    expect(store.getState().clusterStatus).toEqual({ 'a.example:23': 'connecting' });
  });
});

describe('root attributes and saving at once', () => {
  it('never saves the defaults over stored settings before they are loaded', async () => {
    vi.useFakeTimers({ now: T0 });
    let answer: (v: unknown) => void = () => {};
    const core = new TestCore({ ...baseHandlers(), load_settings: () => new Promise((r) => (answer = r)) });
    const store = createAppStore({ backend: core.backend(), notifyDesktop: () => {} });
    const starting = store.getState().init();
    store.getState().update((d) => ({ ...d, display: { ...d.display, theme: 'light' } }));
    await store.flushSettings();
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.named('save_settings')).toHaveLength(0);
    answer(JSON.stringify({ station: { call: 'K1ABC' }, advanced: { usage_stats: false } }));
    await starting;
    expect(store.getState().settings.station.call).toBe('K1ABC');
  });

  it('sets data-theme and data-lowpower after loading and after every change', async () => {
    const attrs: Record<string, string> = {};
    vi.stubGlobal('document', { documentElement: { setAttribute: (k: string, v: string) => void (attrs[k] = v) } });
    try {
      const { store } = await start({ stored: { display: { theme: 'neon', low_power: true } } });
      expect(attrs).toEqual({ 'data-theme': 'neon', 'data-lowpower': '1' });
      store.getState().update((d) => ({ ...d, display: { ...d.display, theme: 'light', low_power: false } }));
      expect(attrs).toEqual({ 'data-theme': 'light', 'data-lowpower': '0' });
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('flushSettings saves the current document now and cancels the pending save', async () => {
    const { core, store } = await start({ stored: { advanced: { usage_stats: false } } });
    store.getState().update((d) => ({ ...d, station: { ...d.station, call: 'K1ABC' } }));
    await store.flushSettings();
    expect(core.named('save_settings').map((c) => c.at - T0)).toEqual([0]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.named('save_settings')).toHaveLength(1);
    expect(JSON.parse(core.named('save_settings')[0].args!.json as string).station.call).toBe('K1ABC');
  });
});

describe('combining the slices', () => {
  it('refuses two slices that define the same name, so one cannot silently replace the other', () => {
    const env = { backend: demoBackend(), deps: { backend: demoBackend() }, notify: () => {}, saver: { schedule() {}, flush: async () => {}, keepAside() {} }, work: {} };
    const mine = () => ({ mine: 1, shared: () => 'first' });
    const theirs = () => ({ theirs: 2, shared: () => 'second' });
    expect(combineSlices([mine, () => ({ theirs: 2 })], () => {}, () => ({}) as never, env)).toEqual({ mine: 1, shared: expect.any(Function), theirs: 2 });
    expect(() => combineSlices([mine, theirs], () => {}, () => ({}) as never, env)).toThrow('Two store slices both define "shared".');
  });
});
