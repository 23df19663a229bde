// Contest sessions in the page store: starting, ending, resuming and
// deleting a contest log, logging into the running one and exporting. Each
// session is kept by the core as a file of its own, written whole before a
// change counts: a contact is called logged only once it is on disk. Sessions
// an earlier version kept in page storage are taken over once. The contacts
// never reach the contact store; each one is also appended to the session's
// running ADIF file.
import { errorText, type Backend } from '../backend/api';
import type { AppInfo } from '../backend/types';
import type { SettingsDocument } from '../settings';
import {
  addContestEntry,
  contestBandOf,
  newContestSession,
  removeContestEntry,
  validateContest,
  type ContestSession,
} from './engine';
import { cabrilloLog, contestAdif, contestCsv, contestFileNames, runningAdifHeader, runningAdifRecord } from './exports';
import { endOf, isSessionId, readSession } from './stored';

/** Where earlier versions kept the sessions and the running one's id in page storage. */
export const CONTESTS_KEY = 'divev.contests';
export const ACTIVE_CONTEST_KEY = 'divev.contestActive';

export type ContestExportKind = 'cabrillo' | 'adif' | 'csv';

/** One contact typed into the contest dialog or the entry bar. */
export interface ContestQso {
  timeMs: number;
  call: string;
  rcvdExch: string;
  grid: string;
}

export interface ContestFields {
  /** Every contest session, oldest first. */
  contests: ContestSession[];
  /** Id of the running session, or null. */
  activeContestId: string | null;
  /** The contest dialog is shown. */
  contestOpen: boolean;
}

/**
 * The session actions run one at a time, in the order called; each answers
 * once its change is on disk (or has failed, said so and changed nothing).
 */
export interface ContestActions {
  openContest(open: boolean): void;
  startContest(name?: string): Promise<boolean>;
  endContest(): Promise<void>;
  resumeContest(id: string): Promise<void>;
  deleteContest(id: string): Promise<void>;
  /** True once the contact is in the stored session. */
  logContestQso(qso: ContestQso): Promise<boolean>;
  deleteContestQso(n: number): Promise<void>;
  exportContest(id: string, kind: ContestExportKind): Promise<void>;
}

export type ContestSlice = ContestFields & ContestActions;

/** What the contest actions read from the rest of the store. */
export interface ContestHost {
  settings: SettingsDocument;
  op: { khz: number; mode: string };
  info: AppInfo | null;
  now(): number;
  toast(kind: 'info' | 'ok' | 'warn' | 'error', text: string): void;
}

/** The running session: the active one while it has not ended. */
export function runningContest(contests: readonly ContestSession[], activeId: string | null): ContestSession | null {
  if (activeId === null) return null;
  const s = contests.find((c) => c.id === activeId);
  return s && (s.endedMs === null || s.endedMs === undefined) ? s : null;
}

/** The running session's id: the last session not ended (a change never leaves two). */
export function activeOf(contests: readonly ContestSession[]): string | null {
  for (let i = contests.length - 1; i >= 0; i--) if (contests[i].endedMs === null || contests[i].endedMs === undefined) return contests[i].id;
  return null;
}

const byStart = (a: ContestSession, b: ContestSession) => a.startedMs - b.startedMs || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/** `id`, or `id` with a number added when a session has it already. */
function freeId(id: string, taken: (id: string) => boolean): string {
  if (!taken(id)) return id;
  for (let n = 2; ; n++) if (!taken(`${id}-${n}`)) return `${id}-${n}`;
}

/** One toast for the paths of a kind of damaged log: the sentence for one, or for several. */
function keptToast(paths: readonly string[], one: (p: string) => string, many: (n: number, ps: string) => string): string | null {
  if (paths.length === 0) return null;
  return paths.length === 1 ? one(paths[0]) : many(paths.length, paths.join(', '));
}

/** What the core holds, read into sessions; what had to be kept aside and why. */
async function readStoredSessions(
  backend: Pick<Backend, 'contestSessionsLoad' | 'contestSessionSave'>,
  toast: ContestHost['toast'],
): Promise<ContestSession[] | null> {
  let files;
  try {
    files = await backend.contestSessionsLoad();
  } catch (e) {
    toast('error', `Could not read the contest logs: ${errorText(e)}`);
    return null;
  }
  const sessions: ContestSession[] = [];
  const repairedKept: string[] = [];
  const unreadable = [...files.kept];
  for (const { file, text } of files.sessions) {
    const id = file.replace(/\.json$/, '');
    let read = null;
    try {
      read = isSessionId(id) ? readSession(JSON.parse(text), id) : null;
    } catch {
      /* the core hands over JSON only; left out like any unreadable file */
    }
    if (read === null) {
      unreadable.push(file);
      continue;
    }
    if (read.repaired) {
      // The file as it was stays beside the repaired one.
      try {
        const kept = await backend.contestSessionSave(id, JSON.stringify(read.session), true);
        if (kept !== null) repairedKept.push(kept);
      } catch (e) {
        toast('error', `The contest log "${read.session.name}" is damaged and could not be repaired, so it was left out: ${errorText(e)}`);
        continue;
      }
    }
    sessions.push(read.session);
  }
  for (const text of [
    keptToast(
      unreadable,
      (p) => `A contest log could not be read, so it was left out. The file was kept as ${p}.`,
      (n, ps) => `${n} contest logs could not be read, so they were left out. The files were kept as ${ps}.`,
    ),
    keptToast(
      repairedKept,
      (p) => `A contest log had missing or damaged fields, which were given their defaults. The file as it was is kept as ${p}.`,
      (n, ps) => `${n} contest logs had missing or damaged fields, which were given their defaults. The files as they were are kept as ${ps}.`,
    ),
  ])
    if (text !== null) toast('warn', text);
  return sessions;
}

function readPageStorage(key: string): string | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage.getItem(key);
  } catch {
    return null;
  }
}

/**
 * Takes the sessions an earlier version kept in page storage over into the
 * core, once: those the core holds already are left to it. Page storage is
 * cleared only when every session is stored and, if anything in it could not
 * be read whole, its text kept aside as a file.
 */
async function carryOver(
  backend: Pick<Backend, 'contestSessionSave' | 'contestSessionKeep'>,
  held: readonly ContestSession[],
  toast: ContestHost['toast'],
): Promise<ContestSession[]> {
  const raw = readPageStorage(CONTESTS_KEY);
  const activeRaw = readPageStorage(ACTIVE_CONTEST_KEY);
  if (raw === null) return [];
  let list: unknown = null;
  let active: unknown = null;
  try {
    list = JSON.parse(raw);
  } catch {
    /* kept aside below */
  }
  try {
    active = activeRaw === null ? null : JSON.parse(activeRaw);
  } catch {
    /* no running session */
  }
  let damaged = !Array.isArray(list);
  const taken = new Set(held.map((s) => s.id));
  const running = activeOf(held) !== null;
  const carried: ContestSession[] = [];
  for (const item of Array.isArray(list) ? list : []) {
    const given = typeof item === 'object' && item !== null ? (item as { id?: unknown }).id : undefined;
    if (isSessionId(given) && taken.has(given)) continue;
    const read = readSession(item, isSessionId(given) ? given : 'contest');
    if (read === null) {
      damaged = true;
      continue;
    }
    let session = read.session;
    if (!isSessionId(given)) session = { ...session, id: freeId(`${session.contest.replace(/[^A-Za-z0-9_]/g, '_') || 'contest'}-${session.startedMs}`, (id) => taken.has(id)) };
    damaged ||= read.repaired;
    // Only the session that was running runs on, and only when no other does.
    const stillRunning = !running && given === active && (session.endedMs === null || session.endedMs === undefined);
    if (!stillRunning && (session.endedMs === null || session.endedMs === undefined))
      session = { ...session, endedMs: endOf(session) };
    taken.add(session.id);
    carried.push(session);
  }
  const stored: ContestSession[] = [];
  try {
    for (const s of carried) {
      await backend.contestSessionSave(s.id, JSON.stringify(s));
      stored.push(s);
    }
    if (damaged) {
      const kept = await backend.contestSessionKeep('page-storage.json', raw);
      toast('warn', `Some contest logs of an earlier version could not be read whole; the rest were taken over. What was stored is kept as ${kept}.`);
    }
  } catch (e) {
    toast('error', `Could not take over the contest logs of an earlier version: ${errorText(e)}`);
    return stored;
  }
  try {
    localStorage.removeItem(CONTESTS_KEY);
    localStorage.removeItem(ACTIVE_CONTEST_KEY);
  } catch {
    /* the sessions held by the core win over these from now on */
  }
  return stored;
}

/** The folder of the contest files; empty means the default folder of the file writer. */
const exportDir = (settings: SettingsDocument) => settings.contest.export_dir;

type ContestBackend = Pick<
  Backend,
  'writeTextFile' | 'contestSessionsLoad' | 'contestSessionSave' | 'contestSessionAdd' | 'contestSessionDelete' | 'contestSessionKeep'
>;

/**
 * The contest fields and actions, for the page store, and `load`, which reads
 * the stored sessions (the start-up sequence calls it once). `set` merges
 * fields into the state; `get` reads the whole state.
 */
export function createContestSlice<S extends ContestHost & ContestSlice>(
  backend: ContestBackend,
  set: (patch: Partial<ContestFields>) => void,
  get: () => S,
): { slice: ContestSlice; load: () => Promise<void> } {
  // One change at a time, in the order asked: each sees the one before it.
  let queue: Promise<unknown> = Promise.resolve();
  const inTurn = <T>(job: () => Promise<T>): Promise<T> => {
    const p = queue.then(job);
    queue = p.catch(() => {});
    return p;
  };
  const ended = (s: ContestSession, at: number): ContestSession => ({ ...s, endedMs: at });
  const unended = (s: ContestSession) => s.endedMs === null || s.endedMs === undefined;

  /** Stores the sessions in order; answers those stored and the first failure. */
  const store = async (changed: readonly ContestSession[]) => {
    const done: ContestSession[] = [];
    try {
      for (const s of changed) {
        await backend.contestSessionSave(s.id, JSON.stringify(s));
        done.push(s);
      }
      return { done, error: null };
    } catch (e) {
      return { done, error: errorText(e) };
    }
  };
  /** Shows what is on disk: the sessions stored replace theirs or join the list. */
  const apply = (done: readonly ContestSession[], removed: string | null = null) => {
    if (done.length === 0 && removed === null) return;
    const byId = new Map(done.map((s) => [s.id, s]));
    const list = get().contests.filter((c) => c.id !== removed).map((c) => byId.get(c.id) ?? c);
    for (const s of done) if (!list.some((c) => c.id === s.id)) list.push(s);
    set({ contests: list, activeContestId: activeOf(list) });
  };
  /**
   * Stores a session that grew by one contact at its end: only the contact
   * and the fields that changed travel to the core (a long session as text
   * takes a long time through the bridge), or the whole session when more
   * changed.
   */
  const storeContact = (before: ContestSession, after: ContestSession) => {
    const grown =
      after.entries.length === before.entries.length + 1 && before.entries.every((e, i) => after.entries[i] === e);
    if (!grown) return backend.contestSessionSave(after.id, JSON.stringify(after));
    const fields = Object.fromEntries(
      Object.entries(after).filter(([k, v]) => k !== 'entries' && v !== (before as unknown as Record<string, unknown>)[k]),
    );
    return backend.contestSessionAdd(after.id, JSON.stringify(after.entries[after.entries.length - 1]), JSON.stringify(fields));
  };
  const saveFailed = (error: string) => get().toast('error', `Could not save the contest log: ${error}`);

  const load = () =>
    inTurn(async () => {
      const toast = get().toast;
      const held = await readStoredSessions(backend, toast);
      // Without knowing what the core holds nothing is taken over.
      const carried = held === null ? [] : await carryOver(backend, held, toast);
      const contests = [...(held ?? []), ...carried].sort(byStart);
      set({ contests, activeContestId: activeOf(contests) });
    });

  const slice: ContestSlice = {
    contests: [],
    activeContestId: null,
    contestOpen: false,

    openContest: (open) => set({ contestOpen: open }),

    startContest: (name) =>
      inTurn(async () => {
        const { settings, toast } = get();
        const { type, exch } = settings.contest;
        const problem = validateContest(type, settings.station.call, settings.station.grid, exch);
        if (problem !== null) {
          toast('warn', problem);
          return false;
        }
        const now = get().now();
        const made = newContestSession(type, settings.station.call, settings.station.grid, exch, now, name);
        const session = { ...made, id: freeId(made.id, (id) => get().contests.some((c) => c.id === id)) };
        // The running one is ended on disk before the new one exists: a crash
        // between the two never leaves two running.
        const { done, error } = await store([...get().contests.filter(unended).map((c) => ended(c, now)), session]);
        apply(done);
        if (error !== null) {
          saveFailed(error);
          return false;
        }
        toast('ok', `${session.name} started. This is a new, separate log.`);
        return true;
      }),

    endContest: () =>
      inTurn(async () => {
        const now = get().now();
        const { done, error } = await store(get().contests.filter(unended).map((c) => ended(c, now)));
        apply(done);
        if (error !== null) return saveFailed(error);
        get().toast('info', 'Contest ended. The log is kept and can be exported from the Contest window.');
      }),

    resumeContest: (id) =>
      inTurn(async () => {
        const target = get().contests.find((c) => c.id === id);
        if (!target) return;
        const now = get().now();
        const others = get().contests.filter((c) => c !== target && unended(c)).map((c) => ended(c, now));
        const { done, error } = await store(unended(target) ? others : [...others, { ...target, endedMs: null }]);
        apply(done);
        if (error !== null) saveFailed(error);
      }),

    deleteContest: (id) =>
      inTurn(async () => {
        if (!get().contests.some((c) => c.id === id)) return;
        try {
          await backend.contestSessionDelete(id);
        } catch (e) {
          get().toast('error', `Could not delete the contest log: ${errorText(e)}`);
          return;
        }
        apply([], id);
      }),

    logContestQso: (qso) =>
      inTurn(async () => {
        const { contests, activeContestId, op, settings, toast } = get();
        const session = contests.find((c) => c.id === activeContestId);
        if (!session) return false;
        const r = addContestEntry(session, {
          timeMs: qso.timeMs,
          call: qso.call,
          band: contestBandOf(op.khz),
          freqKhz: op.khz,
          mode: op.mode,
          rcvdExch: qso.rcvdExch,
          grid: qso.grid,
        });
        if (r.error !== undefined) {
          toast('warn', r.error || 'Could not log that QSO.');
          return false;
        }
        try {
          await storeContact(session, r.session);
        } catch (e) {
          toast('error', `Could not save the contest log, so ${r.entry.call} was not logged: ${errorText(e)}`);
          return false;
        }
        apply([r.session]);
        const text = (session.entries.length === 0 ? runningAdifHeader(r.session) : '') + runningAdifRecord(r.session, r.entry);
        // Sent at once, so the running file gets the records in order; the
        // stored session already holds the contact.
        backend
          .writeTextFile(contestFileNames(r.session.name).running, text, exportDir(settings), true)
          .catch((e) => get().toast('error', `Could not write the contest ADIF file: ${errorText(e)}`));
        toast('ok', `Logged ${r.entry.call}${r.entry.newMult ? ' (new multiplier)' : ''}`);
        return true;
      }),

    deleteContestQso: (n) =>
      inTurn(async () => {
        const { contests, activeContestId } = get();
        const session = contests.find((c) => c.id === activeContestId);
        if (!session) return;
        const next = removeContestEntry(session, n);
        if (next === session) return;
        const { done, error } = await store([next]);
        apply(done);
        if (error !== null) saveFailed(error);
      }),

    async exportContest(id, kind) {
      const { contests, info, settings } = get();
      const session = contests.find((c) => c.id === id);
      if (!session) return;
      const version = info?.version ?? 'dev';
      const names = contestFileNames(session.name);
      const [name, content] =
        kind === 'cabrillo'
          ? [names.cabrillo, cabrilloLog(session, version, { name: settings.station.name, qth: settings.station.qth, powerW: settings.station.power_w })]
          : kind === 'adif'
            ? [names.adif, contestAdif(session, version)]
            : [names.csv, contestCsv(session)];
      try {
        const path = await backend.writeTextFile(name, content, exportDir(settings), false);
        get().toast('ok', `Exported ${session.entries.length} QSOs to ${path}`);
      } catch (e) {
        get().toast('error', `Export failed: ${errorText(e)}`);
      }
    },
  };
  return { slice, load };
}
