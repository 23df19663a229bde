// What the open log already holds: worked calls, bands per entity and grid
// squares, merged from the core's worked summary and from logged or imported
// contacts, and the need test and badges that rest on them.
//
// The maps are plain objects (they are mirrored to pop-out windows as JSON)
// and are never changed in place: every merge builds new ones and hands all
// three back together, so a store can swap them in one step.
import { baseCall, entityByNumber, entityOf } from './entities';

/** Call (full and base) to its newest contact time, milliseconds. */
export type WorkedMap = Readonly<Record<string, number>>;
/** Entity name to the bands worked with it, in the order first seen. */
export type BandsMap = Readonly<Record<string, readonly string[]>>;
/** Four-character grid square to its newest contact time, milliseconds. */
export type GridsMap = Readonly<Record<string, number>>;

export interface WorkedMaps {
  worked: WorkedMap;
  dxccBands: BandsMap;
  workedGrids: GridsMap;
}

export const emptyWorkedMaps = (): WorkedMaps => ({ worked: {}, dxccBands: {}, workedGrids: {} });

/** One contact to merge. `country` and `dxcc` come from imported files. */
export interface WorkedRecord {
  call: string;
  band: string;
  grid?: string | null;
  timeMs?: number | null;
  country?: string | null;
  dxcc?: number | string | null;
}

/** A row of the worked summary: [call, band, four-character square, newest time]. */
export type WorkedEntry = readonly [string, string, string, number];

/** How the worked-before functions reach the maps of the page store. */
export interface WorkedAccess {
  /** The maps as they are now. */
  get(): WorkedMaps;
  /** Replaces all three maps in one step. */
  set(maps: WorkedMaps): void;
}

export type DxccScope = 'any' | 'band' | string;

const SQUARE = /^[A-R]{2}[0-9]{2}$/;

/** True for two letters A to R and two digits. */
export const isSquare = (s: string) => SQUARE.test(s);

// Mutable working copies; `Record` over `Map` so the result mirrors as JSON.
interface Draft {
  worked: Record<string, number>;
  dxccBands: Record<string, readonly string[]>;
  workedGrids: Record<string, number>;
}

const draftOf = (m: WorkedMaps): Draft => ({
  worked: { ...m.worked },
  dxccBands: { ...m.dxccBands },
  workedGrids: { ...m.workedGrids },
});

const has = Object.prototype.hasOwnProperty;

function raise(map: Record<string, number>, key: string, t: number) {
  if (!has.call(map, key) || map[key] < t) map[key] = t;
}

function noteCall(worked: Record<string, number>, call: string, t: number) {
  raise(worked, call, t);
  const base = baseCall(call);
  if (base) raise(worked, base, t);
}

/**
 * Adds a band to the entity of a contact: the entity of its DXCC number, else
 * of its call, else its country field. A DXCC number of 0 means "no entity".
 * The entity's list is replaced, not changed, so the caller's maps stay as they were.
 */
export function addEntityBand(
  bands: Record<string, readonly string[]>,
  call: string,
  band: string,
  country?: string | null,
  dxcc?: number | string | null,
): void {
  if (dxcc === 0 || dxcc === '0') return;
  const entity = entityByNumber(dxcc) ?? entityOf(call) ?? (country ?? '').trim();
  if (!entity || !band) return;
  const list = has.call(bands, entity) ? bands[entity] : undefined;
  if (!list) bands[entity] = [band];
  else if (!list.includes(band)) bands[entity] = [...list, band];
}

const timeOf = (t: number | null | undefined) => (t ? t : 1);

/** The maps with the given contacts merged in. */
export function absorbWorked(maps: WorkedMaps, records: readonly WorkedRecord[]): WorkedMaps {
  const d = draftOf(maps);
  for (const r of records) {
    addEntityBand(d.dxccBands, r.call, r.band, r.country, r.dxcc);
    const t = timeOf(r.timeMs);
    const square = (r.grid ?? '').trim().toUpperCase().slice(0, 4);
    if (isSquare(square)) raise(d.workedGrids, square, t);
    noteCall(d.worked, r.call, t);
  }
  return d;
}

/** The maps with the rows of a worked summary merged in. */
export function mergeWorkedSummary(maps: WorkedMaps, rows: readonly WorkedEntry[]): WorkedMaps {
  const d = draftOf(maps);
  for (const [call, band, square, time] of rows) {
    const t = timeOf(time);
    noteCall(d.worked, call, t);
    addEntityBand(d.dxccBands, call, band);
    if (isSquare(square)) raise(d.workedGrids, square, t);
  }
  return d;
}

/**
 * Asks for the worked summary and merges it into the maps as they are once
 * it has answered, so merges that ran meanwhile are kept. An empty summary
 * changes nothing. A failed request rejects and leaves the maps alone.
 */
export async function loadWorkedSummary(
  access: WorkedAccess,
  qsoWorkedSummary: () => Promise<readonly WorkedEntry[]>,
): Promise<void> {
  const rows = await qsoWorkedSummary();
  if (!rows || rows.length === 0) return;
  access.set(mergeWorkedSummary(access.get(), rows));
}

export interface LogWhere {
  path: string;
  shared: boolean;
  count: number;
}

export interface RefreshDeps {
  qsoWorkedSummary: () => Promise<readonly WorkedEntry[]>;
  /** `qso_list`; only `total` of its answer is read. */
  qsoList: (args: { search: string; limit: number; offset: number }) => Promise<{ total: number }>;
  getLogWhere: () => LogWhere | null;
  setLogWhere: (w: LogWhere) => void;
}

/**
 * Reloads the summary into the maps, then brings the count of the open log
 * up to date. Runs from a timer: any failure ends it quietly and leaves the
 * maps and the count as they were, to be tried again next time.
 */
export async function refreshWorked(access: WorkedAccess, deps: RefreshDeps): Promise<void> {
  try {
    await loadWorkedSummary(access, deps.qsoWorkedSummary);
    const page = await deps.qsoList({ search: '', limit: 1, offset: 0 });
    const where = deps.getLogWhere();
    if (where && typeof page?.total === 'number' && where.count !== page.total) {
      deps.setLogWhere({ ...where, count: page.total });
    }
  } catch {
    // Quiet by design: the next refresh tries again.
  }
}

const entitySets = new WeakMap<object, ReadonlySet<string>>();

/** The entities of every key of a worked map, resolved once per map object. */
export function workedEntities(worked: WorkedMap): ReadonlySet<string> {
  let set = entitySets.get(worked);
  if (!set) {
    const s = new Set<string>();
    for (const call of Object.keys(worked)) {
      const e = entityOf(call);
      if (e) s.add(e);
    }
    set = s;
    entitySets.set(worked, set);
  }
  return set;
}

/**
 * The need test. Scope "any": the entity was never worked. Any other scope
 * also counts an entity as needed on a band its list lacks; an entity known
 * only from contacts without a band is never needed per band.
 */
export function isNeeded(
  entity: string,
  band: string | null | undefined,
  scope: DxccScope,
  entities: ReadonlySet<string>,
  bands: BandsMap,
): boolean {
  const list = has.call(bands, entity) ? bands[entity] : undefined;
  const never = !entities.has(entity) && (!list || list.length === 0);
  if (scope === 'any' || never) return never;
  return !!list && list.length > 0 && !!band && !list.includes(band);
}

export interface BadgeFlags {
  newCountry: boolean;
  newBand: boolean;
  newGrid: boolean;
  workedBefore: boolean;
  newCall: boolean;
}

export interface BadgeInput {
  /** The other station's call, "" when none. */
  dx: string;
  /** `entityOf(dx)`. */
  country: string | null;
  /** The band of the operating frequency, "" when none. */
  band: string;
  /** The grid in the entry bar. */
  dxGrid: string;
}

/** Which of the entry bar's badges apply. No badge shows while the worked map is empty. */
export function badgeFlags(input: BadgeInput, maps: WorkedMaps): BadgeFlags {
  const { dx, country, band, dxGrid } = input;
  let hasAny = false;
  for (const k in maps.worked) {
    if (has.call(maps.worked, k)) {
      hasAny = true;
      break;
    }
  }
  const entities = hasAny && country ? workedEntities(maps.worked) : new Set<string>();
  const newCountry = hasAny && !!country && isNeeded(country, band, 'any', entities, maps.dxccBands);
  const newBand = hasAny && !!country && !newCountry && !!band && isNeeded(country, band, 'band', entities, maps.dxccBands);
  const square = (dxGrid ?? '').slice(0, 4);
  const newGrid = hasAny && isSquare(square) && !has.call(maps.workedGrids, square);
  const base = dx ? baseCall(dx) : '';
  const workedBefore = !!dx && (has.call(maps.worked, dx) || (!!base && has.call(maps.worked, base)));
  const newCall = !!dx && !workedBefore && !newCountry && hasAny;
  return { newCountry, newBand, newGrid, workedBefore, newCall };
}

export type BadgeTone = 'bad' | 'warn' | 'accent' | 'ok' | 'dim';

export interface Badge {
  text: string;
  tone: BadgeTone;
  tooltip?: string;
}

/** The badges to show, in the entry bar's order. */
export function badgesFor(flags: BadgeFlags, dx: string): Badge[] {
  const out: Badge[] = [];
  if (flags.newCountry) out.push({ text: 'NEW DXCC', tone: 'bad', tooltip: 'You have not worked this country on any band' });
  if (flags.newBand) out.push({ text: 'NEW BAND', tone: 'warn', tooltip: 'Worked on other bands, not this one' });
  if (flags.newGrid) out.push({ text: 'NEW GRID', tone: 'accent', tooltip: 'A grid square not in your log yet' });
  if (dx && flags.workedBefore) out.push({ text: 'WORKED BEFORE', tone: 'ok', tooltip: 'This call is already in your log' });
  if (flags.newCall) out.push({ text: 'NEW CALL', tone: 'dim' });
  return out;
}
