// The log's share of the store: the open contact log, the session log and
// the worked-before maps, and the one way a contact is logged.
import { errorText } from '../backend/api';
import type { LogWhere, QsoDto } from '../backend/types';
import { raiseLoggedAlert, type LoggedValues } from '../alerts/loggedAlert';
import type { SliceCreator } from '../store/slice';
import { adifRecord, type ParsedQso, type SessionQso } from './adif';
import { bandOf } from './bands';
import { entityOf } from './entities';
import { absorbWorked as mergeRecords, type WorkedRecord } from './worked';

/** One contact to log: from the entry bar, or the log view's manual entry. */
export interface LogContact extends Omit<SessionQso, 'freqKhz' | 'band' | 'myCall' | 'myGrid'> {
  freqKhz?: number;
  band?: string;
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
  log: SessionQso[];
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
}

/** Contacts kept in the session log. */
export const SESSION_LOG_LIMIT = 2000;
/** Two contacts with the same call, band and mode closer than this are one. */
export const DOUBLE_LOG_MS = 120_000;

export const createLogSlice: SliceCreator<LogSlice> = (set, get, { backend, deps, notify }) => ({
  workedGrids: {},
  worked: {},
  dxccBands: {},
  log: [],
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
    try {
      if (deps.loadWorked) await deps.loadWorked(backend, get, set);
      const page = await backend.qsoList({ search: '', limit: 1, offset: 0 });
      const where = get().logWhere;
      if (where && where.count !== page.total) set({ logWhere: { ...where, count: page.total } });
    } catch {
      /* the maps stay as they are; the next minute tries again */
    }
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
    const session: SessionQso = {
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
    const log = get().log;
    set({ log: log.length >= SESSION_LOG_LIMIT ? [...log.slice(log.length - SESSION_LOG_LIMIT + 1), session] : [...log, session] });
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
    const values: LoggedValues = country ? { call: c.call, country, band } : { call: c.call, band };
    const alert = deps.dispatchLoggedAlert ?? ((s, v) => raiseLoggedAlert({ backend, notify }, s, v));
    void Promise.resolve()
      .then(() => alert(get().settings, values))
      .catch(() => {});
    return true;
  },

  async resetLog() {
    try {
      await backend.qsoClear();
    } catch (e) {
      get().toast('error', `Could not clear the log: ${errorText(e)}`);
      return;
    }
    const where = get().logWhere;
    set({ log: [], worked: {}, dxccBands: {}, workedGrids: {}, ...(where ? { logWhere: { ...where, count: 0 } } : {}) });
    get().toast('ok', 'Log reset. Your backup .adi file was not touched.');
  },
});
