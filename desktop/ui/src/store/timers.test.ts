// The store's timers: toasts, the settings saver, the cluster's dialling and
// polling, and the internet, update, usage, worked-before and solar checks.
import { describe, expect, it, vi } from 'vitest';
import type { ClusterSpot } from '../backend/types';
import { last, start, T0 } from '../test/storeFixture';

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
