// The contest engine: the contests this program knows, the exchange each
// sends and receives, the check of the settings before a start, and a
// session's contacts with their duplicate check, multiplier, points and
// score. Every function is pure: it takes a session and gives a new one.
// A contest log lives apart from the contact store and never touches it.
import type { ContestExchange } from '../settings';
import { bandOf } from '../domain/bands';
import { gridDistanceKm } from '../domain/grid';
import { utcDate } from '../domain/time';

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

/**
 * A band a contest can be worked on above the HF bands: its edges in
 * megahertz (both inside), its ADIF name, its Cabrillo frequency designator
 * and its Cabrillo CATEGORY-BAND value.
 */
export interface ContestBand {
  readonly lo: number;
  readonly hi: number;
  readonly band: string;
  readonly cabrillo: string;
  readonly category: string;
}

/**
 * The bands from 6 m up. The logging band table stops at 6 m; VHF and UHF
 * contests need the rest for their dupes, multipliers and by-band counts.
 */
const contestVhfBands: readonly ContestBand[] = [
  { lo: 50, hi: 54, band: '6m', cabrillo: '50', category: '6M' },
  { lo: 70, hi: 71, band: '4m', cabrillo: '70', category: '4M' },
  { lo: 144, hi: 148, band: '2m', cabrillo: '144', category: '2M' },
  { lo: 222, hi: 225, band: '1.25m', cabrillo: '222', category: '222' },
  { lo: 420, hi: 450, band: '70cm', cabrillo: '432', category: '432' },
  { lo: 902, hi: 928, band: '33cm', cabrillo: '902', category: '902' },
  { lo: 1240, hi: 1300, band: '23cm', cabrillo: '1.2G', category: '1.2G' },
  { lo: 2300, hi: 2450, band: '13cm', cabrillo: '2.3G', category: '2.3G' },
  { lo: 3300, hi: 3500, band: '9cm', cabrillo: '3.4G', category: '3.4G' },
  { lo: 5650, hi: 5925, band: '6cm', cabrillo: '5.7G', category: '5.7G' },
  { lo: 10000, hi: 10500, band: '3cm', cabrillo: '10G', category: '10G' },
  { lo: 24000, hi: 24250, band: '1.25cm', cabrillo: '24G', category: '24G' },
];

/** The VHF/UHF band of a frequency in kilohertz, or null below 6 m or outside every band. */
export function contestVhfBandOf(khz: number): ContestBand | null {
  const mhz = Number(khz) / 1000;
  return contestVhfBands.find((b) => b.lo <= mhz && mhz <= b.hi) ?? null;
}

/** The band a contest contact on this frequency (kHz) is logged on; empty outside every band. */
export function contestBandOf(khz: number): string {
  const mhz = Number(khz) / 1000;
  if (!Number.isFinite(mhz)) return '';
  return bandOf(mhz) || (contestVhfBandOf(khz)?.band ?? '');
}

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
/** One word of a received exchange (or the grid given with it): letters, digits and "/". */
const EXCHANGE_WORD = /^[A-Z0-9/]{1,20}$/;
/** Letters and digits, in pieces joined by single slashes. */
const CALL_SHAPE = /^[A-Z0-9]+(\/[A-Z0-9]+)*$/;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** The received or sent exchange cut into words at runs of white space. */
export function exchangeWords(exchange: string): string[] {
  const t = exchange.trim().toUpperCase();
  return t === '' ? [] : t.split(/\s+/);
}

/** True for a callsign's shape: letters, digits and "/", with at least one letter and one digit. */
export function isCallsign(call: string): boolean {
  const c = call.trim().toUpperCase();
  return c.length <= 20 && CALL_SHAPE.test(c) && /[A-Z]/.test(c) && /[0-9]/.test(c);
}

const CALL_REFUSED = 'A callsign must be letters and digits (and /), for example W1AW or KP4/W1AW.';

/** How many words the exchange of a contest has: a grid alone, or two (report/class, then serial/locator/section). */
export function exchangeWordCount(type: string): number {
  return type === 'na_vhf' || type === 'ww_digi' ? 1 : 2;
}

/** A received exchange of the contest, as its input's placeholder and the refusal show it. */
export function exchangeExample(type: string): string {
  switch (type) {
    case 'field_day':
      return '2B EMA';
    case 'rtty_ru':
      return '579 MA';
    case 'eu_vhf':
      return '590012 JO55AA';
    default:
      return 'FN42';
  }
}

function exchangeRefusal(type: string): string {
  const form =
    exchangeWordCount(type) === 1
      ? 'one word of letters, digits and / (at most 20 characters)'
      : 'at most two words of letters, digits and / (20 characters each)';
  return `The exchange is ${form}, for example ${exchangeExample(type)}.`;
}

/**
 * Null when a received exchange can be logged, else the refusal. A half-copied
 * exchange passes: from one word up to the contest's number of words, the
 * missing ones left empty. Every word is letters, digits and "/", so no blank
 * inside a field, comma, quote, control character or markup reaches the files.
 */
export function checkExchange(type: string, rcvd: string): string | null {
  const w = exchangeWords(rcvd);
  const ok = w.length >= 1 && w.length <= exchangeWordCount(type) && w.every((x) => EXCHANGE_WORD.test(x));
  return ok ? null : exchangeRefusal(type);
}

/** The grid a contact's points are measured from: EU VHF distances start at the locator this station sends. */
export function pointsGrid(type: string, exch: ContestExchange, myGrid: string): string {
  return type === 'eu_vhf' ? sentLocator(exch, myGrid) : myGrid;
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
  if (!isCallsign(call)) return 'Your callsign in Settings > Station must be letters and digits (and /).';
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
      // A state or province; a serial number carries none.
      return w[1] === undefined || ALL_DIGITS.test(w[1]) ? null : w[1];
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

/** The key under which a multiplier is counted: every contest counts it once per band. */
const multKey = (band: string, mult: string) => `${band}\u0000${mult}`;

export function isContestDupe(session: ContestSession, call: string, band: string): boolean {
  const c = call.trim().toUpperCase();
  for (const e of session.entries) if (e.band === band && e.call.toUpperCase() === c) return true;
  return false;
}

/** Adds a contact, or answers why not; the session given is never changed. */
export function addContestEntry(session: ContestSession, contact: ContestContact): AddResult {
  const call = contact.call.trim().toUpperCase();
  if (call === '') return { session, error: 'Enter a callsign.' };
  if (!isCallsign(call)) return { session, error: CALL_REFUSED };
  const rcvd = contact.rcvdExch.trim().toUpperCase();
  if (rcvd === '') return { session, error: 'Enter the exchange you received.' };
  const type = session.contest;
  const given = (contact.grid ?? '').trim().toUpperCase();
  const form = checkExchange(type, rcvd) ?? (given !== '' && !EXCHANGE_WORD.test(given) ? exchangeRefusal(type) : null);
  if (form !== null) return { session, error: form };
  if (isContestDupe(session, call, contact.band)) return { session, error: `${call} is already in the log on ${contact.band}.` };

  const grid = given !== '' ? given : exchangeGrid(type, rcvd);
  const mult = contestMult(type, rcvd, grid);
  const own = pointsGrid(type, session.exch, session.myGrid);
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

/**
 * The entries with `newMult` worked out again, in order: an entry is new when
 * its pair of band and multiplier was not met before.
 */
export function markNewMults(entries: readonly ContestEntry[]): ContestEntry[] {
  const seen = new Set<string>();
  return entries.map((e) => {
    let isNew = false;
    if (e.mult !== null) {
      const key = multKey(e.band, e.mult);
      isNew = !seen.has(key);
      seen.add(key);
    }
    return e.newMult === isNew ? e : { ...e, newMult: isNew };
  });
}

/**
 * The score. Multipliers are counted per band, so one worked on two bands
 * counts twice; Field Day shows its multipliers but does not apply them.
 */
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
