// The store's start-up: the order of the first commands, what a failure or
// unreadable stored settings give, the browser demo's start, and the root
// attributes and saves that follow the loaded settings.
import { describe, expect, it, vi } from 'vitest';
import { demoBackend, type DemoStorage } from '../backend/demo';
import { TestCore } from '../test/testCore';
import { defaultSettings } from '../settings';
import { createAppStore } from './store';
import { baseHandlers, solar, start, T0 } from '../test/storeFixture';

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
      'qso_log_stamp',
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
