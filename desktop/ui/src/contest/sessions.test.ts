import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { create } from 'zustand';
import { TestCore } from '../test/testCore';
import type { AppInfo } from '../backend/types';
import { defaultSettings, type SettingsDocument } from '../settings';
import type { ContestSession } from './engine';
import { ACTIVE_CONTEST_KEY, activeOf, CONTESTS_KEY, createContestSlice, runningContest, type ContestHost, type ContestSlice } from './sessions';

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

/** The core's session files: id to JSON text, shared by the stores a test starts (a restart). */
function fakeDisk() {
  return { files: new Map<string, string>(), kept: [] as string[], unreadable: [] as string[], saveFails: null as string | null };
}

/** A store holding what the contest actions read, on a scripted core that records its files. */
function start(opts: { settings?: (d: SettingsDocument) => void; writeFails?: string; info?: AppInfo | null; disk?: ReturnType<typeof fakeDisk> } = {}) {
  const files = new Map<string, string>();
  const disk = opts.disk ?? fakeDisk();
  const core = new TestCore({
    write_text_file: (a) => {
      if (opts.writeFails) throw opts.writeFails;
      const { name, content, dir, append } = a as { name: string; content: string; dir: string | null; append: boolean };
      const path = `${dir ?? '/data/contests'}/${name}`;
      files.set(path, (append ? (files.get(path) ?? '') : '') + content);
      return path;
    },
    contest_load: () => ({
      sessions: [...disk.files].map(([id, text]) => ({ file: `${id}.json`, text })),
      kept: disk.unreadable.splice(0),
    }),
    contest_save: (a) => {
      if (disk.saveFails !== null) throw disk.saveFails;
      const { id, json, keep } = a as { id: string; json: string; keep?: boolean };
      let kept = null;
      if (keep && disk.files.has(id)) disk.kept.push((kept = `/data/contests/sessions/${id}.json.damaged-1`));
      disk.files.set(id, json);
      return kept;
    },
    contest_add: (a) => {
      if (disk.saveFails !== null) throw disk.saveFails;
      const { id, entry, fields } = a as { id: string; entry: string; fields: string };
      const session = JSON.parse(disk.files.get(id)!) as ContestSession;
      disk.files.set(id, JSON.stringify({ ...session, ...JSON.parse(fields), entries: [...session.entries, JSON.parse(entry)] }));
      return null;
    },
    contest_delete: (a) => {
      disk.files.delete((a as { id: string }).id);
      return null;
    },
    contest_keep: (a) => {
      const { name } = a as { name: string; text: string };
      disk.kept.push(`/data/contests/sessions/${name}.damaged-1`);
      return disk.kept.at(-1);
    },
  });
  const settings = defaultSettings();
  settings.station.call = 'zr1x';
  settings.station.grid = 'JN58td';
  settings.station.name = 'Ann';
  settings.contest.type = 'rtty_ru';
  opts.settings?.(settings);
  let clock = T0;
  const made = { load: async () => {} };
  const store = create<State>()((set, get) => {
    const { slice, load } = createContestSlice(core.backend(), set, get);
    made.load = load;
    return {
      settings,
      op: { khz: 14085, mode: 'RTTY' },
      info: opts.info === undefined ? { name: 'ZOR ZE Riruru', version: '0.0.8', core: 'vx-core', threads: 4 } : opts.info,
      now: () => clock,
      toasts: [],
      toast: (kind, text) => set({ toasts: [...get().toasts, `${kind}: ${text}`] }),
      ...slice,
    };
  });
  const s = () => store.getState();
  const tick = (ms: number) => (clock += ms);
  /** The sessions on disk, oldest first, and the running one's id. */
  const stored = () => {
    const contests = [...disk.files.values()].map((t) => JSON.parse(t) as ContestSession).sort((a, b) => a.startedMs - b.startedMs);
    return { contests, active: activeOf(contests) };
  };
  const qso = (call: string, rcvdExch: string) => s().logContestQso({ timeMs: clock, call, rcvdExch, grid: '' });
  return { store, s, core, files, disk, tick, stored, qso, load: () => made.load(), settle: () => new Promise((r) => setTimeout(r, 0)) };
}

describe('starting, ending, resuming and deleting', () => {
  it('a start the settings refuse shows why and creates nothing', async () => {
    const t = start({ settings: (d) => (d.contest.type = 'none') });
    expect(await t.s().startContest()).toBe(false);
    expect(t.s().toasts).toEqual(['warn: Choose a contest.']);
    expect(t.s().contests).toEqual([]);
    expect(t.disk.files.size).toBe(0);
  });

  it('starting a second contest ends the first at the same instant and keeps it', async () => {
    const t = start();
    expect(await t.s().startContest('  Roundup  ')).toBe(true);
    const first = t.s().activeContestId!;
    t.tick(60_000);
    expect(await t.s().startContest()).toBe(true);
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

  it('ending keeps the log and leaves no running contest', async () => {
    const t = start();
    await t.s().startContest();
    t.tick(5_000);
    await t.s().endContest();
    expect(t.s().activeContestId).toBeNull();
    expect(t.s().contests[0].endedMs).toBe(T0 + 5_000);
    expect(t.stored()).toEqual({ contests: t.s().contests, active: null });
    expect(t.s().toasts.at(-1)).toBe('info: Contest ended. The log is kept and can be exported from the Contest window.');
  });

  it('resuming an earlier log ends the running one; resuming the running one changes nothing else', async () => {
    const t = start();
    await t.s().startContest('A');
    const a = t.s().activeContestId!;
    t.tick(1_000);
    await t.s().startContest('B');
    const b = t.s().activeContestId!;
    t.tick(1_000);
    await t.s().resumeContest(a);
    expect(t.s().contests.map((c) => [c.name, c.endedMs])).toEqual([
      ['A', null],
      ['B', T0 + 2_000],
    ]);
    expect(t.stored().active).toBe(a);
    expect(t.stored().contests).toEqual(t.s().contests);
    const before = t.s().contests;
    await t.s().resumeContest(a);
    expect(t.s().contests).toEqual(before);
    const same = t.s().contests;
    await t.s().resumeContest('no-such-id');
    expect(t.s().contests).toBe(same);
    expect([t.s().activeContestId, t.s().contests[1].id]).toEqual([a, b]);
  });

  it('deleting the running log leaves none running; deleting another keeps the running one', async () => {
    const t = start();
    await t.s().startContest('A');
    t.tick(1_000);
    await t.s().startContest('B');
    const b = t.s().activeContestId!;
    await t.s().deleteContest(t.s().contests[0].id);
    expect([t.s().contests.map((c) => c.name), t.s().activeContestId]).toEqual([['B'], b]);
    await t.s().deleteContest(b);
    expect([t.s().contests, t.s().activeContestId]).toEqual([[], null]);
    expect(t.stored()).toEqual({ contests: [], active: null });
  });
});

describe('logging into the running contest', () => {
  it('takes band, frequency and mode from the radio, appends to the running ADIF file and names a new multiplier', async () => {
    const t = start({ settings: (d) => (d.contest.export_dir = '/logs') });
    await t.s().startContest('RU "26"');
    expect(await t.qso('k1abc', '599 ma')).toBe(true);
    expect(await t.qso('dl1abc', '599 0012')).toBe(true);
    await t.settle();
    expect(t.s().contests[0].entries.map((e) => [e.n, e.call, e.band, e.freqKhz, e.mode, e.sentExch])).toEqual([
      [1, 'K1ABC', '20m', 14085, 'RTTY', '599 0001'],
      [2, 'DL1ABC', '20m', 14085, 'RTTY', '599 0002'],
    ]);
    expect(t.stored().contests).toEqual(t.s().contests);
    // Each contact travels alone, with the fields it changed; the session stays where it is.
    expect(t.core.named('contest_add').map((c) => [JSON.parse(String(c.args!.entry)).call, JSON.parse(String(c.args!.fields))])).toEqual([
      ['K1ABC', { nextSerial: 2 }],
      ['DL1ABC', { nextSerial: 3 }],
    ]);
    expect(t.core.named('contest_save')).toHaveLength(1);
    // A serial number received carries no multiplier.
    expect(t.s().toasts.slice(1)).toEqual(['ok: Logged K1ABC (new multiplier)', 'ok: Logged DL1ABC']);
    const adi = t.files.get('/logs/RU_26.adi')!.split('\r\n');
    expect(adi.slice(0, 2)).toEqual(['ZOR ZE Riruru contest log: RU "26"', '<ADIF_VER:5>3.1.4 <PROGRAMID:13>ZOR ZE Riruru <EOH>']);
    expect(adi.slice(2).map((l) => l.slice(0, 14))).toEqual(['<CALL:5>K1ABC ', '<CALL:6>DL1ABC', '']);
    // Appended, never replaced.
    expect(t.core.calls.filter((c) => c.name === 'write_text_file').every((c) => (c.args as { append: boolean }).append)).toBe(true);
  });

  it('a dupe, a missing exchange or no running contest log nothing', async () => {
    const t = start();
    expect(await t.qso('K1ABC', '599 MA')).toBe(false);
    expect(t.s().toasts).toEqual([]);
    await t.s().startContest();
    await t.qso('K1ABC', '599 MA');
    expect(await t.qso('k1abc', '599 MA')).toBe(false);
    expect(await t.qso('W1AW', ' ')).toBe(false);
    expect(t.s().toasts.slice(-2)).toEqual(['warn: K1ABC is already in the log on 20m.', 'warn: Enter the exchange you received.']);
    expect(t.s().contests[0].entries).toHaveLength(1);
    // The same call on another band is a new contact.
    t.store.setState({ op: { khz: 7085, mode: 'RTTY' } });
    expect(await t.qso('K1ABC', '599 MA')).toBe(true);
    // 2 m has its band; outside every band the band is empty.
    t.store.setState({ op: { khz: 144174, mode: 'FT8' } });
    expect(await t.qso('K1ABC', '599 MA')).toBe(true);
    t.store.setState({ op: { khz: 60000, mode: 'FT8' } });
    expect(await t.qso('K1ABC', '599 MA')).toBe(true);
    expect(t.s().contests[0].entries.map((e) => e.band)).toEqual(['20m', '40m', '2m', '']);
    await t.settle();
    // The running file's header is written once, before the first contact.
    expect(t.files.get('/data/contests/ARRL_RTTY_Roundup_2026-06-27.adi')!.split('contest log:').length).toBe(2);
  });

  it('a failed append keeps the contact and says so', async () => {
    const t = start({ writeFails: 'Permission denied' });
    await t.s().startContest();
    expect(await t.qso('K1ABC', '599 MA')).toBe(true);
    await t.settle();
    expect(t.s().contests[0].entries).toHaveLength(1);
    expect(t.stored().contests[0].entries).toHaveLength(1);
    expect(t.s().toasts.slice(-2)).toEqual(['ok: Logged K1ABC (new multiplier)', 'error: Could not write the contest ADIF file: Permission denied']);
  });

  it('deleting a contact renumbers the log and leaves the running ADIF file alone', async () => {
    const t = start();
    await t.s().startContest();
    await t.qso('K1ABC', '599 MA');
    await t.qso('W1AW', '599 CT');
    await t.qso('N1XX', '599 CT');
    await t.settle();
    const writes = t.core.named('write_text_file').length;
    await t.s().deleteContestQso(2);
    expect(t.s().contests[0].entries.map((e) => [e.n, e.call, e.newMult])).toEqual([
      [1, 'K1ABC', true],
      [2, 'N1XX', true],
    ]);
    expect(t.s().contests[0].nextSerial).toBe(4);
    expect(t.stored().contests[0].entries).toHaveLength(2);
    expect(t.core.named('write_text_file').length).toBe(writes);
  });

  it('a session that cannot be stored logs nothing, says so and changes nothing', async () => {
    const t = start();
    await t.s().startContest();
    await t.qso('K1ABC', '599 MA');
    const before = t.s().contests;
    t.disk.saveFails = 'No space left on device';
    expect(await t.qso('W1AW', '599 CT')).toBe(false);
    await t.s().deleteContestQso(1);
    await t.s().endContest();
    expect(t.s().contests).toBe(before);
    expect(t.s().activeContestId).toBe(before[0].id);
    expect(t.s().toasts.slice(-3)).toEqual([
      'error: Could not save the contest log, so W1AW was not logged: No space left on device',
      'error: Could not save the contest log: No space left on device',
      'error: Could not save the contest log: No space left on device',
    ]);
    // Only the contact that was stored reached the running ADIF file.
    await t.settle();
    expect(t.files.get('/data/contests/ARRL_RTTY_Roundup_2026-06-27.adi')).not.toContain('W1AW');
    t.disk.saveFails = null;
    expect(await t.qso('W1AW', '599 CT')).toBe(true);
    expect(t.stored().contests[0].entries.map((e) => e.call)).toEqual(['K1ABC', 'W1AW']);
  });

  it('contacts sent in a burst are stored one after the other, each seeing the one before', async () => {
    const t = start();
    await t.s().startContest();
    // Each save answers only when the test lets it.
    const waiting: Array<() => void> = [];
    const save = t.core.handlers.contest_add;
    t.core.handlers.contest_add = (a) => new Promise((r) => waiting.push(() => r(save(a))));
    const first = t.qso('K1ABC', '599 MA');
    const again = t.qso('K1ABC', '599 MA');
    const other = t.qso('W1AW', '599 CT');
    await t.settle();
    expect(waiting).toHaveLength(1);
    expect(t.s().contests[0].entries).toHaveLength(0);
    expect(t.s().toasts.some((x) => x.includes('Logged'))).toBe(false);
    waiting.shift()!();
    expect(await first).toBe(true);
    expect(await again).toBe(false);
    await t.settle();
    waiting.shift()!();
    expect(await other).toBe(true);
    expect(t.stored().contests[0].entries.map((e) => e.call)).toEqual(['K1ABC', 'W1AW']);
    expect(t.s().toasts.slice(1)).toEqual(['ok: Logged K1ABC (new multiplier)', 'warn: K1ABC is already in the log on 20m.', 'ok: Logged W1AW (new multiplier)']);
  });
});

describe('exporting', () => {
  it.each([
    ['cabrillo', 'ARRL_RTTY_Roundup_2026-06-27.log', 'START-OF-LOG: 3.0\r\nCREATED-BY: ZOR ZE Riruru 0.0.8\r\n'],
    ['adif', 'ARRL_RTTY_Roundup_2026-06-27_export.adi', 'ZOR ZE Riruru contest log: ARRL RTTY Roundup 2026-06-27\r\n'],
    ['csv', 'ARRL_RTTY_Roundup_2026-06-27.csv', 'n,date,time_utc,band,freq_khz,call,sent,rcvd,grid,mult,new_mult,points\r\n'],
  ] as const)('%s replaces %s and names the path', async (kind, name, head) => {
    const t = start();
    await t.s().startContest();
    await t.qso('K1ABC', '599 MA');
    await t.settle();
    t.files.set(`/data/contests/${name}`, 'old content');
    await t.s().exportContest(t.s().activeContestId!, kind);
    expect(t.files.get(`/data/contests/${name}`)!.startsWith(head)).toBe(true);
    expect(t.s().toasts.at(-1)).toBe(`ok: Exported 1 QSOs to /data/contests/${name}`);
  });

  it('writes the station name into Cabrillo, "dev" before the program answered its version, and reports a failure', async () => {
    const t = start({ info: null });
    await t.s().startContest();
    await t.s().exportContest(t.s().activeContestId!, 'cabrillo');
    const log = t.files.get('/data/contests/ARRL_RTTY_Roundup_2026-06-27.log')!;
    expect(log).toContain('CREATED-BY: ZOR ZE Riruru dev\r\n');
    expect(log).toContain('NAME: Ann\r\n');
    expect(log).not.toContain('ADDRESS-CITY');
    const failing = start({ writeFails: 'No space left on device' });
    await failing.s().startContest();
    await failing.s().exportContest(failing.s().activeContestId!, 'csv');
    expect(failing.s().toasts.at(-1)).toBe('error: Export failed: No space left on device');
    await failing.s().exportContest('missing', 'csv');
    expect(failing.s().toasts.at(-1)).toBe('error: Export failed: No space left on device');
  });

  it('a log name beginning with a dot is still exported', async () => {
    const t = start();
    await t.s().startContest('.hidden test');
    await t.s().exportContest(t.s().activeContestId!, 'cabrillo');
    expect([...t.files.keys()]).toEqual(['/data/contests/hidden_test.log']);
  });
});

describe('stored sessions at start', () => {
  it('a saved running session is running again after a restart', async () => {
    const first = start();
    await first.s().startContest();
    await first.qso('K1ABC', '599 MA');
    const again = start({ disk: first.disk });
    await again.load();
    expect(again.s().contests).toEqual(first.s().contests);
    expect(runningContest(again.s().contests, again.s().activeContestId)?.entries).toHaveLength(1);
    expect(await again.qso('W1AW', '599 CT')).toBe(true);
    expect(again.s().contests[0].entries.map((e) => e.sentExch)).toEqual(['599 0001', '599 0002']);
    expect(again.s().toasts.filter((x) => !x.startsWith('ok:'))).toEqual([]);
  });

  it('a damaged session file is repaired with its old copy kept; unreadable ones are named', async () => {
    const disk = fakeDisk();
    disk.files.set('d', '{"id":"d","contest":"ww_digi","name":"Old","entries":[]}');
    disk.unreadable.push('/data/contests/sessions/x.json.damaged-1');
    const t = start({ disk, settings: (d) => (d.contest.type = 'ww_digi') });
    await t.load();
    expect(t.s().contests.map((c) => [c.id, c.name, c.myGrid, c.endedMs])).toEqual([['d', 'Old', '', null]]);
    expect(t.s().activeContestId).toBe('d');
    expect(disk.kept).toEqual(['/data/contests/sessions/d.json.damaged-1']);
    expect(t.stored().contests[0]).toEqual(t.s().contests[0]);
    expect(t.s().toasts).toEqual([
      'warn: A contest log could not be read, so it was left out. The file was kept as /data/contests/sessions/x.json.damaged-1.',
      'warn: A contest log had missing or damaged fields, which were given their defaults. The file as it was is kept as /data/contests/sessions/d.json.damaged-1.',
    ]);
    expect(await t.qso('K1ABC', 'FN42')).toBe(true);
    // A second start finds it whole and says nothing.
    const again = start({ disk });
    await again.load();
    expect(again.s().toasts).toEqual([]);
    expect(again.s().contests[0].entries).toHaveLength(1);
  });

  // An end that is no time, in a session file or in the running session of
  // page storage: the session comes back ended, and Enter logs into nothing.
  it.each([
    ['a session file', 1e300],
    ['a session file', -9e15],
    ['a session file', 'soon'],
    ['page storage', 1e300],
  ])('%s ended at %s stays ended at its last contact', async (where, end) => {
    const first = start();
    await first.s().startContest();
    await first.qso('K1ABC', '599 MA');
    first.tick(60_000);
    await first.s().endContest();
    const session = { ...first.stored().contests[0], endedMs: end };
    const disk = fakeDisk();
    if (where === 'page storage') {
      storage.map.set(CONTESTS_KEY, JSON.stringify([session]));
      storage.map.set(ACTIVE_CONTEST_KEY, JSON.stringify(session.id));
    } else disk.files.set(session.id, JSON.stringify(session));
    const t = start({ disk });
    await t.load();
    expect([t.s().contests.map((c) => c.endedMs), t.s().activeContestId]).toEqual([[T0], null]);
    expect(t.stored()).toEqual({ contests: t.s().contests, active: null });
    expect(disk.kept).toHaveLength(1);
    expect(t.s().toasts).toHaveLength(1);
    expect(t.s().toasts[0]).toMatch(/^warn: .*kept as/);
    expect(await t.qso('W1AW', '599 CT')).toBe(false);
    expect(t.s().contests[0].entries).toHaveLength(1);
  });

  it('sessions of page storage are taken over once, the running one running on, and page storage cleared', async () => {
    const old = { ...JSON.parse('{"id":"d","contest":"ww_digi","name":"Old","entries":[]}'), startedMs: T0 - 10 };
    const ended = { id: 'rtty_ru-1', contest: 'rtty_ru', name: 'Earlier', startedMs: T0 - 99, endedMs: T0 - 50, myCall: 'ZR1X', myGrid: 'JN58TD', exch: {}, nextSerial: 1, entries: [] };
    storage.map.set(CONTESTS_KEY, JSON.stringify([ended, old, 42]));
    storage.map.set(ACTIVE_CONTEST_KEY, '"d"');
    const t = start();
    await t.load();
    expect(t.s().contests.map((c) => [c.id, c.endedMs])).toEqual([
      ['rtty_ru-1', T0 - 50],
      ['d', null],
    ]);
    expect(t.s().activeContestId).toBe('d');
    expect(t.stored().contests).toEqual(t.s().contests);
    expect([storage.map.has(CONTESTS_KEY), storage.map.has(ACTIVE_CONTEST_KEY)]).toEqual([false, false]);
    expect(t.disk.kept).toEqual(['/data/contests/sessions/page-storage.json.damaged-1']);
    expect(t.core.named('contest_keep')[0].args).toEqual({ name: 'page-storage.json', text: JSON.stringify([ended, old, 42]) });
    expect(t.s().toasts).toEqual([
      'warn: Some contest logs of an earlier version could not be read whole; the rest were taken over. What was stored is kept as /data/contests/sessions/page-storage.json.damaged-1.',
    ]);
    const again = start({ disk: t.disk });
    await again.load();
    expect(again.s().contests).toEqual(t.s().contests);
    expect(again.core.named('contest_save')).toEqual([]);
  });

  it.each([
    ['text that is not JSON', '[{oops', true],
    ['JSON that is not a list', '{"id":"x"}', true],
    ['an empty list', '[]', false],
  ])('page storage holding %s gives no sessions', async (_, text, kept) => {
    storage.map.set(CONTESTS_KEY, text);
    const t = start();
    await t.load();
    expect([t.s().contests, t.s().activeContestId]).toEqual([[], null]);
    expect(t.disk.kept.length).toBe(kept ? 1 : 0);
    expect(storage.map.has(CONTESTS_KEY)).toBe(false);
  });

  it('page storage stays when the sessions cannot be stored, and a session the core holds wins', async () => {
    const held = { id: 'ww_digi-5', contest: 'ww_digi', name: 'On disk', startedMs: 5, endedMs: 9, myCall: '', myGrid: '', exch: {}, nextSerial: 1, entries: [] };
    const stale = { ...held, name: 'Stale copy', endedMs: null };
    const fresh = { ...held, id: 'ww_digi-7', name: 'Only here', startedMs: 7 };
    storage.map.set(CONTESTS_KEY, JSON.stringify([stale, fresh]));
    const disk = fakeDisk();
    disk.files.set(held.id, JSON.stringify(held));
    disk.saveFails = 'Read-only file system';
    const t = start({ disk });
    await t.load();
    expect(t.s().contests.map((c) => c.name)).toEqual(['On disk']);
    expect(t.s().toasts).toEqual(['error: Could not take over the contest logs of an earlier version: Read-only file system']);
    expect(storage.map.has(CONTESTS_KEY)).toBe(true);
    disk.saveFails = null;
    const again = start({ disk });
    await again.load();
    expect(again.s().contests.map((c) => [c.name, c.endedMs])).toEqual([
      ['On disk', 9],
      ['Only here', 9],
    ]);
    expect(storage.map.has(CONTESTS_KEY)).toBe(false);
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
