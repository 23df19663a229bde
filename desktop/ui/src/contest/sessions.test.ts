import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { create } from 'zustand';
import { TestCore } from '../backend/testCore';
import type { AppInfo } from '../backend/types';
import { defaultSettings, type SettingsDocument } from '../settings/defaults';
import type { ContestSession } from './engine';
import { ACTIVE_CONTEST_KEY, CONTEST_SAVE_MS, CONTESTS_KEY, createContestSlice, runningContest, type ContestHost, type ContestSlice } from './sessions';

const T0 = Date.UTC(2026, 5, 27, 18, 0, 0);

/** Page storage as a map; `broken` makes every write throw, as a full storage does. */
function fakeStorage() {
  const map = new Map<string, string>();
  const st = {
    map,
    broken: false,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => {
      if (st.broken) throw new Error('QuotaExceededError');
      map.set(k, v);
    },
    removeItem: (k: string) => void map.delete(k),
  };
  return st;
}

let storage: ReturnType<typeof fakeStorage>;
beforeEach(() => {
  storage = fakeStorage();
  vi.stubGlobal('localStorage', storage);
});
afterEach(() => vi.unstubAllGlobals());

type State = ContestHost & ContestSlice & { toasts: string[] };

/** A store holding what the contest actions read, on a scripted core that records its files. */
function start(opts: { settings?: (d: SettingsDocument) => void; writeFails?: string; info?: AppInfo | null } = {}) {
  const files = new Map<string, string>();
  const core = new TestCore({
    write_text_file: (a) => {
      if (opts.writeFails) throw opts.writeFails;
      const { name, content, dir, append } = a as { name: string; content: string; dir: string | null; append: boolean };
      const path = `${dir ?? '/data/contests'}/${name}`;
      files.set(path, (append ? (files.get(path) ?? '') : '') + content);
      return path;
    },
  });
  const settings = defaultSettings();
  settings.station.call = 'zr1x';
  settings.station.grid = 'JN58td';
  settings.station.name = 'Ann';
  settings.contest.type = 'rtty_ru';
  opts.settings?.(settings);
  let clock = T0;
  const store = create<State>()((set, get) => ({
    settings,
    op: { khz: 14085, mode: 'RTTY' },
    info: opts.info === undefined ? { name: 'ZOR ZE Riruru', version: '0.0.8', core: 'vx-core', threads: 4 } : opts.info,
    now: () => clock,
    toasts: [],
    toast: (kind, text) => set({ toasts: [...get().toasts, `${kind}: ${text}`] }),
    ...createContestSlice(core.backend(), set, get),
  }));
  const s = () => store.getState();
  const tick = (ms: number) => (clock += ms);
  const stored = () => {
    s().flushContests();
    return {
      contests: JSON.parse(storage.map.get(CONTESTS_KEY) ?? 'null') as ContestSession[] | null,
      active: JSON.parse(storage.map.get(ACTIVE_CONTEST_KEY) ?? '"absent"') as string | null,
    };
  };
  const qso = (call: string, rcvdExch: string) => s().logContestQso({ timeMs: clock, call, rcvdExch, grid: '' });
  return { store, s, core, files, tick, stored, qso, settle: () => new Promise((r) => setTimeout(r, 0)) };
}

describe('starting, ending, resuming and deleting', () => {
  it('a start the settings refuse shows why and creates nothing', () => {
    const t = start({ settings: (d) => (d.contest.type = 'none') });
    expect(t.s().startContest()).toBe(false);
    expect(t.s().toasts).toEqual(['warn: Choose a contest.']);
    expect(t.s().contests).toEqual([]);
    expect(storage.map.size).toBe(0);
  });

  it('starting a second contest ends the first at the same instant and keeps it', () => {
    const t = start();
    expect(t.s().startContest('  Roundup  ')).toBe(true);
    const first = t.s().activeContestId!;
    t.tick(60_000);
    expect(t.s().startContest()).toBe(true);
    const [a, b] = t.s().contests;
    expect(a).toMatchObject({ id: first, name: 'Roundup', endedMs: T0 + 60_000 });
    expect(b).toMatchObject({ id: `rtty_ru-${T0 + 60_000}`, name: 'ARRL RTTY Roundup 2026-06-27', endedMs: null, myCall: 'ZR1X', myGrid: 'JN58TD' });
    expect(t.s().activeContestId).toBe(b.id);
    expect(t.stored()).toEqual({ contests: t.s().contests, active: b.id });
    expect(t.s().toasts).toEqual([
      'ok: Roundup started. This is a new, separate log.',
      'ok: ARRL RTTY Roundup 2026-06-27 started. This is a new, separate log.',
    ]);
    expect(runningContest(t.s().contests, t.s().activeContestId)).toBe(b);
  });

  it('ending keeps the log and leaves no running contest', () => {
    const t = start();
    t.s().startContest();
    t.tick(5_000);
    t.s().endContest();
    expect(t.s().activeContestId).toBeNull();
    expect(t.s().contests[0].endedMs).toBe(T0 + 5_000);
    expect(t.stored().active).toBeNull();
    expect(storage.map.get(ACTIVE_CONTEST_KEY)).toBe('null');
    expect(t.s().toasts.at(-1)).toBe('info: Contest ended. The log is kept and can be exported from the Contest window.');
  });

  it('resuming an earlier log ends the running one; resuming the running one changes nothing else', () => {
    const t = start();
    t.s().startContest('A');
    const a = t.s().activeContestId!;
    t.tick(1_000);
    t.s().startContest('B');
    const b = t.s().activeContestId!;
    t.tick(1_000);
    t.s().resumeContest(a);
    expect(t.s().contests.map((c) => [c.name, c.endedMs])).toEqual([
      ['A', null],
      ['B', T0 + 2_000],
    ]);
    expect(t.stored().active).toBe(a);
    const before = t.s().contests;
    t.s().resumeContest(a);
    expect(t.s().contests).toEqual(before);
    const same = t.s().contests;
    t.s().resumeContest('no-such-id');
    expect(t.s().contests).toBe(same);
    expect([t.s().activeContestId, t.s().contests[1].id]).toEqual([a, b]);
  });

  it('deleting the running log leaves none running; deleting another keeps the running one', () => {
    const t = start();
    t.s().startContest('A');
    t.tick(1_000);
    t.s().startContest('B');
    const b = t.s().activeContestId!;
    t.s().deleteContest(t.s().contests[0].id);
    expect([t.s().contests.map((c) => c.name), t.s().activeContestId]).toEqual([['B'], b]);
    t.s().deleteContest(b);
    expect([t.s().contests, t.s().activeContestId]).toEqual([[], null]);
    expect(t.stored()).toEqual({ contests: [], active: null });
  });
});

describe('logging into the running contest', () => {
  it('takes band, frequency and mode from the radio, appends to the running ADIF file and names a new multiplier', async () => {
    const t = start({ settings: (d) => (d.contest.export_dir = '/logs') });
    t.s().startContest('RU "26"');
    expect(t.qso('k1abc', '599 ma')).toBe(true);
    expect(t.qso('dl1abc', '599 0012')).toBe(true);
    await t.settle();
    expect(t.s().contests[0].entries.map((e) => [e.n, e.call, e.band, e.freqKhz, e.mode, e.sentExch])).toEqual([
      [1, 'K1ABC', '20m', 14085, 'RTTY', '599 0001'],
      [2, 'DL1ABC', '20m', 14085, 'RTTY', '599 0002'],
    ]);
    expect(t.stored().contests).toEqual(t.s().contests);
    // A serial number received counts the sender's DXCC entity.
    expect(t.s().toasts.slice(1)).toEqual(['ok: Logged K1ABC (new multiplier)', 'ok: Logged DL1ABC (new multiplier)']);
    const adi = t.files.get('/logs/RU_26.adi')!.split('\r\n');
    expect(adi.slice(0, 2)).toEqual(['ZOR ZE Riruru contest log: RU "26"', '<ADIF_VER:5>3.1.4 <PROGRAMID:13>ZOR ZE Riruru <EOH>']);
    expect(adi.slice(2).map((l) => l.slice(0, 14))).toEqual(['<CALL:5>K1ABC ', '<CALL:6>DL1ABC', '']);
    // Appended, never replaced.
    expect(t.core.calls.filter((c) => c.name === 'write_text_file').every((c) => (c.args as { append: boolean }).append)).toBe(true);
  });

  it('a dupe, a missing exchange or no running contest log nothing', async () => {
    const t = start();
    expect(t.qso('K1ABC', '599 MA')).toBe(false);
    expect(t.s().toasts).toEqual([]);
    t.s().startContest();
    t.qso('K1ABC', '599 MA');
    expect(t.qso('k1abc', '599 MA')).toBe(false);
    expect(t.qso('W1AW', ' ')).toBe(false);
    expect(t.s().toasts.slice(-2)).toEqual(['warn: K1ABC is already in the log on 20m.', 'warn: Enter the exchange you received.']);
    expect(t.s().contests[0].entries).toHaveLength(1);
    // The same call on another band is a new contact.
    t.store.setState({ op: { khz: 7085, mode: 'RTTY' } });
    expect(t.qso('K1ABC', '599 MA')).toBe(true);
    // 2 m has its band; outside every band the band is empty.
    t.store.setState({ op: { khz: 144174, mode: 'FT8' } });
    expect(t.qso('K1ABC', '599 MA')).toBe(true);
    t.store.setState({ op: { khz: 60000, mode: 'FT8' } });
    expect(t.qso('K1ABC', '599 MA')).toBe(true);
    expect(t.s().contests[0].entries.map((e) => e.band)).toEqual(['20m', '40m', '2m', '']);
    await t.settle();
    // The running file's header is written once, before the first contact.
    expect(t.files.get('/data/contests/ARRL_RTTY_Roundup_2026-06-27.adi')!.split('contest log:').length).toBe(2);
  });

  it('a failed append keeps the contact and says so', async () => {
    const t = start({ writeFails: 'Permission denied' });
    t.s().startContest();
    expect(t.qso('K1ABC', '599 MA')).toBe(true);
    await t.settle();
    expect(t.s().contests[0].entries).toHaveLength(1);
    expect(t.s().toasts.slice(-2)).toEqual(['ok: Logged K1ABC (new multiplier)', 'error: Could not write the contest ADIF file: Permission denied']);
  });

  it('deleting a contact renumbers the log and leaves the running ADIF file alone', async () => {
    const t = start();
    t.s().startContest();
    t.qso('K1ABC', '599 MA');
    t.qso('W1AW', '599 CT');
    t.qso('N1XX', '599 CT');
    await t.settle();
    const writes = t.core.calls.length;
    t.s().deleteContestQso(2);
    expect(t.s().contests[0].entries.map((e) => [e.n, e.call, e.newMult])).toEqual([
      [1, 'K1ABC', true],
      [2, 'N1XX', true],
    ]);
    expect(t.s().contests[0].nextSerial).toBe(4);
    expect(t.stored().contests![0].entries).toHaveLength(2);
    expect(t.core.calls.length).toBe(writes);
  });

  it('a full page storage loses nothing in this run', () => {
    const t = start();
    storage.broken = true;
    expect(t.s().startContest()).toBe(true);
    expect(t.qso('K1ABC', '599 MA')).toBe(true);
    expect(t.s().contests[0].entries).toHaveLength(1);
    expect(storage.map.size).toBe(0);
  });
});

describe('exporting', () => {
  it.each([
    ['cabrillo', 'ARRL_RTTY_Roundup_2026-06-27.log', 'START-OF-LOG: 3.0\r\nCREATED-BY: ZOR ZE Riruru 0.0.8\r\n'],
    ['adif', 'ARRL_RTTY_Roundup_2026-06-27_export.adi', 'ZOR ZE Riruru contest log: ARRL RTTY Roundup 2026-06-27\r\n'],
    ['csv', 'ARRL_RTTY_Roundup_2026-06-27.csv', 'n,date,time_utc,band,freq_khz,call,sent,rcvd,grid,mult,new_mult,points\r\n'],
  ] as const)('%s replaces %s and names the path', async (kind, name, head) => {
    const t = start();
    t.s().startContest();
    t.qso('K1ABC', '599 MA');
    await t.settle();
    t.files.set(`/data/contests/${name}`, 'old content');
    await t.s().exportContest(t.s().activeContestId!, kind);
    expect(t.files.get(`/data/contests/${name}`)!.startsWith(head)).toBe(true);
    expect(t.s().toasts.at(-1)).toBe(`ok: Exported 1 QSOs to /data/contests/${name}`);
  });

  it('writes the station name into Cabrillo, "dev" before the program answered its version, and reports a failure', async () => {
    const t = start({ info: null });
    t.s().startContest();
    await t.s().exportContest(t.s().activeContestId!, 'cabrillo');
    const log = t.files.get('/data/contests/ARRL_RTTY_Roundup_2026-06-27.log')!;
    expect(log).toContain('CREATED-BY: ZOR ZE Riruru dev\r\n');
    expect(log).toContain('NAME: Ann\r\n');
    expect(log).not.toContain('ADDRESS-CITY');
    const failing = start({ writeFails: 'No space left on device' });
    failing.s().startContest();
    await failing.s().exportContest(failing.s().activeContestId!, 'csv');
    expect(failing.s().toasts.at(-1)).toBe('error: Export failed: No space left on device');
    await failing.s().exportContest('missing', 'csv');
    expect(failing.s().toasts.at(-1)).toBe('error: Export failed: No space left on device');
  });

  it('a log name beginning with a dot is still exported', async () => {
    const t = start();
    t.s().startContest('.hidden test');
    await t.s().exportContest(t.s().activeContestId!, 'cabrillo');
    expect([...t.files.keys()]).toEqual(['/data/contests/hidden_test.log']);
  });
});

describe('page storage at start', () => {
  it.each([
    ['nothing stored', undefined, undefined, [], null],
    ['text that is not JSON', '[{oops', 'not json', [], null],
    ['JSON that is not a list', '{"id":"x"}', '42', [], null],
  ])('%s gives no sessions', (_, list, active, contests, id) => {
    if (list !== undefined) storage.map.set(CONTESTS_KEY, list);
    if (active !== undefined) storage.map.set(ACTIVE_CONTEST_KEY, active);
    const t = start();
    expect([t.s().contests, t.s().activeContestId]).toEqual([contests, id]);
  });

  it('changes reach page storage shortly after, once for a burst', () => {
    vi.useFakeTimers({ now: T0 });
    try {
      const t = start();
      const writes: string[] = [];
      const setItem = storage.setItem;
      storage.setItem = (k, v) => (writes.push(k), setItem(k, v));
      t.s().startContest();
      t.qso('K1ABC', '599 MA');
      t.qso('W1AW', '599 CT');
      expect(writes).toEqual([]);
      vi.advanceTimersByTime(CONTEST_SAVE_MS);
      expect(writes).toEqual([CONTESTS_KEY, ACTIVE_CONTEST_KEY]);
      expect(JSON.parse(storage.map.get(CONTESTS_KEY)!)[0].entries).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a saved running session is running again after a restart', () => {
    const first = start();
    first.s().startContest();
    first.qso('K1ABC', '599 MA');
    first.s().flushContests();
    const again = start();
    expect(again.s().contests).toEqual(first.s().contests);
    expect(runningContest(again.s().contests, again.s().activeContestId)?.entries).toHaveLength(1);
    expect(again.qso('W1AW', '599 CT')).toBe(true);
    expect(again.s().contests[0].entries.map((e) => e.sentExch)).toEqual(['599 0001', '599 0002']);
  });
});

describe('runningContest', () => {
  it('is the active session while it has not ended; none when it ended or nothing is active', () => {
    const session = (id: string, endedMs: number | null) => ({ id, endedMs }) as ContestSession;
    const list = [session('a', 5), session('b', null), session('c', null)];
    expect(runningContest(list, 'c')).toBe(list[2]);
    expect(runningContest(list, 'b')).toBe(list[1]);
    expect([runningContest(list, 'a'), runningContest(list, null), runningContest(list, 'zz')]).toEqual([null, null, null]);
  });
});
