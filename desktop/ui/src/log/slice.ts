// The log's share of the store: the open contact log, the session log and
// the worked-before maps, and the one way a contact is logged.
import { errorText, type Backend } from '../backend/api';
import type { LogWhere, QsoDto } from '../backend/types';
import type { GetStore, SliceCreator, StoreState } from '../store/slice';
import { adifRecord, type SessionQso } from '../domain/adif';
import type { ParsedQso } from '../domain/adifRead';
import { bandOf } from '../domain/bands';
import { entityOf } from '../domain/entities';
import { rowOfDto } from './logList';
import {
  absorbWorked as mergeRecords,
  emptyWorkedMaps,
  loadWorkedSummary,
  mergeWorkedSummary,
  refreshWorked,
  type WorkedAccess,
  type WorkedMaps,
  type WorkedRecord,
} from './worked';

/** One contact to log: from the entry bar, or the log view's manual entry. */
export interface LogContact extends Omit<SessionQso, 'freqKhz' | 'band' | 'myCall' | 'myGrid'> {
  freqKhz?: number;
  band?: string;
}

/** A contact of the session log, with the store's row id once the store has answered it. */
export interface LoggedQso extends SessionQso {
  id?: number;
}

/**
 * A change of the open store made through the page: rows edited (as they are
 * now stored), rows deleted, or the whole store emptied. An empty change
 * stands for contacts added by an import or a merge.
 */
export interface ContactChange {
  edited?: QsoDto[];
  deleted?: number[];
  cleared?: boolean;
}

/**
 * The counts of the Log view's header and the file transfers that change
 * them: the own log's size, the QRZ logbook's size, the last error, and the
 * busy flag and progress that one transfer at a time holds.
 */
export interface LogCounts {
  /** Contacts in the open store; null while not known. */
  zor: number | null;
  /** Contacts in the QRZ logbook; null while not known. */
  qrz: number | null;
  err: string;
  busy: boolean;
  prog: string;
}

export interface LogSlice {
  workedGrids: Record<string, number>;
  worked: Record<string, number>;
  dxccBands: Record<string, string[]>;
  log: LoggedQso[];
  /** Raised by every change of the open store made through the page; the lists drawn from the store follow it. */
  logRev: number;
  logWhere: LogWhere | null;
  sessionStartMs: number;
  logCounts: LogCounts;

  setLogCounts(patch: Partial<LogCounts>): void;
  /** Asks the store for its size; on failure (and in the demo) the session log's size stands in. */
  loadOwnCount(): Promise<number>;
  refreshWorked(): Promise<void>;
  absorbWorked(records: readonly (WorkedRecord | ParsedQso)[]): void;
  logQso(contact: LogContact): Promise<boolean>;
  resetLog(): Promise<void>;
  /**
   * Brings everything that shows the store's contacts up to date after a
   * change: the session log, the worked-before maps (built afresh when
   * contacts were changed or removed, since a merge only adds), the counts,
   * and the lists drawn from the store.
   */
  contactsChanged(change: ContactChange): Promise<void>;
}

declare module '../store/slice' {
  interface StoreState extends LogSlice {}
}

/**
 * Loads the worked-before maps of the open log into the store: merged into
 * what the store holds, or, with `fresh`, in place of it (after contacts
 * were changed or removed, which a merge cannot undo).
 */
export async function loadWorkedMaps(b: Backend, get: GetStore, set: (p: Partial<StoreState>) => void, fresh = false): Promise<void> {
  const maps = workedAccess(get, set);
  // Built afresh, an empty summary empties the maps.
  if (fresh) return maps.set(mergeWorkedSummary(emptyWorkedMaps(), (await b.qsoWorkedSummary()) ?? []));
  await loadWorkedSummary(maps, () => b.qsoWorkedSummary());
}

/** The worked-before maps of the store. */
function workedAccess(get: GetStore, set: (p: Partial<StoreState>) => void): WorkedAccess {
  return {
    get: () => {
      const { worked, dxccBands, workedGrids } = get();
      return { worked, dxccBands, workedGrids };
    },
    // The maps are replaced, never changed in place, so they are handed over as they are.
    set: (m: WorkedMaps) =>
      set({
        worked: m.worked as Record<string, number>,
        dxccBands: m.dxccBands as Record<string, string[]>,
        workedGrids: m.workedGrids as Record<string, number>,
      }),
  };
}

/** Contacts kept in the session log. */
export const SESSION_LOG_LIMIT = 2000;
/** Two contacts with the same call, band and mode closer than this are one. */
export const DOUBLE_LOG_MS = 120_000;

export const createLogSlice: SliceCreator<LogSlice> = (set, get, { backend, deps }) => ({
  workedGrids: {},
  worked: {},
  dxccBands: {},
  log: [],
  logRev: 0,
  logWhere: null,
  sessionStartMs: Date.now(),
  logCounts: { zor: null, qrz: null, err: '', busy: false, prog: '' },

  setLogCounts(patch) {
    set({ logCounts: { ...get().logCounts, ...patch } });
  },

  async loadOwnCount() {
    let n = get().log.length;
    if (!backend.demo)
      try {
        n = (await backend.qsoList({ search: '', limit: 1, offset: 0 })).total;
      } catch {
        /* the session log's size stands in */
      }
    get().setLogCounts({ zor: n });
    const where = get().logWhere;
    if (where && where.count !== n) set({ logWhere: { ...where, count: n } });
    return n;
  },

  async refreshWorked() {
    await refreshWorked(workedAccess(get, set), {
      logStamp: () => backend.qsoLogStamp(),
      loadSummary: async () => {
        if (deps.loadWorked) await deps.loadWorked(backend, get, set);
      },
      qsoList: (a) => backend.qsoList(a),
      getLogWhere: () => get().logWhere,
      setLogWhere: (logWhere) => set({ logWhere }),
    });
  },

  absorbWorked(records) {
    const { worked, dxccBands, workedGrids } = get();
    const next = mergeRecords({ worked, dxccBands, workedGrids }, records);
    if (next.worked !== worked || next.dxccBands !== dxccBands || next.workedGrids !== workedGrids)
      set({
        worked: next.worked as Record<string, number>,
        dxccBands: next.dxccBands as Record<string, string[]>,
        workedGrids: next.workedGrids as Record<string, number>,
      });
  },

  async logQso(c) {
    const { op, settings, toast } = get();
    const khz = c.freqKhz ?? op.khz;
    const band = c.band ?? bandOf(khz / 1000);
    const mode = c.mode ?? op.mode;
    const twice = get().log.some(
      (q) => q.call === c.call && q.band === band && q.mode === mode && Math.abs(q.timeMs - c.timeMs) < DOUBLE_LOG_MS,
    );
    if (twice) {
      toast('info', `${c.call} was already logged a moment ago, so it was not logged twice.`);
      return false;
    }
    const session: LoggedQso = {
      call: c.call,
      grid: c.grid,
      rstSent: c.rstSent,
      rstRcvd: c.rstRcvd,
      timeMs: c.timeMs,
      ...(c.comment !== undefined ? { comment: c.comment } : {}),
      ...(c.name !== undefined ? { name: c.name } : {}),
      ...(c.qth !== undefined ? { qth: c.qth } : {}),
      mode,
      freqKhz: khz,
      band,
      myCall: settings.station.call.trim().toUpperCase(),
      myGrid: settings.station.grid.trim().toUpperCase(),
    };
    const dto: QsoDto = {
      id: 0,
      call: c.call,
      grid: c.grid,
      band,
      mode,
      freq_hz: Math.round(khz * 1000),
      time_ms: c.timeMs,
      rst_sent: c.rstSent,
      rst_rcvd: c.rstRcvd,
      comment: c.comment ?? '',
      my_call: session.myCall,
      my_grid: session.myGrid,
      name: c.name ?? '',
      qth: c.qth ?? '',
    };
    let id: number | null;
    try {
      id = await backend.qsoAdd(dto);
    } catch (e) {
      toast('error', `Could not write to the contact log: ${errorText(e)}`);
      return false;
    }
    if (id === null || id === undefined) {
      toast('info', `${c.call} on ${band} at that time is already in the log.`);
      return false;
    }
    session.id = id;
    const log = get().log;
    set({
      log: log.length >= SESSION_LOG_LIMIT ? [...log.slice(log.length - SESSION_LOG_LIMIT + 1), session] : [...log, session],
      logRev: get().logRev + 1,
    });
    const where = get().logWhere;
    if (where) set({ logWhere: { ...where, count: where.count + 1 } });
    get().absorbWorked([{ call: c.call, band, grid: c.grid, timeMs: c.timeMs }]);

    let backup = 'the contact log';
    try {
      backup = await backend.logQso(adifRecord(session), get().settings.reporting.adif_dir);
    } catch (e) {
      toast('warn', `Logged, but the backup ADIF file could not be written: ${errorText(e)}`);
    }
    if (!backend.demo && deps.uploadLogged) {
      try {
        deps.uploadLogged(get().settings.services, dto);
      } catch {
        /* uploads report by their own toasts */
      }
    }
    toast('ok', `Logged ${c.call} (${backup})`);
    const country = entityOf(c.call);
    void get().raiseAlert('qso_logged', country ? { call: c.call, country, band } : { call: c.call, band });
    return true;
  },

  async resetLog() {
    try {
      await backend.qsoClear();
    } catch (e) {
      get().toast('error', `Could not clear the log: ${errorText(e)}`);
      return;
    }
    void get().contactsChanged({ cleared: true });
    get().toast('ok', 'Log reset. Your backup .adi file was not touched.');
  },

  async contactsChanged(change) {
    const { edited = [], deleted = [], cleared = false } = change;
    if (cleared) {
      const where = get().logWhere;
      set({ log: [], worked: {}, dxccBands: {}, workedGrids: {}, ...(where ? { logWhere: { ...where, count: 0 } } : {}) });
      get().setLogCounts({ zor: 0 });
    } else if (edited.length > 0 || deleted.length > 0) {
      const now = new Map<number, QsoDto>();
      for (const q of edited) now.set(q.id, q);
      const gone = new Set(deleted);
      const log: LoggedQso[] = [];
      for (const q of get().log) {
        if (q.id !== undefined && gone.has(q.id)) continue;
        const e = q.id === undefined ? undefined : now.get(q.id);
        log.push(e ? rowOfDto(e) : q);
      }
      set({ log });
    }
    set({ logRev: get().logRev + 1 });
    if (cleared) return;
    await get().loadOwnCount();
    const fresh = edited.length > 0 || deleted.length > 0;
    try {
      if (deps.loadWorked) await deps.loadWorked(backend, get, set, fresh);
      // A contact logged while the summary was asked for is in the session log.
      if (fresh) get().absorbWorked(get().log);
    } catch {
      /* the maps stay as they are; the next minute tries again */
    }
  },
});
