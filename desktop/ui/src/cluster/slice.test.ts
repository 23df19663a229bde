// The cluster's store actions against a scripted core: the poll's merge, the
// spot alerts it raises, the node lists and working a spot.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TestCore, type Handler } from '../test/testCore';
import type { ClusterSpot } from '../backend/types';
import { createAppStore } from '../store/store';

const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);

const spot = (seq: number, dx_call = `K${seq}XX`, freq_khz: number | null = 14025, comment = ''): ClusterSpot => ({
  seq,
  spotter: 'G4ABC',
  freq_khz,
  dx_call,
  comment,
  time_utc: '1200',
  source: 'a:23',
  got_ms: T0,
});

async function start(stored: object, handlers: Record<string, Handler> = {}) {
  vi.useFakeTimers({ now: T0 });
  const core = new TestCore({
    load_settings: () => JSON.stringify(stored),
    save_settings: () => null,
    contest_load: () => ({ sessions: [], kept: [] }),
    app_info: () => ({ name: 'ZOR ZE Riruru', version: '0', core: 'vx-core', threads: 1 }),
    qso_use_path: () => ({ path: '/l.sqlite3', shared: false, count: 0 }),
    qso_list: () => ({ total: 0, rows: [] }),
    qso_worked_summary: () => ({ worked: {}, dxcc_bands: {}, grids: {} }),
    svc_solar: () => Promise.reject('offline'),
    cluster_poll: () => ({ spots: [], status: {} }),
    check_update: () => ({ current: '0', latest: null, available: false, url: '' }),
    net_check: () => 1,
    send_ping: () => null,
    play_alert: () => null,
    cluster_connect: () => null,
    cat_set_freq: () => null,
    cat_set_mode: () => null,
    ...handlers,
  });
  const notices: string[] = [];
  const store = createAppStore({ backend: core.backend(), notifyDesktop: (t, b) => void notices.push(`${t}: ${b}`), locale: () => 'en' });
  await store.getState().init();
  await vi.advanceTimersByTimeAsync(0);
  return { core, store, notices };
}

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe('the cluster poll', () => {
  it('300 new spots over 200 held keep the 300, newest first, and the 100 newest of the old', async () => {
    const batches = [
      Array.from({ length: 200 }, (_, i) => spot(i + 1)),
      Array.from({ length: 300 }, (_, i) => spot(i + 201)),
    ];
    const { store } = await start({ station: { call: 'ZR1TST' } }, { cluster_poll: () => ({ spots: batches.shift() ?? [], status: { 'a:23': 'connected' } }) });
    await vi.advanceTimersByTimeAsync(6000);
    const seqs = store.getState().clusterSpots.map((s) => s.seq);
    expect([seqs.length, seqs[0], seqs[299], seqs[300], seqs[399], store.getState().clusterSeq]).toEqual([400, 500, 201, 200, 101, 500]);
  });

  it('keeps the spots or the status a poll did not change as the same objects, so what shows them is not drawn again', async () => {
    const answers = [
      { spots: [spot(1)], status: { 'a:23': 'connected' } },
      { spots: [spot(2)], status: { 'a:23': 'connected' } },
      { spots: [], status: { 'a:23': 'Connection lost: reset' } },
    ];
    const { store } = await start({ station: { call: 'ZR1TST' } }, { cluster_poll: () => answers.shift() ?? { spots: [], status: { 'a:23': 'Connection lost: reset' } } });
    const seen: { spots: unknown; status: unknown }[] = [];
    store.subscribe((s) => seen.push({ spots: s.clusterSpots, status: s.clusterStatus }));
    await vi.advanceTimersByTimeAsync(12000);
    const got = seen.filter((x, i) => i === 0 || x.spots !== seen[i - 1].spots || x.status !== seen[i - 1].status);
    expect(got.map((x) => [(x.spots as ClusterSpot[]).map((s) => s.seq), x.status])).toEqual([
      [[1], { 'a:23': 'connected' }],
      [[2, 1], { 'a:23': 'connected' }],
      [[2, 1], { 'a:23': 'Connection lost: reset' }],
    ]);
    expect([got[1].status === got[0].status, got[2].spots === got[1].spots]).toEqual([true, true]);
  });

  it('a wanted call in a later poll plays its alert and shows its notice; the first batch and a third in the minute do not', async () => {
    const batches = [
      [spot(1, 'VK9XA')],
      [spot(2, 'VK9XB'), spot(3, 'VK9XC'), spot(4, 'VK9XD', null)],
    ];
    const { core, notices } = await start(
      { station: { call: 'ZR1TST' }, alerts: { wanted: ['VK9*'] } },
      { cluster_poll: () => ({ spots: batches.shift() ?? [], status: { 'a:23': 'connected' } }) },
    );
    await vi.advanceTimersByTimeAsync(6000);
    // Newest first: VK9XD (no frequency, no band) and VK9XC get the two alerts of the minute.
    expect(notices).toEqual(['Wanted station spotted: VK9XD', 'Wanted station spotted: VK9XC · 20m']);
    expect(core.named('play_alert').map((c) => (c.args?.req as { sound: string }).sound)).toEqual(['chime', 'chime']);
  });

  // The core says "connected", the browser demo "connected (demo spots)":
  // either way the poll goes on while the node is up, and stops asking once
  // the node is only a failure.
  it.each(['connected', 'connected (demo spots)'])('a node reading %j is polled until it drops', async (up) => {
    let n = 0;
    const answers = [up, up, up, up, 'Connection lost: reset'];
    const { core, store } = await start(
      { station: { call: 'ZR1TST' } },
      { cluster_poll: () => (n < answers.length ? { spots: [spot(++n)], status: { 'a:23': answers[n - 1] } } : { spots: [], status: { 'a:23': 'Connection lost: reset' } }) },
    );
    await vi.advanceTimersByTimeAsync(30_000);
    expect(store.getState().clusterSpots.map((s) => s.seq)).toEqual([5, 4, 3, 2, 1]);
    expect(store.getState().clusterStatus).toEqual({ 'a:23': 'Connection lost: reset' });
    expect(core.named('cluster_poll').length).toBe(5);
  });
});

describe('node lists and working a spot', () => {
  it('ticking Auto for a node not kept adds it to both lists; Auto off keeps it kept', async () => {
    const { store } = await start({ station: { call: 'ZR1TST' }, services: { cluster_hosts: ['a:23', 'b:23'], cluster_auto_hosts: [], cluster_auto: true } });
    const services = () => store.getState().settings.services;
    // The old switch alone meant "all kept": ticking one makes the list explicit.
    store.getState().clusterList({ auto: { host: 'c:7300', on: true } });
    expect([services().cluster_hosts, services().cluster_auto_hosts, services().cluster_auto]).toEqual([['a:23', 'b:23', 'c:7300'], ['a:23', 'b:23', 'c:7300'], true]);
    store.getState().clusterList({ auto: { host: 'a:23', on: false } });
    expect([services().cluster_hosts, services().cluster_auto_hosts]).toEqual([['a:23', 'b:23', 'c:7300'], ['b:23', 'c:7300']]);
  });

  it.each([
    ['a CW spot', 14025, 'cw 599', undefined, 'CW', 14025_000, 'CW'],
    ['an FT8 spot tunes without sending a data mode', 14074, 'FT8 -10', undefined, 'FT8', 14074_000, null],
    ['a row with its own mode', 7185, '', 'SSB', 'SSB', 7185_000, 'LSB'],
    ['a spot without a frequency only fills the entry bar', null, 'cw', undefined, 'CW', null, null],
  ] as const)('%s', async (_l, khz, comment, mode, opMode, hz, rigMode) => {
    const { core, store } = await start({ station: { call: 'ZR1TST' }, op: { khz: 14200, mode: 'SSB' } });
    store.setState({ rig: { ...store.getState().rig, connected: true, online: true } });
    store.getState().setView('cluster');
    store.getState().workSpot('dl1abc', khz, comment, mode);
    await vi.advanceTimersByTimeAsync(0);
    const s = store.getState();
    expect([s.entry.call, s.op.mode, s.view]).toEqual(['DL1ABC', opMode, 'operate']);
    expect(core.named('cat_set_freq').map((c) => c.args?.hz)).toEqual(hz === null ? [] : [hz]);
    expect(core.named('cat_set_mode').map((c) => c.args?.mode)).toEqual(rigMode === null ? [] : [rigMode]);
    if (khz !== null) expect(s.op.khz).toBe(khz);
  });
});
