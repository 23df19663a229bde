// Contest sessions as they come back from disk or from the page storage of an
// earlier version: checked field by field, each missing or wrongly typed field,
// and each number outside what a session can hold, given its default, so that
// no stored session can stop the page or write nonsense into its files.
import { isInstant, utcDate } from '../domain/time';
import type { ContestExchange } from '../settings';
import { contestBandOf, contestMult, contestPoints, contestTypeOf, markNewMults, pointsGrid, type ContestEntry, type ContestSession } from './engine';

/** A session read back, and whether any field had to be given its default. */
export interface ReadSession {
  session: ContestSession;
  repaired: boolean;
}

const SESSION_ID = /^[A-Za-z0-9_-]{1,100}$/;

/** Whether `id` can name a session's file (the core keeps the same rule). */
export const isSessionId = (id: unknown): id is string => typeof id === 'string' && SESSION_ID.test(id);

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isString = (v: unknown): v is string => typeof v === 'string';
const isBool = (v: unknown): v is boolean => typeof v === 'boolean';
const isTextOrNull = (v: unknown): v is string | null => v === null || typeof v === 'string';

const FIRST_MS = Date.UTC(1900, 0, 1);
const END_MS = Date.UTC(10000, 0, 1);
/** A time a contest can have been held at: within the years 1900-9999. */
const isContestTime = (v: unknown): v is number => isInstant(v) && v >= FIRST_MS && v < END_MS;
const isTimeOrNull = (v: unknown): v is number | null => v === null || isContestTime(v);

/** A whole number from `min` to `max`. */
const isWhole = (min: number, max: number) => (v: unknown): v is number => Number.isInteger(v) && (v as number) >= min && (v as number) <= max;
// A contact's points: EU VHF scores the distance, at most about 20,000 km on Earth.
const isPoints = isWhole(0, 100_000);
// Serial numbers and their width: a million contacts is beyond any contest log.
const isCount = isWhole(1, 1_000_000);
// Frequencies in kHz: the highest amateur bands lie near 250 GHz, far below 1 THz.
const isKhz = (v: unknown): v is number => isNumber(v) && v >= 0 && v < 1e9;

/** When a session that must not run ended: at its last contact, or at its start. */
export const endOf = (s: Pick<ContestSession, 'entries' | 'startedMs'>): number => s.entries.at(-1)?.timeMs ?? s.startedMs;

/** Reads fields of `from`, noting when one had to be given its default. */
function fieldReader(from: Record<string, unknown>) {
  let repaired = false;
  const field = <T>(key: string, ok: (v: unknown) => v is T, fallback: () => T): T => {
    const v = from[key];
    if (ok(v)) return v;
    repaired = true;
    return fallback();
  };
  return { field, repaired: () => repaired };
}

const EXCHANGE_TEXT = ['fd_class', 'fd_section', 'ru_state', 'grid6'] as const;

function readExchange(v: unknown): { exch: ContestExchange; repaired: boolean } {
  if (!isRecord(v)) return { exch: {}, repaired: true };
  const exch: ContestExchange = { ...v };
  let repaired = false;
  for (const k of EXCHANGE_TEXT)
    if (exch[k] !== undefined && !isString(exch[k])) {
      delete exch[k];
      repaired = true;
    }
  if (exch.serial_digits !== undefined && !isCount(exch.serial_digits)) {
    delete exch.serial_digits;
    repaired = true;
  }
  return { exch, repaired };
}

/**
 * One stored session, or null when it is not an object at all. `id` is the
 * name it is stored under and wins over the one inside.
 */
export function readSession(v: unknown, id: string): ReadSession | null {
  if (!isRecord(v)) return null;
  const s = fieldReader(v);
  const contest = s.field('contest', isString, () => '');
  const rawEntries = s.field('entries', Array.isArray, () => [] as unknown[]);
  const firstTime = rawEntries.find((e): e is Record<string, unknown> => isRecord(e) && isContestTime(e.timeMs))?.timeMs as number | undefined;
  const startedMs = s.field('startedMs', isContestTime, () => firstTime ?? 0);
  const myCall = s.field('myCall', isString, () => '');
  const myGrid = s.field('myGrid', isString, () => '');
  const ex = readExchange(v.exch);

  let entriesRepaired = rawEntries.length !== rawEntries.filter(isRecord).length;
  // Earlier versions gave contacts above 6 m no band: their band follows
  // from the frequency, so dupes and multipliers count them on it.
  let bandsFound = false;
  // Earlier versions gave a Roundup contact that sent a serial number its DX
  // entity as multiplier: a serial number carries none.
  let multsDropped = false;
  const entries: ContestEntry[] = rawEntries.filter(isRecord).map((raw, i) => {
    const e = fieldReader(raw);
    const grid = e.field('grid', isString, () => '');
    const entry: ContestEntry = {
      n: e.field('n', (x): x is number => x === i + 1, () => i + 1),
      timeMs: e.field('timeMs', isContestTime, () => startedMs),
      call: e.field('call', isString, () => ''),
      band: e.field('band', isString, () => ''),
      freqKhz: e.field('freqKhz', isKhz, () => 0),
      mode: e.field('mode', isString, () => ''),
      sentExch: e.field('sentExch', isString, () => ''),
      rcvdExch: e.field('rcvdExch', isString, () => ''),
      grid,
      mult: e.field('mult', isTextOrNull, () => null),
      points: e.field('points', isPoints, () => contestPoints(contest, pointsGrid(contest, ex.exch, myGrid), grid)),
      newMult: e.field('newMult', isBool, () => false),
    };
    if (e.repaired()) entriesRepaired = true;
    if (entry.band === '' && entry.freqKhz > 0) {
      entry.band = contestBandOf(entry.freqKhz);
      if (entry.band !== '') bandsFound = true;
    }
    if (contest === 'rtty_ru' && entry.mult !== null && contestMult(contest, entry.rcvdExch, entry.grid) === null) {
      entry.mult = null;
      multsDropped = true;
    }
    return entry;
  });

  const session: ContestSession = {
    id,
    contest,
    name: s.field('name', isString, () => `${contestTypeOf(contest)?.label ?? 'Contest'} ${utcDate(startedMs)}`),
    startedMs,
    // A missing end leaves the session running; a present one that is no time
    // ended it, and it must not come back as the running one.
    endedMs: s.field('endedMs', isTimeOrNull, () => (v.endedMs === undefined ? null : endOf({ entries, startedMs }))),
    myCall,
    myGrid,
    exch: ex.exch,
    nextSerial: s.field('nextSerial', isCount, () => entries.length + 1),
    // Whether a contact opened a multiplier follows from the ones before it.
    entries: entriesRepaired || bandsFound || multsDropped ? markNewMults(entries) : entries,
  };
  return { session, repaired: s.repaired() || ex.repaired || entriesRepaired || v.id !== id };
}
