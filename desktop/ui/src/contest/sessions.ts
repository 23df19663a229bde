// Contest sessions in the page store: starting, ending, resuming and
// deleting a contest log, logging into the running one, exporting, and
// keeping the list in page storage across restarts. The contacts never reach
// the contact store; each one is appended to the session's running ADIF file.
import { errorText, type Backend } from '../backend/api';
import type { AppInfo } from '../backend/types';
import type { SettingsDocument } from '../settings/defaults';
import { readStored, writeStored } from '../store/storage';
import {
  addContestEntry,
  contestBandOf,
  newContestSession,
  removeContestEntry,
  validateContest,
  type ContestSession,
} from './engine';
import { cabrilloLog, contestAdif, contestCsv, contestFileNames, runningAdifHeader, runningAdifRecord } from './exports';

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

export interface ContestActions {
  openContest(open: boolean): void;
  /** Writes pending changes to page storage at once. */
  flushContests(): void;
  startContest(name?: string): boolean;
  endContest(): void;
  resumeContest(id: string): void;
  deleteContest(id: string): void;
  logContestQso(qso: ContestQso): boolean;
  deleteContestQso(n: number): void;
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

const isSession = (v: unknown): v is ContestSession =>
  typeof v === 'object' &&
  v !== null &&
  typeof (v as ContestSession).id === 'string' &&
  typeof (v as ContestSession).contest === 'string' &&
  Array.isArray((v as ContestSession).entries);

/** The sessions kept in page storage; anything unreadable gives none. */
export function loadContests(): ContestSession[] {
  const list = readStored<unknown>(CONTESTS_KEY, []);
  return Array.isArray(list) ? list.filter(isSession) : [];
}

export function loadActiveContest(): string | null {
  const id = readStored<unknown>(ACTIVE_CONTEST_KEY, null);
  return typeof id === 'string' ? id : null;
}

/** Writes the list and the running id to page storage; a failure is ignored. */
export function saveContests(contests: readonly ContestSession[], activeId: string | null): void {
  writeStored(CONTESTS_KEY, contests);
  writeStored(ACTIVE_CONTEST_KEY, activeId);
}

/** How long changes gather before they are written to page storage. */
export const CONTEST_SAVE_MS = 400;

/**
 * Writes the newest list shortly after a change, once for a burst of
 * changes. Turning a long contest log into text and handing it to page
 * storage takes a tenth of a second and more at 10,000 contacts, so it runs
 * after the change is shown, not inside the action. The web engine itself
 * keeps page storage in memory for seconds before it reaches the disk, so
 * the wait costs no safety; `flush` writes at once (page hidden, quitting).
 */
export function contestSaver(write = saveContests) {
  let pending: { contests: readonly ContestSession[]; activeId: string | null } | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const p = pending;
    pending = null;
    if (p) write(p.contests, p.activeId);
  };
  const save = (contests: readonly ContestSession[], activeId: string | null) => {
    pending = { contests, activeId };
    if (timer === null) timer = setTimeout(flush, CONTEST_SAVE_MS);
  };
  return { save, flush };
}

/** The running session: the active one while it has not ended. */
export function runningContest(contests: readonly ContestSession[], activeId: string | null): ContestSession | null {
  if (activeId === null) return null;
  const s = contests.find((c) => c.id === activeId);
  return s && (s.endedMs === null || s.endedMs === undefined) ? s : null;
}

/** The folder of the contest files; empty means the default folder of the file writer. */
const exportDir = (settings: SettingsDocument) => settings.contest.export_dir;

/**
 * The contest fields and actions, for the page store. `set` merges fields
 * into the state; `get` reads the whole state.
 */
export function createContestSlice<S extends ContestHost & ContestSlice>(
  backend: Pick<Backend, 'writeTextFile'>,
  set: (patch: Partial<ContestFields>) => void,
  get: () => S,
): ContestSlice {
  const saver = contestSaver();
  if (typeof window !== 'undefined') window.addEventListener('pagehide', saver.flush);
  const commit = (contests: ContestSession[], activeContestId: string | null) => {
    saver.save(contests, activeContestId);
    set({ contests, activeContestId });
  };
  const ended = (s: ContestSession, at: number): ContestSession => ({ ...s, endedMs: at });

  return {
    contests: loadContests(),
    activeContestId: loadActiveContest(),
    contestOpen: false,

    openContest: (open) => set({ contestOpen: open }),
    flushContests: saver.flush,

    startContest(name) {
      const { settings, toast } = get();
      const { type, exch } = settings.contest;
      const problem = validateContest(type, settings.station.call, settings.station.grid, exch);
      if (problem !== null) {
        toast('warn', problem);
        return false;
      }
      const now = get().now();
      const session = newContestSession(type, settings.station.call, settings.station.grid, exch, now, name);
      const running = runningContest(get().contests, get().activeContestId);
      const list = get().contests.map((c) => (c === running ? ended(c, now) : c));
      commit([...list, session], session.id);
      toast('ok', `${session.name} started. This is a new, separate log.`);
      return true;
    },

    endContest() {
      const { contests, activeContestId } = get();
      const now = get().now();
      commit(
        contests.map((c) => (c.id === activeContestId ? ended(c, now) : c)),
        null,
      );
      get().toast('info', 'Contest ended. The log is kept and can be exported from the Contest window.');
    },

    resumeContest(id) {
      const { contests, activeContestId } = get();
      if (!contests.some((c) => c.id === id)) return;
      const running = runningContest(contests, activeContestId);
      const now = get().now();
      commit(
        contests.map((c) => (c.id === id ? { ...c, endedMs: null } : c === running ? ended(c, now) : c)),
        id,
      );
    },

    deleteContest(id) {
      const { contests, activeContestId } = get();
      commit(
        contests.filter((c) => c.id !== id),
        activeContestId === id ? null : activeContestId,
      );
    },

    logContestQso(qso) {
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
      commit(
        contests.map((c) => (c === session ? r.session : c)),
        activeContestId,
      );
      const text = (session.entries.length === 0 ? runningAdifHeader(r.session) : '') + runningAdifRecord(r.session, r.entry);
      backend
        .writeTextFile(contestFileNames(r.session.name).running, text, exportDir(settings), true)
        .catch((e) => get().toast('error', `Could not write the contest ADIF file: ${errorText(e)}`));
      toast('ok', `Logged ${r.entry.call}${r.entry.newMult ? ' (new multiplier)' : ''}`);
      return true;
    },

    deleteContestQso(n) {
      const { contests, activeContestId } = get();
      const session = contests.find((c) => c.id === activeContestId);
      if (!session) return;
      commit(
        contests.map((c) => (c === session ? removeContestEntry(session, n) : c)),
        activeContestId,
      );
    },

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
}
