// The Log view's list without React: rows in the one form both scopes are
// drawn in, the session scope's filter, the order on the page, the pager, the
// QSL mark, the session strip and the texts of the edit form.
import type { QsoDto } from '../backend/types';
import type { SessionQso } from '../domain/adif';
import { entityOf } from '../domain/entities';
import { gridDistanceKm } from '../domain/grid';
import { isShownTime, utcDate, utcDateTime } from '../domain/time';

export const PAGE_ROWS = 200;
/** The All list is asked for this long after its last cause. */
export const LIST_WAIT_MS = 150;

export type SortKey = 'time' | 'call' | 'band' | 'mode' | 'grid' | 'dist';
export interface Sort {
  key: SortKey;
  desc: boolean;
}
export const START_SORT: Sort = { key: 'time', desc: true };

/** A row as drawn: a session record, or a stored row with its id. */
export interface LogRow extends SessionQso {
  /** The store's row id; absent for session records, which cannot be edited. */
  id?: number;
}

export function rowOfDto(q: QsoDto): LogRow {
  const row: LogRow = {
    id: q.id,
    call: q.call,
    grid: q.grid,
    rstSent: q.rst_sent,
    rstRcvd: q.rst_rcvd,
    freqKhz: q.freq_hz / 1000,
    band: q.band,
    timeMs: q.time_ms,
    myCall: q.my_call,
    myGrid: q.my_grid,
  };
  if (q.comment) row.comment = q.comment;
  if (q.mode) row.mode = q.mode;
  if (q.name) row.name = q.name;
  if (q.qth) row.qth = q.qth;
  return row;
}

/** The session scope: records logged since `sinceMs` that match the search, newest first. */
export function sessionRows(log: readonly SessionQso[], sinceMs: number, search: string): LogRow[] {
  const s = search.trim().toUpperCase();
  const out: LogRow[] = [];
  for (let i = log.length - 1; i >= 0; i--) {
    const q = log[i];
    if (q.timeMs < sinceMs) continue;
    if (s !== '' && !matchesSession(q, s)) continue;
    out.push(q);
  }
  return out;
}

function matchesSession(q: SessionQso, s: string): boolean {
  if (q.call.includes(s)) return true;
  if (q.band.toUpperCase() === s) return true;
  if (q.grid.toUpperCase().startsWith(s)) return true;
  const country = entityOf(q.call);
  return country !== null && country.toUpperCase().includes(s);
}

/** The station grid as the distances use it: trimmed and upper-cased. */
export const stationGrid = (grid: string) => grid.trim().toUpperCase();

/** Whole kilometres from the station grid, or null without either grid or with an invalid one. */
export function rowDistance(row: { grid: string }, myGrid: string): number | null {
  if (myGrid === '' || !row.grid) return null;
  return gridDistanceKm(myGrid, row.grid);
}

const cmpText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The rows in the order of the sort; equal keys keep the order they came in. */
export function sortRows(rows: readonly LogRow[], sort: Sort, myGrid: string): LogRow[] {
  const sign = sort.desc ? -1 : 1;
  let cmp: (a: LogRow, b: LogRow) => number;
  switch (sort.key) {
    case 'time':
      cmp = (a, b) => a.timeMs - b.timeMs;
      break;
    case 'call':
      cmp = (a, b) => cmpText(a.call, b.call);
      break;
    case 'band':
      cmp = (a, b) => cmpText(a.band, b.band);
      break;
    case 'mode':
      cmp = (a, b) => cmpText(a.mode ?? 'SSB', b.mode ?? 'SSB');
      break;
    case 'grid':
      cmp = (a, b) => cmpText(a.grid, b.grid);
      break;
    case 'dist': {
      const d = new Map<LogRow, number>();
      for (const r of rows) d.set(r, rowDistance(r, myGrid) ?? -1);
      cmp = (a, b) => d.get(a)! - d.get(b)!;
      break;
    }
  }
  return rows.slice().sort((a, b) => sign * cmp(a, b));
}

/** Clicking a header: the same key turns the direction, another key starts in its own direction. */
export function nextSort(sort: Sort, key: SortKey): Sort {
  if (sort.key === key) return { key, desc: !sort.desc };
  return { key, desc: key === 'time' || key === 'dist' };
}

/** The store's sort for a page: the distance is not the store's to know, so time. */
export const storeSort = (key: SortKey) => (key === 'dist' ? 'time' : key);

export interface Pager {
  text: string;
  newer: boolean;
  older: boolean;
}

/** The pager of the All scope, or null while everything fits on one page. */
export function pagerOf(page: number, total: number): Pager | null {
  if (total <= PAGE_ROWS) return null;
  const first = page * PAGE_ROWS + 1;
  const last = Math.min(total, (page + 1) * PAGE_ROWS);
  return { text: `${first}–${last} of ${total}`, newer: page > 0, older: (page + 1) * PAGE_ROWS < total };
}

export interface QslMark {
  mark: string;
  title: string;
}

/** "✓" when the call is confirmed on this band, "·" when on other bands only. */
export function qslMark(confirmed: Readonly<Record<string, readonly string[]>>, call: string, band: string): QslMark | null {
  const bands = confirmed[call];
  if (!bands || bands.length === 0) return null;
  const b = band.toLowerCase();
  if (bands.includes(b)) return { mark: '✓', title: `Confirmed on ${b}` };
  return { mark: '·', title: `Confirmed on ${bands.join(', ')} (not this band)` };
}

const HOUR_MS = 3_600_000;

export interface SessionStrip {
  qsos: number;
  lastHour: number;
  today: number;
  best: { call: string; km: number } | null;
}

/** The figures of the session strip over the records logged since `sinceMs`. */
export function sessionStrip(log: readonly SessionQso[], sinceMs: number, myGrid: string, now: number): SessionStrip {
  const midnight = Math.floor(now / 86_400_000) * 86_400_000;
  let qsos = 0;
  let lastHour = 0;
  let today = 0;
  let best: { call: string; km: number } | null = null;
  for (const q of log) {
    if (q.timeMs < sinceMs) continue;
    qsos++;
    if (now - q.timeMs <= HOUR_MS) lastHour++;
    if (q.timeMs >= midnight) today++;
    const km = rowDistance(q, myGrid);
    if (km !== null && (best === null || km > best.km)) best = { call: q.call, km };
  }
  return { qsos, lastHour, today, best };
}

/** The edit form's time text: YYYY-MM-DD HH:MM in UTC, empty for a time that cannot be shown. */
export const editTimeText = utcDateTime;

const ISO_MINUTE = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}):00Z$/;
const DAY_MS = 86_400_000;

/**
 * The instant of the edit form's time text, or null when it is not one. The
 * text must be a date and a time of day: the engine's date reader alone takes
 * words such as "soon" for some instant, and rolls a day its month lacks
 * (30 February) into the next month, so the instant must give the same text back.
 * "24:00" is the end of its day, the next midnight, as the engine reads it;
 * its day must still be one its month has. Any other hour past 23 is refused.
 */
export function readEditTime(text: string): number | null {
  const iso = `${text.trim().replace(' ', 'T')}:00Z`;
  const m = ISO_MINUTE.exec(iso);
  if (!m) return null;
  const endOfDay = m[2] === '24:00';
  const start = endOfDay ? `${m[1]}T00:00:00Z` : iso;
  const t = Date.parse(start);
  if (!Number.isFinite(t) || new Date(t).toISOString().slice(0, 16) !== start.slice(0, 16)) return null;
  if (!endOfDay) return t;
  // 9999-12-31 24:00 would be a time the views cannot show.
  return isShownTime(t + DAY_MS) ? t + DAY_MS : null;
}

/** The edit form's kHz text: empty for no frequency. */
export const khzText = (hz: number) => (hz === 0 ? '' : String(hz / 1000));

/** Hertz of a kHz text, or `old` when the text is not a number. */
export function readKhz(text: string, old: number): number {
  const t = text.trim();
  const v = t === '' ? NaN : Number(t);
  return Number.isFinite(v) ? Math.round(v * 1000) : old;
}

/** The file name of an export made on that day. */
export const exportName = (now: number) => `zor-ze-riruru-${utcDate(now)}.adi`;

/** A picked file the store merges itself (another store) rather than reads as text. */
export const isStoreFile = (path: string) => /\.(sqlite3|db)$/i.test(path);
