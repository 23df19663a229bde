import { afterEach, describe, expect, it, vi } from 'vitest';

const last = <T>(a: T[]): T | undefined => a[a.length - 1];
import { demoBackend, type DemoStorage } from './demo';
import type { QsoDto, RigStatus } from './types';

function memoryStorage(): DemoStorage & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) };
}

const T0 = 1_750_000_000_000;
const demo = (storage = memoryStorage()) => demoBackend({ storage, now: () => T0 });

const cfg = (kind: string) => ({
  kind,
  rigctld_host: '127.0.0.1',
  rigctld_port: 4532,
  omnirig_rig: 2,
  poll_s: 0.3,
  flex_host: '',
  flex_slice: 0,
  flex_dax: true,
  flrig_host: '127.0.0.1',
  flrig_port: 12345,
  serial_port: '',
  baud: 38400,
  civ_address: '94',
  serial_ptt: 'cat',
});

afterEach(() => vi.useRealTimers());

describe('demo back end: contacts', () => {
  it('seeds eight contacts with the sample times and reports', async () => {
    const page = await demo().qsoList({ search: '', limit: 100, offset: 0 });
    expect(page.total).toBe(8);
    // Newest first by default: 12, 35, 150, ... minutes ago.
    expect(page.rows.map((r) => r.id)).toEqual([6, 5, 4, 3, 2, 1, 7, 8]);
    const cw = page.rows.find((r) => r.id === 3)!;
    expect([cw.freq_hz, cw.time_ms, cw.rst_sent, cw.rst_rcvd]).toEqual([14_030_000, T0 - 700 * 60_000, '599', '579']);
  });

  it('adds with ids from 100 and refuses the same call, band and time', async () => {
    const b = demo();
    const q: QsoDto = { ...(await b.qsoList({ limit: 1 })).rows[0], id: 0, call: 'N0NEW', time_ms: T0 };
    expect(await b.qsoAdd(q)).toBe(100);
    expect(await b.qsoAdd(q)).toBeNull();
    expect(await b.qsoAdd({ ...q, time_ms: T0 + 1 })).toBe(101);
    expect((await b.qsoList({ search: 'n0new' })).total).toBe(2);
  });

  it.each([
    ['call part', { search: ' yw ' }, [3]],
    ['grid prefix', { search: 'qf' }, [6]],
    ['band', { search: '20M' }, [6, 5, 3, 1, 7]],
    ['sort by call ascending', { sort: 'call', desc: false, limit: 3 }, [1, 3, 2]],
    ['sort by band (frequency) descending', { sort: 'band', limit: 2 }, [4, 8]],
    ['paging', { offset: 6, limit: 5 }, [7, 8]],
  ])('qsoList: %s', async (_l, args, ids) => {
    const page = await demo().qsoList(args);
    expect(page.rows.map((r) => r.id)).toEqual(ids);
  });

  it('edits, deletes, clears and summarises', async () => {
    const b = demo();
    const first = (await b.qsoPrevious('ea8tqx', 5))[0];
    expect(await b.qsoUpdate({ ...first, grid: 'il28xx' })).toBe(true);
    expect(await b.qsoUpdate({ ...first, id: 999 })).toBe(false);
    const summary = await b.qsoWorkedSummary();
    expect(summary).toContainEqual(['EA8TQX', '20m', 'IL28', first.time_ms]);
    expect(summary).toHaveLength(8);
    expect(await b.qsoDelete(first.id)).toBe(true);
    expect(await b.qsoDelete(first.id)).toBe(false);
    expect(await b.qsoClear()).toBe(7);
    expect(await b.qsoUsePath('')).toEqual({ path: 'browser memory (demo)', shared: false, count: 0 });
  });
});

describe('demo back end: radio', () => {
  it('connects, follows frequency and mode, and tells the rig-status handlers before answering', async () => {
    const b = demo();
    const seen: RigStatus[] = [];
    const sub = await b.subscribe();
    await sub.events.onRigStatus((s) => seen.push(s));
    expect(await b.catConnect(cfg('omnirig'))).toMatchObject({ connected: true, online: true, freq_hz: 14_195_000, mode: 'USB', name: 'OmniRig rig 2 (demo)', detail: 'simulated' });
    expect(seen).toHaveLength(0);
    await b.catSetFreq(7_100_000);
    expect(last(seen)).toMatchObject({ freq_hz: 7_100_000, mode: 'LSB' });
    await b.catSetMode('CW');
    await b.catSetFreq(14_020_000);
    expect(last(seen)).toMatchObject({ freq_hz: 14_020_000, mode: 'CW' });
    await b.catSetMode('LSB');
    await b.catSetFreq(21_200_000);
    expect(last(seen)?.mode).toBe('USB');
    await b.catDisconnect();
    expect(last(seen)).toMatchObject({ connected: false, online: false, freq_hz: 21_200_000 });
    expect((await b.catConnect(cfg('rigctld'))).name).toBe('rigctld (demo)');
    sub.dispose();
    await b.catSetMode('AM');
    expect(seen).toHaveLength(6);
  });
});

describe('demo back end: cluster', () => {
  it('answers no spots and no status without a node', async () => {
    expect(await demo().clusterPoll(0)).toEqual({ spots: [], status: {} });
  });

  it('makes two spots per poll from the first connected node', async () => {
    const b = demo();
    await b.clusterConnect('dx.example.net', 7300, 'N0CALL');
    await b.clusterConnect('other.example.net', 23, 'N0CALL');
    const p = await b.clusterPoll(0);
    expect(p.status).toEqual({ 'dx.example.net:7300': 'connected (demo spots)', 'other.example.net:23': 'connected (demo spots)' });
    expect(p.spots.map((s) => [s.seq, s.source, s.spotter])).toEqual([
      [1001, 'dx.example.net:7300', 'DEMO'],
      [2002, 'dx.example.net:7300', 'DEMO'],
    ]);
    const next = await b.clusterPoll(2002);
    expect(next.spots[0].seq).toBeGreaterThan(2002);
    await b.clusterDisconnect('dx.example.net', 7300);
    await b.clusterDisconnect('other.example.net', 23);
    expect(await b.clusterPoll(5000)).toEqual({ spots: [], status: {} });
  });
});

describe('demo back end: services and files', () => {
  it.each([
    [' BAD ', 'Error: Login refused (demo)'],
    ['good', 'Works (demo: nothing was contacted)'],
  ])('svcTest with %j after 600 ms', async (a, outcome) => {
    vi.useFakeTimers();
    const r = demo().svcTest('qrz', a, '').then(String, String);
    await vi.advanceTimersByTimeAsync(599);
    let done = false;
    void r.then(() => (done = true));
    await Promise.resolve();
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await r).toBe(outcome);
  });

  it.each([
    ['svcUpload', (b: ReturnType<typeof demo>) => b.svcUpload('qrz', 'k', {} as QsoDto), 'Online services work in the desktop app only.'],
    ['svcConfirmed', (b: ReturnType<typeof demo>) => b.svcConfirmed('lotw', 'a', 'b'), 'Online services work in the desktop app only.'],
    ['svcQrzFetchAll', (b: ReturnType<typeof demo>) => b.svcQrzFetchAll('k'), 'Fetching from QRZ works in the desktop app only.'],
    ['openLogFolder', (b: ReturnType<typeof demo>) => b.openLogFolder('/x'), 'Opening the log folder works in the desktop app only.'],
  ])('%s fails with its sentence', async (_l, callIt, text) => {
    await expect(callIt(demo())).rejects.toThrow(text);
  });

  it('keeps settings, the backup file and appended files in page storage', async () => {
    const st = memoryStorage();
    const b = demo(st);
    expect(await b.loadSettings()).toBeNull();
    expect(await b.saveSettings('{"x":1}')).toBeNull();
    expect(await demo(st).loadSettings()).toBe('{"x":1}');
    // A document the page could not read is kept under a key of its own.
    const kept = await b.saveSettings('{"y":2}', true);
    const key = /^browser storage \((divev\.settings\.unreadable-.+)\)$/.exec(kept ?? '')?.[1];
    expect(key).toBeDefined();
    expect(st.data.get(key!)).toBe('{"x":1}');
    expect(await b.loadSettings()).toBe('{"y":2}');
    expect(await b.logQso('<CALL:4>K1AB<EOR>', 'ignored')).toBe('browser storage (demo)');
    await b.logQso('<CALL:4>K2AB<EOR>');
    expect(st.data.get('divev.adif')).toBe('<CALL:4>K1AB<EOR>\n<CALL:4>K2AB<EOR>\n');
    expect(await b.writeTextFile('c.log', 'a', null, true)).toBe('browser storage (demo)');
    await b.writeTextFile('c.log', 'b', '/ignored', true);
    expect(st.data.get('divev.file.c.log')).toBe('ab');
  });

  it('answers commands by name like the core, and refuses unknown ones', async () => {
    const b = demo();
    expect(await b.invoke('app_info', {})).toEqual({ name: 'ZOR ZE Riruru', version: '0.0.8', core: 'vx-core (demo)', threads: 4, demo: true });
    expect(await b.invoke('qso_list', { search: 'vk3', limit: 5, offset: 0 })).toMatchObject({ total: 1 });
    await expect(b.invoke('app_inf', {})).rejects.toThrow('Command app_inf not found');
  });

  it('has no windows to place: every window operation fails with a sentence', async () => {
    const w = demo().windows;
    expect(w.desktop).toBe(false);
    const tries = [w.get('main'), w.setOuter('main', { x: 0, y: 0, w: 1, h: 1 }), w.maximize('main', true), w.screens(), w.open('popout-log', 'Log', 1, 1), w.focus('main'), w.emit('vx-mirror', {})];
    for (const t of tries) await expect(t).rejects.toThrow('Window operations work in the desktop app only.');
  });

  it('answers nine reception reports seven minutes apart', async () => {
    const r = await demo().svcPsk('N0CALL', 3600);
    expect(r).toHaveLength(9);
    expect(r.map((x) => Math.floor(T0 / 1000) - x.time_s)).toEqual([0, 420, 840, 1260, 1680, 2100, 2520, 2940, 3360]);
  });
});
