// What the open log already holds: worked calls, bands per entity and grid
// squares, merged from the core's worked summary and from logged or imported
// contacts, and the need test and badges that rest on them.
//
// The maps read as plain objects (they are mirrored to pop-out windows as
// JSON). A merge hands all three back together, so a store can swap them in
// one step, and hands back a new object for every map it changed, so what is
// derived from a map object stays valid while that object is in use. Copying a
// map of a large log's calls for every logged contact is slow
// (bench/README.md), so a map a merge handed back is a view of a table that
// later merges fill in place: the next merge writes into that table and hands
// back a new view of it. The merges only ever add keys or raise times and
// bands, so an older view that sees the newer entries still answers every need
// test as it did, or better.
import { nextTask } from '../backend/task';
import { baseCall, entityByNumber, entityOf, entityOfBase } from '../domain/entities';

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

/**
 * One call of the worked summary: the call, then for each band and
 * four-character square worked with it the band, the square and the newest
 * time ([call, band, square, time, band, square, time, ...]).
 */
export type WorkedGroup = readonly [string, ...(string | number)[]];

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

const has = Object.prototype.hasOwnProperty;

// The entity set of each worked map object (see `workedEntities`), kept only
// while the map lives.
const entitySets = new WeakMap<object, ReadonlySet<string>>();

// A copy by key: faster than spreading for maps of many thousand keys (bench/README.md).
function copyOf<T>(o: Readonly<Record<string, T>>): Record<string, T> {
  const out: Record<string, T> = {};
  const keys = Object.keys(o);
  for (let i = 0; i < keys.length; i++) out[keys[i]] = o[keys[i]];
  return out;
}

// The table behind each view a merge handed back.
const tables = new WeakMap<object, Record<string, unknown>>();
// The number of keys of a map object, where known.
const sizes = new WeakMap<object, number>();
const passThrough: ProxyHandler<Record<string, unknown>> = {};

/** A new object reading the given table, for the store to see a change. */
function viewOf<T>(table: Record<string, T>): Record<string, T> {
  const view = new Proxy(table as Record<string, unknown>, passThrough) as Record<string, T>;
  tables.set(view, table);
  return view;
}

/** The table to write a merge into: the one behind a view, else a copy (a plain map is never changed). */
function writable<T>(o: Readonly<Record<string, T>>): Record<string, T> {
  return (tables.get(o) as Record<string, T> | undefined) ?? copyOf(o);
}

// How a view came from the one before it: the keys the merge wrote.
const steps = new WeakMap<object, { from: object; keys: readonly string[] }>();

/** The map as a plain object (a view's table), for sending to another window. */
export function plainOf<T>(o: Readonly<Record<string, T>>): Readonly<Record<string, T>> {
  return (tables.get(o) as Record<string, T> | undefined) ?? o;
}

/**
 * The entries `next` holds beyond `prev` when merges made it from `prev` in at
 * most `maxSteps` steps; null otherwise (then the whole map must be sent).
 */
export function entriesSince<T>(prev: unknown, next: Readonly<Record<string, T>>, maxSteps = 64): Record<string, T> | null {
  const table = tables.get(next) as Record<string, T> | undefined;
  if (!table || typeof prev !== 'object' || prev === null || tables.get(prev) !== table) return null;
  const out: Record<string, T> = {};
  let at: object = next;
  for (let i = 0; at !== prev; i++) {
    const step = steps.get(at);
    if (!step || i >= maxSteps) return null;
    for (const k of step.keys) out[k] = table[k];
    at = step.from;
  }
  return out;
}

/** The map with the given entries written over it (entries a merge made elsewhere). */
export function withEntries<T>(map: Readonly<Record<string, T>>, entries: Readonly<Record<string, T>>): Readonly<Record<string, T>> {
  const keys = Object.keys(entries);
  if (keys.length === 0) return map;
  const table = writable(map);
  let n = 0;
  for (const k of keys) {
    if (!has.call(table, k)) n++;
    table[k] = entries[k];
  }
  const view = viewOf(table);
  if (tables.get(map) === table) steps.set(view, { from: map, keys });
  const size = sizes.get(map);
  if (size !== undefined) sizes.set(view, size + n);
  return view;
}

/** The number of keys of a map; cheap for the maps merges hand back. */
export function keyCount(o: object): number {
  let n = sizes.get(o);
  if (n === undefined) {
    n = Object.keys(o).length;
    sizes.set(o, n);
  }
  return n;
}

// Whether a map object holds any key, known once per object: there is no
// cheap emptiness test for a plain object (a `for…in` lists every key of a
// large one first, bench/README.md), and the entry bar asks on every
// keystroke.
const filled = new WeakMap<object, boolean>();

/** True when the map holds no key; cheap after the first ask for each map object. */
export function isEmptyObject(o: object): boolean {
  let any = filled.get(o);
  if (any === undefined) {
    any = false;
    for (const k in o)
      if (has.call(o, k)) {
        any = true;
        break;
      }
    filled.set(o, any);
  }
  return !any;
}

/**
 * The maps being merged into. Each map is made writable on its first change
 * only (see `writable`), so a merge that brings nothing new hands back the very
 * same objects and what was derived from them stays valid. When the entity set of the old worked map
 * is known, the new map's set is carried forward with the entities of the
 * added keys, so logging one contact does not resolve the whole log again.
 */
class Draft {
  private worked: Record<string, number> | null = null;
  private bands: Record<string, readonly string[]> | null = null;
  private grids: Record<string, number> | null = null;
  private readonly oldEntities: ReadonlySet<string> | undefined;
  private entities: Set<string> | null = null;
  // Keys added to each map, to carry its known size forward.
  private added = [0, 0, 0];
  // Keys written to each map, so another window can be sent only these.
  private written: [string[], string[], string[]] = [[], [], []];

  constructor(private readonly src: WorkedMaps) {
    this.oldEntities = entitySets.get(src.worked) ?? (isEmptyObject(src.worked) ? new Set() : undefined);
  }

  private noteEntity(entity: string | null) {
    if (!entity || !this.oldEntities || this.oldEntities.has(entity)) return;
    (this.entities ??= new Set(this.oldEntities)).add(entity);
  }

  /**
   * Stores t for a call and for its base call when either is new or older.
   * `entity` is the call's own entity when the caller has it at hand.
   */
  noteCall(call: string, base: string, t: number, entity?: string | null) {
    const w = this.worked ?? this.src.worked;
    // Keys are calls, so no key meets an inherited property that holds a number.
    const cur = w[call];
    if (typeof cur !== 'number' || cur < t) {
      (this.worked ??= writable(this.src.worked))[call] = t;
      this.written[0].push(call);
      if (cur === undefined) {
        this.added[0]++;
        if (this.oldEntities) this.noteEntity(entity === undefined ? entityOfBase(base, call) : entity);
      }
    }
    if (base && base !== call) {
      const prev = (this.worked ?? this.src.worked)[base];
      if (typeof prev !== 'number' || prev < t) {
        (this.worked ??= writable(this.src.worked))[base] = t;
        this.written[0].push(base);
        if (prev === undefined) {
          this.added[0]++;
          if (this.oldEntities) this.noteEntity(entityOf(base));
        }
      }
    }
  }

  noteSquare(square: string, t: number) {
    const g = this.grids ?? this.src.workedGrids;
    const cur = g[square];
    if (typeof cur !== 'number' || cur < t) {
      if (cur === undefined) this.added[2]++;
      (this.grids ??= writable(this.src.workedGrids))[square] = t;
      this.written[2].push(square);
    }
  }

  noteBand(entity: string, band: string) {
    const bands = this.bands ?? this.src.dxccBands;
    const list = has.call(bands, entity) ? bands[entity] : undefined;
    if (list && list.includes(band)) return;
    if (!list) this.added[1]++;
    (this.bands ??= writable(this.src.dxccBands))[entity] = list ? [...list, band] : [band];
    this.written[1].push(entity);
  }

  result(): WorkedMaps {
    if (!this.worked && !this.bands && !this.grids) return this.src;
    const { src, added, written } = this;
    const next = <T>(table: Record<string, T> | null, old: Readonly<Record<string, T>>, i: number) => {
      if (!table) return old;
      const n = added[i];
      const view = viewOf(table);
      // A long list (a whole summary merged) is not worth keeping: the whole map goes.
      if (tables.get(old) === table && written[i].length <= 256) steps.set(view, { from: old, keys: written[i] });
      const size = sizes.get(old);
      if (size !== undefined) sizes.set(view, size + n);
      return view;
    };
    const out: WorkedMaps = {
      worked: next(this.worked, src.worked, 0),
      dxccBands: next(this.bands, src.dxccBands, 1),
      workedGrids: next(this.grids, src.workedGrids, 2),
    };
    if (this.worked && this.oldEntities) entitySets.set(out.worked, this.entities ?? this.oldEntities);
    if (this.worked) filled.set(out.worked, true);
    return out;
  }
}

/**
 * The entity a contact counts for: the entity of its DXCC number, else of its
 * call, else its country field; none for a DXCC number of 0.
 */
function contactEntity(call: string, base: string, country?: string | null, dxcc?: number | string | null): string | null {
  if (dxcc === 0 || dxcc === '0') return null;
  return entityByNumber(dxcc) ?? entityOfBase(base, call) ?? ((country ?? '').trim() || null);
}

const timeOf = (t: number | null | undefined) => (t ? t : 1);

/** The maps with the given contacts merged in; the same maps when nothing is new. */
export function absorbWorked(maps: WorkedMaps, records: readonly WorkedRecord[]): WorkedMaps {
  const d = new Draft(maps);
  for (const r of records) {
    const call = r.call ?? '';
    const base = baseCall(call);
    const entity = contactEntity(call, base, r.country, r.dxcc);
    if (entity && r.band) d.noteBand(entity, r.band);
    const t = timeOf(r.timeMs);
    const square = (r.grid ?? '').trim().toUpperCase().slice(0, 4);
    if (isSquare(square)) d.noteSquare(square, t);
    // A record without a call names no station; it must not make the log look non-empty.
    if (call) d.noteCall(call, base, t);
  }
  return d.result();
}

/** The maps with a worked summary merged in; the same maps when nothing is new. */
export function mergeWorkedSummary(maps: WorkedMaps, groups: readonly WorkedGroup[]): WorkedMaps {
  const d = new Draft(maps);
  for (let i = 0; i < groups.length; i++) {
    const g = groups[i];
    const call = g[0];
    // Each call comes once: it is resolved once for all its entries.
    const base = baseCall(call);
    const entity = entityOfBase(base, call);
    for (let j = 1; j + 2 < g.length; j += 3) {
      const band = g[j] as string;
      const square = g[j + 1] as string;
      const t = timeOf(g[j + 2] as number);
      d.noteCall(call, base, t, entity);
      if (band && entity) d.noteBand(entity, band);
      if (isSquare(square)) d.noteSquare(square, t);
    }
  }
  return d.result();
}

/**
 * Asks for the worked summary and merges it into the maps as they are once
 * it has answered, so merges that ran meanwhile are kept. An empty summary
 * changes nothing. A failed request rejects and leaves the maps alone.
 */
export async function loadWorkedSummary(
  access: WorkedAccess,
  qsoWorkedSummary: () => Promise<readonly WorkedGroup[]>,
): Promise<void> {
  const groups = await qsoWorkedSummary();
  if (!groups || groups.length === 0) return;
  // A large log's summary is merged a slice at a time, each in a task of its
  // own, so the page keeps drawing; the maps are read again for each slice.
  for (let i = 0; i < groups.length; i += MERGE_SLICE) {
    if (i > 0) await nextTask();
    access.set(mergeWorkedSummary(access.get(), groups.length <= MERGE_SLICE ? groups : groups.slice(i, i + MERGE_SLICE)));
  }
}

/** Records or summary groups merged into the maps in one task. */
export const MERGE_SLICE = 5000;

export interface LogWhere {
  path: string;
  shared: boolean;
  count: number;
}

export interface RefreshDeps {
  /** The open log's change stamp (`qso_log_stamp`): the same only while nothing was written to it. */
  logStamp: () => Promise<string>;
  /** Merges the worked summary of the open log into the maps (see `loadWorkedSummary`). */
  loadSummary: () => Promise<void>;
  /** `qso_list`; only `total` of its answer is read. */
  qsoList: (args: { search: string; limit: number; offset: number }) => Promise<{ total: number }>;
  getLogWhere: () => LogWhere | null;
  setLogWhere: (w: LogWhere) => void;
}

// Per worked map object: the change stamp of the log whose summary it holds,
// read before that summary and the log's count were. Maps that replace these
// (emptied, or built afresh) have none, so they are loaded again.
const loadedAt = new WeakMap<object, string>();

/**
 * Reloads the summary into the maps, then brings the count of the open log
 * up to date; both are skipped while the log's change stamp is the one the
 * maps were loaded at. Runs from a timer: any failure ends it quietly and
 * leaves the maps and the count as they were, to be tried again next time.
 */
export async function refreshWorked(access: WorkedAccess, deps: RefreshDeps): Promise<void> {
  try {
    // Asked first: a write after it shows as a new stamp next time. A stamp
    // that cannot be read skips nothing.
    const stamp = await deps.logStamp().catch(() => null);
    if (stamp !== null && loadedAt.get(access.get().worked) === stamp) return;
    await deps.loadSummary();
    const loaded = access.get().worked;
    const total = (await deps.qsoList({ search: '', limit: 1, offset: 0 }))?.total;
    if (typeof total !== 'number') return;
    const where = deps.getLogWhere();
    if (where && where.count !== total) deps.setLogWhere({ ...where, count: total });
    if (stamp !== null) loadedAt.set(loaded, stamp);
  } catch {
    // Quiet by design: the next refresh tries again.
  }
}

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
  const hasAny = !isEmptyObject(maps.worked);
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
