// The contest engine: the contests this program knows, the exchange each
// sends and receives, the check of the settings before a start, and a
// session's contacts with their duplicate check, multiplier, points and
// score. Every function is pure: it takes a session and gives a new one.
// A contest log lives apart from the contact store and never touches it.
import type { ContestExchange } from '../settings/defaults';
import { gridDistanceKm } from '../log/grid';

export type ContestTypeId = 'na_vhf' | 'eu_vhf' | 'field_day' | 'rtty_ru' | 'ww_digi';

export interface ContestType {
  id: ContestTypeId;
  label: string;
  /** The name in the Cabrillo CONTEST line and the ADIF CONTEST_ID. */
  cabrillo: string;
  blurb: string;
}

/** The supported contests, in the order the contest dialog offers them. */
export const contestTypes: readonly ContestType[] = [
  { id: 'na_vhf', label: 'NA VHF Contest', cabrillo: 'ARRL-VHF', blurb: 'Standard messages with a 4-character grid.' },
  {
    id: 'eu_vhf',
    label: 'EU VHF Contest',
    cabrillo: 'IARU-R1-VHF',
    blurb: 'Report + serial number + 6-character locator, with hashed callsigns.',
  },
  {
    id: 'field_day',
    label: 'ARRL Field Day',
    cabrillo: 'ARRL-FIELD-DAY',
    blurb: 'Transmitter count and class, then your ARRL/RAC section.',
  },
  {
    id: 'rtty_ru',
    label: 'ARRL RTTY Roundup',
    cabrillo: 'ARRL-RTTY',
    blurb: 'Report plus state/province, or a serial number if you are outside US/Canada.',
  },
  { id: 'ww_digi', label: 'WW Digi Contest', cabrillo: 'WW-DIGI', blurb: 'Standard messages with a 4-character grid.' },
];

/** ARRL/RAC sections, in the order the dialog offers them. */
export const arrlSections: readonly string[] = (
  'AB AK AL AR AZ BC CO CT DE EB EMA ENY EPA EWA GA GH IA ID IL IN KS KY LA LAX NS MB MDC ME MI MN MO MS MT NC ND NE ' +
  'NFL NH NL NLI NM NNJ NNY TER NTX NV OH OK ONE ONN ONS OR ORG PAC PR QC RI SB SC SCV SD SDG SF SFL SJV SK SNJ STX ' +
  'SV TN UT VA VI VT WCF WI WMA WNY WPA WTX WV WWA WY DX PE NB'
).split(' ');

/** RTTY Roundup states and provinces; all are accepted, the first 64 are offered. */
export const rttyRoundupStates: readonly string[] = (
  'AL AK AZ AR CA CO CT DE FL GA HI ID IL IN IA KS KY LA ME MD MA MI MN MS MO MT NE NV NH NJ NM NY NC ND OH OK OR PA ' +
  'RI SC SD TN TX UT VT VA WA WV WI WY NB NS QC ON MB SK AB BC NWT NF LB NU YT PEI DC DR FR GD GR OV ZH ZL'
).split(' ');

/** How many of `rttyRoundupStates` the dialog offers: the states and Canada up to PEI. */
export const RTTY_RU_OFFERED = 64;

export interface ContestEntry {
  /** 1-based number within the session; renumbered after a removal. */
  n: number;
  timeMs: number;
  call: string;
  /** Band of the operating frequency; empty outside the band table. */
  band: string;
  freqKhz: number;
  mode: string;
  sentExch: string;
  rcvdExch: string;
  grid: string;
  mult: string | null;
  points: number;
  /** First contact with this multiplier on this band. */
  newMult: boolean;
}

export interface ContestSession {
  /** The type id and `startedMs` joined by a hyphen. */
  id: string;
  contest: string;
  name: string;
  startedMs: number;
  /** Null while the session runs (or was resumed). */
  endedMs: number | null;
  myCall: string;
  myGrid: string;
  exch: ContestExchange;
  nextSerial: number;
  entries: ContestEntry[];
}

/** One contact as the contest actions hand it to the engine. */
export interface ContestContact {
  timeMs: number;
  call: string;
  band: string;
  freqKhz: number;
  mode: string;
  rcvdExch: string;
  /** The other station's grid, when known apart from the exchange. */
  grid?: string;
}

export type AddResult =
  | { session: ContestSession; entry: ContestEntry; error?: undefined }
  | { session: ContestSession; entry?: undefined; error: string };

export interface BandScore {
  band: string;
  qsos: number;
  mults: number;
}

export interface ContestScore {
  qsos: number;
  points: number;
  mults: number;
  total: number;
  byBand: BandScore[];
}

export function contestTypeOf(id: string | null | undefined): ContestType | null {
  return contestTypes.find((t) => t.id === id) ?? null;
}

const FOUR_GRID = /^[A-R]{2}[0-9]{2}/i;
const SIX_GRID = /^[A-R]{2}[0-9]{2}[A-X]{2}$/i;
const FD_CLASS = /^([1-9]|[12][0-9]|3[0-2])[A-F]$/i;
const ALL_DIGITS = /^[0-9]+$/;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** The received or sent exchange cut into words at runs of white space. */
export function exchangeWords(exchange: string): string[] {
  const t = exchange.trim().toUpperCase();
  return t === '' ? [] : t.split(/\s+/);
}

/** YYYY-MM-DD of a moment, UTC. */
export function utcDate(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getUTCFullYear()).padStart(4, '0')}-${String(d.getUTCMonth() + 1).padStart(2, '0')}-${String(d.getUTCDate()).padStart(2, '0')}`;
}

/** The locator an EU VHF station sends: `grid6`, or the station grid when that is empty. */
function sentLocator(exch: ContestExchange, myGrid: string): string {
  const g6 = text(exch.grid6).trim();
  return (g6 === '' ? myGrid.trim() : g6).toUpperCase();
}

function serialDigits(exch: ContestExchange): number {
  return exch.serial_digits === 3 ? 3 : 4;
}

/** The first problem that keeps this contest from starting, or null. */
export function validateContest(type: string, call: string, grid: string, exch: ContestExchange): string | null {
  const t = contestTypeOf(type);
  if (!t) return 'Choose a contest.';
  if (call.trim() === '') return 'Set your callsign in Settings > Station first.';
  if ((t.id === 'na_vhf' || t.id === 'ww_digi' || t.id === 'eu_vhf') && !FOUR_GRID.test(grid.trim()))
    return 'Set your grid in Settings > Station first.';
  if (t.id === 'eu_vhf' && !SIX_GRID.test(sentLocator(exch, grid)))
    return 'EU VHF needs a 6-character locator (for example IO85TK).';
  if (t.id === 'field_day') {
    if (!FD_CLASS.test(text(exch.fd_class).trim()))
      return 'Field Day class must be a transmitter count 1-32 and a letter A-F, for example 3A.';
    if (!arrlSections.includes(text(exch.fd_section).trim().toUpperCase())) return 'Choose your ARRL/RAC section.';
  }
  if (t.id === 'rtty_ru') {
    const st = text(exch.ru_state).trim().toUpperCase();
    if (st !== '' && !rttyRoundupStates.includes(st))
      return 'State/province not recognised. Leave it empty to send a serial number.';
  }
  return null;
}

export function newContestSession(
  type: string,
  call: string,
  grid: string,
  exch: ContestExchange,
  startedMs: number,
  name?: string | null,
): ContestSession {
  const given = (name ?? '').trim();
  const label = contestTypeOf(type)?.label ?? type;
  return {
    id: `${type}-${startedMs}`,
    contest: type,
    name: given !== '' ? given : `${label} ${utcDate(startedMs)}`,
    startedMs,
    endedMs: null,
    myCall: call.trim().toUpperCase(),
    myGrid: grid.trim().toUpperCase(),
    exch: structuredClone(exch),
    nextSerial: 1,
    entries: [],
  };
}

/** The exchange this station sends with serial number `serial`. */
export function sentExchange(session: ContestSession, serial: number): string {
  const { exch, myGrid } = session;
  switch (session.contest) {
    case 'na_vhf':
    case 'ww_digi':
      return myGrid.slice(0, 4).toUpperCase();
    case 'eu_vhf':
      return `59${String(serial).padStart(serialDigits(exch), '0')} ${sentLocator(exch, myGrid).slice(0, 6)}`;
    case 'field_day':
      return `${text(exch.fd_class).toUpperCase()} ${text(exch.fd_section).toUpperCase()}`;
    case 'rtty_ru': {
      const st = text(exch.ru_state).trim().toUpperCase();
      return `599 ${st !== '' ? st : String(serial).padStart(4, '0')}`;
    }
    default:
      return '';
  }
}

/** The grid word of a received exchange, or empty. */
export function exchangeGrid(type: string, rcvd: string): string {
  const w = exchangeWords(rcvd);
  if (type === 'eu_vhf') return w[1] ?? '';
  if (type === 'na_vhf' || type === 'ww_digi') return w[0] ?? '';
  return '';
}

/** The multiplier a contact carries, or null. */
export function contestMult(type: string, rcvd: string, grid: string): string | null {
  const w = exchangeWords(rcvd);
  const square = (fallback: string | undefined) => {
    const g = (grid !== '' ? grid : (fallback ?? '')).slice(0, 4).toUpperCase();
    return g === '' ? null : g;
  };
  switch (type) {
    case 'na_vhf':
    case 'ww_digi':
      return square(w[0]);
    case 'eu_vhf':
      return square(w[1]);
    case 'field_day':
      return w[1] ?? null;
    case 'rtty_ru':
      return w[1] !== undefined && !ALL_DIGITS.test(w[1]) ? w[1] : null;
    default:
      return null;
  }
}

/** Points of one contact. */
export function contestPoints(type: string, myGrid: string, theirGrid: string): number {
  if (type === 'field_day') return 2;
  if (type === 'eu_vhf' && myGrid !== '' && theirGrid !== '') {
    const km = gridDistanceKm(myGrid, theirGrid);
    if (km !== null && km > 0) return km;
  }
  return 1;
}

export function isContestDupe(session: ContestSession, call: string, band: string): boolean {
  const c = call.trim().toUpperCase();
  for (const e of session.entries) if (e.band === band && e.call.toUpperCase() === c) return true;
  return false;
}

/** Adds a contact, or answers why not; the session given is never changed. */
export function addContestEntry(session: ContestSession, contact: ContestContact): AddResult {
  const call = contact.call.trim().toUpperCase();
  if (call === '') return { session, error: 'Enter a callsign.' };
  const rcvd = contact.rcvdExch.trim().toUpperCase();
  if (rcvd === '') return { session, error: 'Enter the exchange you received.' };
  if (isContestDupe(session, call, contact.band)) return { session, error: `${call} is already in the log on ${contact.band}.` };

  const type = session.contest;
  const grid = (contact.grid !== undefined && contact.grid !== '' ? contact.grid : exchangeGrid(type, rcvd)).toUpperCase();
  const mult = contestMult(type, rcvd, grid);
  // EU VHF distances are measured from the locator this station sends.
  const own = type === 'eu_vhf' ? sentLocator(session.exch, session.myGrid) : session.myGrid;
  const newMult = mult !== null && !session.entries.some((e) => e.band === contact.band && e.mult === mult);
  const entry: ContestEntry = {
    n: session.entries.length + 1,
    timeMs: contact.timeMs,
    call,
    band: contact.band,
    freqKhz: contact.freqKhz,
    mode: contact.mode,
    sentExch: sentExchange(session, session.nextSerial),
    rcvdExch: rcvd,
    grid,
    mult,
    points: contestPoints(type, own, grid),
    newMult,
  };
  const sendsSerial = type === 'eu_vhf' || (type === 'rtty_ru' && text(session.exch.ru_state).trim() === '');
  return {
    session: { ...session, entries: [...session.entries, entry], nextSerial: session.nextSerial + (sendsSerial ? 1 : 0) },
    entry,
  };
}

/** Drops entry `n`; the rest are numbered again. Serial numbers are never given back. */
export function removeContestEntry(session: ContestSession, n: number): ContestSession {
  const kept = session.entries.filter((e) => e.n !== n);
  if (kept.length === session.entries.length) return session;
  return { ...session, entries: markNewMults(kept.map((e, i) => (e.n === i + 1 ? e : { ...e, n: i + 1 }))) };
}

/** The entries with `newMult` worked out again, in order. */
export function markNewMults(entries: readonly ContestEntry[]): ContestEntry[] {
  const seen = new Set<string>();
  return entries.map((e) => {
    let isNew = false;
    if (e.mult !== null) {
      const key = `${e.band}\u0000${e.mult}`;
      isNew = !seen.has(key);
      seen.add(key);
    }
    return e.newMult === isNew ? e : { ...e, newMult: isNew };
  });
}

export function contestScore(session: ContestSession): ContestScore {
  const bands = new Map<string, { qsos: number; mults: Set<string> }>();
  let points = 0;
  for (const e of session.entries) {
    let b = bands.get(e.band);
    if (!b) bands.set(e.band, (b = { qsos: 0, mults: new Set() }));
    b.qsos += 1;
    if (e.mult !== null) b.mults.add(e.mult);
    points += e.points;
  }
  const byBand: BandScore[] = [];
  let mults = 0;
  for (const [band, b] of bands) {
    byBand.push({ band, qsos: b.qsos, mults: b.mults.size });
    mults += b.mults.size;
  }
  const total = session.contest === 'field_day' ? points : points * Math.max(1, mults);
  return { qsos: session.entries.length, points, mults, total, byBand };
}
