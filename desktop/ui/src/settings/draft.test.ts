import { afterEach, describe, expect, it, vi } from 'vitest';
import { TestCore, type Handler } from '../test/testCore';
import { createAppStore } from '../store/store';
import { defaultSettings } from './defaults';
import { appliedDraft, changedKeys, editDraft, openDraft, resetWork, setKey, settleKey } from './draft';

const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);
const STORED = { station: { call: 'ZR1ABC', grid: 'JN58TD', power_w: 400 }, advanced: { usage_stats: false } };

/** A started store over a scripted core; `saved()` lists the documents written to settings.json. */
async function start(handlers: Record<string, Handler> = {}) {
  vi.useFakeTimers({ now: T0 });
  const core = new TestCore({
    load_settings: () => JSON.stringify(STORED),
    save_settings: () => null,
    contest_load: () => ({ sessions: [], kept: [] }),
    app_info: () => ({ name: 'ZOR ZE Riruru', version: '0.0.8', core: 'vx-core', threads: 8 }),
    qso_use_path: (a) => ({ path: String(a?.path) || '/data/qso_log.sqlite3', shared: false, count: 0 }),
    qso_list: () => ({ total: 0, rows: [] }),
    qso_worked_summary: () => [],
    svc_solar: () => ({ updated: null, flux: null, a_index: null, k_index: null, sunspots: null, bands: [] }),
    cluster_poll: () => ({ spots: [], status: {} }),
    check_update: () => ({ current: '0.0.8', latest: null, available: false, url: '' }),
    net_check: () => 10,
    send_ping: () => null,
    frontend_ready: () => null,
    ...handlers,
  });
  const store = createAppStore({ backend: core.backend(), locale: () => 'en' });
  await store.getState().init();
  await vi.advanceTimersByTimeAsync(1000);
  core.calls = [];
  const saved = () => core.named('save_settings').map((c) => JSON.parse(String(c.args?.json)));
  return { core, store, saved };
}

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe('the working copy', () => {
  it('applying one group keeps what the program changed elsewhere meanwhile, in that group too', async () => {
    const { store, saved } = await start();
    let d = openDraft(store.getState().settings);
    // While the dialog is open: a node is added from the cluster view, the
    // usage ping makes its id, the operator tunes.
    store.getState().clusterList({ add: 'dx.example.org:7300' });
    store.getState().update((s) => ({ ...s, advanced: { ...s.advanced, install_id: 'id-made-meanwhile' } }));
    store.getState().tuneTo(7074);
    d = setKey(d, 'services', 'qrz_user', 'ZR1ABC');
    d = setKey(d, 'advanced', 'log_level', 'debug');
    await store.getState().applySettings(d.base, d.work);
    await vi.advanceTimersByTimeAsync(400);

    const live = store.getState().settings;
    expect(live.services.qrz_user).toBe('ZR1ABC');
    expect(live.services.cluster_hosts).toContain('dx.example.org:7300');
    expect(live.advanced).toMatchObject({ log_level: 'debug', install_id: 'id-made-meanwhile' });
    expect(live.op.khz).toBe(7074);
    expect(saved().at(-1)).toEqual(live);
  });

  it('Cancel drops the working copy: the live and stored settings stay as they were', async () => {
    const { store, saved } = await start();
    const before = store.getState().settings;
    const d = setKey(openDraft(before), 'display', 'theme', 'neon');
    expect(d.changed).toBe(true);
    // Cancel applies nothing.
    await vi.advanceTimersByTimeAsync(1000);
    expect(store.getState().settings).toBe(before);
    expect(saved()).toEqual([]);
  });

  it('an edit that puts the old value back counts as a change, but applying it writes nothing', async () => {
    const { store, saved } = await start();
    let d = openDraft(store.getState().settings);
    d = setKey(d, 'station', 'call', 'ZR1ABD');
    d = setKey(d, 'station', 'call', 'ZR1ABC');
    expect(d.changed).toBe(true);
    expect(changedKeys(d.base, d.work)).toEqual([]);
    const before = store.getState().settings;
    await store.getState().applySettings(d.base, d.work);
    await vi.advanceTimersByTimeAsync(1000);
    expect(store.getState().settings).toBe(before);
    expect(saved()).toEqual([]);
    expect(appliedDraft(d)).toEqual({ work: d.work, base: d.work, changed: false });
  });

  it('Reset keeps the whole station group and empties the installation id; nothing is applied before Save', async () => {
    const { store } = await start();
    store.getState().update((s) => ({ ...s, advanced: { ...s.advanced, install_id: 'abc' }, display: { ...s.display, theme: 'light' } }));
    const d = editDraft(openDraft(store.getState().settings), resetWork);
    expect(d.work.station).toEqual({ ...defaultSettings().station, call: 'ZR1ABC', grid: 'JN58TD', power_w: 400 });
    expect(d.work).toEqual({ ...defaultSettings(), station: d.work.station });
    expect(store.getState().settings.display.theme).toBe('light');
    await store.getState().applySettings(d.base, d.work);
    expect(store.getState().settings.advanced.install_id).toBe('');
    expect(store.getState().settings.display.theme).toBe('dark');
    expect(store.getState().settings.station.call).toBe('ZR1ABC');
  });

  it('a key settled in both copies (the QRZ upload switch) is not a change at the next apply', async () => {
    const { store } = await start();
    let d = openDraft(store.getState().settings);
    d = settleKey(d, 'services', 'qrz_upload', true, true);
    // Meanwhile the live switch is turned off again elsewhere; applying the dialog must not turn it back on.
    store.getState().update((s) => ({ ...s, services: { ...s.services, qrz_upload: false } }));
    d = setKey(d, 'display', 'units', 'mi');
    await store.getState().applySettings(d.base, d.work);
    expect(store.getState().settings.services.qrz_upload).toBe(false);
    expect(store.getState().settings.display.units).toBe('mi');
  });

  it('lists changed, added and removed keys group by group', () => {
    const base = defaultSettings();
    const work = structuredClone(base) as unknown as Record<string, Record<string, unknown>>;
    work.display.units = 'mi';
    work.alerts.events = { ...base.alerts.events, wanted: { ...base.alerts.events.wanted, on: false } };
    work.station.extra = 1;
    delete work.map.paths;
    expect(changedKeys(base, work as never)).toEqual([
      { group: 'station', key: 'extra', value: 1 },
      { group: 'display', key: 'units', value: 'mi' },
      { group: 'alerts', key: 'events', value: work.alerts.events },
      { group: 'map', key: 'paths', value: undefined },
    ]);
  });
});

describe('the log file path', () => {
  // What the operator typed, what the core is asked to open, what is stored.
  it.each([
    ['/logs/shared.sqlite3', '/logs/shared.sqlite3'],
    ['  /logs/with blanks.sqlite3  ', '/logs/with blanks.sqlite3'],
    ['%HOME%/zor/qso.sqlite3', '%HOME%/zor/qso.sqlite3'],
    ['', ''],
  ])('%j is opened as %j and stored as typed', async (typed, sent) => {
    const { core, store } = await start();
    store.getState().update((s) => ({ ...s, logger: { ...s.logger, log_path: typed === '' ? '/old.sqlite3' : '' } }));
    store.setState({ log: [{ call: 'DL1ABC' } as never] });
    const d = setKey(openDraft(store.getState().settings), 'logger', 'log_path', typed);
    const r = await store.getState().applySettings(d.base, d.work);
    expect(r).toEqual({ refusedLogPath: false });
    expect(core.named('qso_use_path').map((c) => c.args?.path)).toEqual([sent]);
    expect(store.getState().settings.logger.log_path).toBe(typed);
    expect(store.getState().logWhere?.path).toBe(sent || '/data/qso_log.sqlite3');
    expect(store.getState().log).toEqual([]);
    await vi.advanceTimersByTimeAsync(0);
    // The worked-before data is read again from the new log.
    expect(core.named('qso_list').length).toBeGreaterThan(0);
  });

  it('is not sent to the core when it did not change', async () => {
    const { core, store } = await start();
    const d = setKey(openDraft(store.getState().settings), 'station', 'name', 'Ann');
    await store.getState().applySettings(d.base, d.work);
    expect(core.named('qso_use_path')).toEqual([]);
  });

  it('refused by the core: the old path and the log in use stay, and the toast says why', async () => {
    const { core, store, saved } = await start({
      qso_use_path: () => {
        throw '/root/x.sqlite3: unable to open database file';
      },
    });
    store.setState({ logWhere: { path: '/data/qso_log.sqlite3', shared: false, count: 7 } });
    const d = setKey(setKey(openDraft(store.getState().settings), 'logger', 'log_path', '/root/x.sqlite3'), 'station', 'name', 'Ann');
    const r = await store.getState().applySettings(d.base, d.work);
    await vi.advanceTimersByTimeAsync(400);
    expect(r).toEqual({ refusedLogPath: true });
    expect(core.named('qso_use_path')).toHaveLength(1);
    expect(store.getState().settings.logger.log_path).toBe('');
    expect(store.getState().settings.station.name).toBe('Ann');
    expect(saved().at(-1).logger.log_path).toBe('');
    expect(store.getState().logWhere).toEqual({ path: '/data/qso_log.sqlite3', shared: false, count: 7 });
    expect(store.getState().toasts.map((t) => [t.kind, t.text])).toContainEqual([
      'error',
      'Could not open that log: /root/x.sqlite3: unable to open database file',
    ]);
    // The dialog, still open after an apply without closing, shows the old path again.
    const back = settleKey(appliedDraft(d), 'logger', 'log_path', d.base.logger.log_path);
    expect([back.work.logger.log_path, back.base.logger.log_path, changedKeys(back.base, back.work)]).toEqual(['', '', []]);
  });
});

describe('opening the settings', () => {
  it('a start without a callsign opens the Station page; with one, nothing opens', async () => {
    const { store } = await start({ load_settings: () => null });
    expect([store.getState().settingsOpen, store.getState().settingsSection]).toEqual([true, 'station']);
    vi.useRealTimers();
    const other = await start();
    expect(other.store.getState().settingsOpen).toBe(false);
  });
});
