// ADIF on the page: the one-record writer used for the backup file and the
// session export, and the reader used for imported files and the QRZ
// logbook download.
//
// The reader is one left-to-right tokenizer. It honours each field's declared
// length, so a "<" or even "<EOR>" inside a value (a comment, which the
// store's own export writes unchanged) is never taken for a tag, and it
// recognises EOH and EOR only where a tag may stand. Writers in the wild count
// lengths in UTF-16 units, in characters or in UTF-8 bytes, or simply wrong.
// The reader reads each length in all three units; a reading counts only when
// the text after it, past blanks and control characters, goes on with a
// well-formed tag or ends. Where several differing readings count, the unit
// the file needed before decides (a file is written in one unit), else UTF-16
// units. Where none counts, the value is the declared number of characters
// when that ends before the next well-formed tag, and the text up to that tag
// lies between fields and is skipped; only a length that would run into or
// past the next well-formed tag is cut at that tag.
import { adifModePair, modeFromAdif } from './adifModes';
import { bandOf } from './bands';

/** One contact as the page logged it in this run. */
export interface SessionQso {
  call: string;
  grid: string;
  rstSent: string;
  rstRcvd: string;
  /** Start of the contact, milliseconds since 1970-01-01 UTC. */
  timeMs: number;
  comment?: string;
  name?: string;
  qth?: string;
  mode?: string;
  /** Kilohertz, may carry decimals. */
  freqKhz: number;
  /** Such as "20m"; empty outside the band table. */
  band: string;
  myCall: string;
  myGrid: string;
}

/** One contact read from ADIF text. */
export interface ParsedQso {
  call: string;
  band: string;
  mode: string;
  timeMs: number;
  grid: string;
  freqHz: number;
  rstSent: string;
  rstRcvd: string;
  comment: string;
  name: string;
  qth: string;
  country?: string;
  dxcc?: number;
}

const pad = (n: number, w = 2) => String(n).padStart(w, '0');

/** A field's value as a writer is handed it; null, undefined and '' are left out. */
export type AdifValue = string | number | null | undefined;
/** One field of a record or header: its name as the file writes it, and its value. */
export type AdifFieldPair = readonly [name: string, value: AdifValue];

/**
 * `<NAME:length>value` and then `after` (a blank unless given), with the
 * length in UTF-16 units; nothing for an empty value.
 */
export function adifField(name: string, value: AdifValue, after = ' '): string {
  if (value === null || value === undefined) return '';
  const text = String(value);
  if (text === '') return '';
  return `<${name}:${text.length}>${text}${after}`;
}

/**
 * One record, the one record writer of the page: each field with a value, in
 * the order given, followed by a blank, then `<EOR>`. No line break inside
 * and none at its end; each file adds its own.
 */
export function adifRecordOf(fields: readonly AdifFieldPair[]): string {
  let out = '';
  for (const [name, value] of fields) out += adifField(name, value);
  return out + '<EOR>';
}

/**
 * A file's header, the one header writer of the page: the free text, the
 * line end, each field with a value followed by `separator`, then `end`
 * (the end-of-header tag and what follows it).
 */
export function adifHeader(
  text: string,
  fields: readonly AdifFieldPair[],
  layout: { lineEnd: string; separator: string; end: string },
): string {
  let out = text + layout.lineEnd;
  for (const [name, value] of fields) out += adifField(name, value, layout.separator);
  return out + layout.end;
}

/** MODE, and SUBMODE for a mode that ADIF files as a submode (FT4 as MFSK and FT4). */
export function adifModeFields(mode: string): AdifFieldPair[] {
  const pair = adifModePair(mode);
  return [
    ['MODE', pair.mode],
    ['SUBMODE', pair.submode],
  ];
}

/** QSO_DATE and TIME_ON of a moment, UTC: YYYYMMDD and HHMMSS. */
export function adifDateTime(ms: number): { date: string; time: string } {
  const d = new Date(ms);
  return {
    date: `${pad(d.getUTCFullYear(), 4)}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}`,
    time: `${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}${pad(d.getUTCSeconds())}`,
  };
}

/** The fields a contact's record starts with: call, date and time, band, frequency (MHz, six decimals) and mode. */
export function adifContactFields(q: { call: string; timeMs: number; band: string; freqKhz: number }, mode: string): AdifFieldPair[] {
  const { date, time } = adifDateTime(q.timeMs);
  return [
    ['CALL', q.call],
    ['QSO_DATE', date],
    ['TIME_ON', time],
    ['BAND', q.band],
    ['FREQ', ((Number(q.freqKhz) || 0) / 1000).toFixed(6)],
    ...adifModeFields(mode),
  ];
}

/** One contact as one ADIF record: no line break inside and none at its end. */
export function adifRecord(q: SessionQso): string {
  return adifRecordOf([
    ...adifContactFields(q, q.mode ? q.mode : 'SSB'),
    ['RST_SENT', q.rstSent],
    ['RST_RCVD', q.rstRcvd],
    ['GRIDSQUARE', q.grid],
    ['STATION_CALLSIGN', q.myCall],
    ['MY_GRIDSQUARE', q.myGrid],
    ['NAME', q.name],
    ['QTH', q.qth],
    ['COMMENT', q.comment],
  ]);
}

export const SESSION_HEADER = adifHeader(
  'ZOR ZE Riruru log',
  [
    ['adif_ver', '3.1.0'],
    ['programid', 'ZOR ZE Riruru'],
  ],
  { lineEnd: '\n', separator: '\n', end: '<eoh>\n' },
);

/** The ADIF file of the session log, oldest contact first. */
export function sessionAdif(log: readonly SessionQso[]): string {
  let out = SESSION_HEADER;
  for (const q of log) out += adifRecord(q) + '\n';
  return out;
}

// ---------------------------------------------------------------- reader
//
// The reader allocates nothing per tag: the tag scanner leaves what it found
// in the variables below, and field names are matched by their characters.

// The tag found by the last successful `tagAt`: its name span, its declared
// length (-1 for EOR and EOH, which have none) and the index after its ">".
let tagNameStart = 0;
let tagNameEnd = 0;
let tagLen = 0;
let tagEnd = 0;

const isNameChar = (c: number) =>
  (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
/** Blanks and control characters, which may stand between fields. */
const isFiller = (c: number) => c <= 32 || (c >= 0x7f && c <= 0x9f);

// Larger lengths are all "longer than any text".
const HUGE_LEN = 2 ** 40;

/**
 * True when a well-formed tag starts at `i` (text[i] is "<"): `<name:len>`,
 * `<name:len:type>`, or the bare `<eor>` / `<eoh>`. Sets the tag variables.
 */
function tagAt(text: string, i: number): boolean {
  const n = text.length;
  let j = i + 1;
  while (j < n && isNameChar(text.charCodeAt(j))) j++;
  if (j === i + 1 || j >= n) return false;
  const c = text.charCodeAt(j);
  if (c === 62 /* > */) {
    if (j - i !== 4) return false;
    const a = text.charCodeAt(i + 1) | 0x20;
    const b = text.charCodeAt(i + 2) | 0x20;
    const d = text.charCodeAt(i + 3) | 0x20;
    // e, o, then r or h
    if (a !== 101 || b !== 111 || (d !== 114 && d !== 104)) return false;
    tagNameStart = i + 1;
    tagNameEnd = j;
    tagLen = -1;
    tagEnd = j + 1;
    return true;
  }
  if (c !== 58 /* : */) return false;
  const nameEnd = j;
  const d0 = ++j;
  let len = 0;
  for (let d = text.charCodeAt(j); j < n && d >= 48 && d <= 57; d = text.charCodeAt(++j)) {
    if (len < HUGE_LEN) len = len * 10 + (d - 48);
  }
  if (j === d0 || j >= n) return false;
  if (text.charCodeAt(j) === 58) {
    // A data type indicator: anything up to ">", but never across another "<".
    j++;
    while (j < n && text.charCodeAt(j) !== 62 && text.charCodeAt(j) !== 60) j++;
  }
  if (j >= n || text.charCodeAt(j) !== 62) return false;
  tagNameStart = i + 1;
  tagNameEnd = nameEnd;
  tagLen = len;
  tagEnd = j + 1;
  return true;
}

/** The index of the next well-formed tag at or after `from`, or the end of the text. */
function nextTagOrEnd(text: string, from: number): number {
  for (let i = text.indexOf('<', from); i !== -1; i = text.indexOf('<', i + 1)) if (tagAt(text, i)) return i;
  return text.length;
}

/**
 * The end of a value starting at `s` when no reading of its length counts:
 * `pointsEnd` (where the declared number of characters ends, -1 past the end
 * of the text) unless that runs into or past the next well-formed tag.
 */
function endWithoutReading(text: string, s: number, pointsEnd: number): number {
  const next = nextTagOrEnd(text, s);
  return pointsEnd >= 0 && pointsEnd <= next ? pointsEnd : next;
}

/** After a value ending at `e`: past blanks and control characters, a well-formed tag or the end. */
function goesOn(text: string, e: number): boolean {
  const n = text.length;
  while (e < n && isFiller(text.charCodeAt(e))) e++;
  return e >= n || (text.charCodeAt(e) === 60 && tagAt(text, e));
}

// Length units, as bits: UTF-16 code units, characters (code points), UTF-8 bytes.
const UNITS16 = 1;
const POINTS = 2;
const BYTES = 4;
const ALL_UNITS = UNITS16 | POINTS | BYTES;

/** What one reading of a file has learnt: the units its lengths may be counted in. */
interface Reading {
  units: number;
}

/**
 * The end index of a value of declared length `len` starting at `s` (see the
 * rule at the top of this module). `file` keeps the units that the file's
 * earlier values needed.
 */
function valueEnd(text: string, s: number, len: number, file: Reading): number {
  const n = text.length;
  if (len > n - s) {
    // Only the byte count can exceed the units left, by at most three per unit.
    if (len > 3 * (n - s)) return nextTagOrEnd(text, s);
  } else {
    // The common case: an ASCII value, the same in every unit.
    let i = s;
    const stop = s + len;
    while (i < stop && text.charCodeAt(i) < 0x80) i++;
    if (i === stop) return goesOn(text, stop) ? stop : endWithoutReading(text, s, stop);
  }
  // Walk the characters once, noting where each count reaches `len`; a count
  // that passes `len` inside a character has no reading.
  let atUnits = -1;
  let atPoints = -1;
  let atBytes = -1;
  let units = 0;
  let points = 0;
  let bytes = 0;
  let i = s;
  while (i < n && atPoints < 0) {
    let cp = text.charCodeAt(i);
    let w = 1;
    if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < n) {
      const lo = text.charCodeAt(i + 1);
      if (lo >= 0xdc00 && lo <= 0xdfff) {
        cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
        w = 2;
      }
    }
    i += w;
    units += w;
    points += 1;
    bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (atUnits < 0 && units >= len) atUnits = units === len ? i : -2;
    if (atBytes < 0 && bytes >= len) atBytes = bytes === len ? i : -2;
    if (points === len) atPoints = i;
  }
  let counting = 0;
  if (atUnits >= 0 && goesOn(text, atUnits)) counting |= UNITS16;
  if (atPoints >= 0 && goesOn(text, atPoints)) counting |= POINTS;
  if (atBytes >= 0 && goesOn(text, atBytes)) counting |= BYTES;
  if (counting === 0) return endWithoutReading(text, s, atPoints);
  const differ =
    (counting & UNITS16 && counting & POINTS && atUnits !== atPoints) ||
    (counting & UNITS16 && counting & BYTES && atUnits !== atBytes) ||
    (counting & POINTS && counting & BYTES && atPoints !== atBytes);
  // Several differing readings: the unit the file needed before, else UTF-16.
  const from = differ && (counting & file.units) !== 0 ? counting & file.units : counting;
  const pick = from & UNITS16 ? UNITS16 : from & POINTS ? POINTS : BYTES;
  // A reading that does not count tells which units the file uses.
  if (counting !== ALL_UNITS) file.units = (file.units & counting) !== 0 ? file.units & counting : counting;
  return pick === UNITS16 ? atUnits : pick === POINTS ? atPoints : atBytes;
}

/**
 * Reads the text left to right and hands every field of every record to
 * `field` (name span, value span) and the end of every record to `record`;
 * `header` is called at the first EOH, whose preceding fields were the header.
 */
function scanAdif(
  text: string,
  field: (nameStart: number, nameEnd: number, valueStart: number, valueEnd: number) => void,
  record: () => void,
  header: () => void,
): void {
  const file: Reading = { units: ALL_UNITS };
  let seenHeaderEnd = false;
  let i = 0;
  const n = text.length;
  while (i < n) {
    const lt = text.indexOf('<', i);
    if (lt === -1) break;
    if (!tagAt(text, lt)) {
      i = lt + 1;
      continue;
    }
    if (tagLen < 0) {
      // EOR or EOH: the third letter tells them apart.
      if ((text.charCodeAt(tagNameStart + 2) | 0x20) === 114) record();
      else if (!seenHeaderEnd) {
        seenHeaderEnd = true;
        header();
      }
      i = tagEnd;
      continue;
    }
    const nameStart = tagNameStart;
    const nameEnd = tagNameEnd;
    const s = tagEnd;
    const e = tagLen <= 0 ? s : valueEnd(text, s, tagLen, file);
    field(nameStart, nameEnd, s, e);
    i = e;
  }
}

// The fields `parseAdif` reads, by slot.
const FIELDS = ['call', 'band', 'mode', 'qso_date', 'time_on', 'gridsquare', 'freq', 'rst_sent', 'rst_rcvd', 'comment', 'name', 'qth', 'country', 'dxcc', 'submode'] as const;
const [F_CALL, F_BAND, F_MODE, F_DATE, F_TIME, F_GRID, F_FREQ, F_SENT, F_RCVD, F_COMMENT, F_NAME, F_QTH, F_COUNTRY, F_DXCC, F_SUBMODE] =
  FIELDS.map((_, i) => i);

// A field name's characters folded to lower case and hashed; the slot is
// confirmed character by character.
function nameHash(s: string, from: number, to: number): number {
  let h = to - from;
  for (let i = from; i < to; i++) h = (Math.imul(h, 31) + (s.charCodeAt(i) | 0x20)) | 0;
  return h;
}
const SLOT_BY_HASH = new Map<number, number>(FIELDS.map((f, i) => [nameHash(f, 0, f.length), i]));

function slotOf(text: string, from: number, to: number): number {
  const slot = SLOT_BY_HASH.get(nameHash(text, from, to));
  if (slot === undefined) return -1;
  const name = FIELDS[slot];
  if (name.length !== to - from) return -1;
  for (let i = 0; i < name.length; i++) if ((text.charCodeAt(from + i) | 0x20) !== (name.charCodeAt(i) | 0x20)) return -1;
  return slot;
}

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

function isEightDigits(s: string): boolean {
  if (s.length !== 8) return false;
  for (let i = 0; i < 8; i++) {
    const c = s.charCodeAt(i);
    if (c < 48 || c > 57) return false;
  }
  return true;
}

function timeOf(date: string, timeOn: string | undefined): number {
  if (!isEightDigits(date)) return 0;
  const t = (timeOn ?? '000000').padEnd(6, '0');
  const year = Number(date.slice(0, 4));
  const month = Number(date.slice(4, 6)) - 1;
  const day = Number(date.slice(6, 8));
  const h = Number(t.slice(0, 2));
  const m = Number(t.slice(2, 4));
  const s = Number(t.slice(4, 6));
  if (year >= 100) return Date.UTC(year, month, day, h, m, s, 0);
  // Date.UTC would read years below 100 as 1900 and later; setUTCFullYear keeps them.
  const d = new Date(0);
  d.setUTCFullYear(year, month, day);
  d.setUTCHours(h, m, s, 0);
  return d.getTime();
}

const trimmed = (v: string | undefined) => (v === undefined ? '' : v.trim());

/** The contacts of an ADIF text, in file order; records without a call are dropped. Never fails. */
export function parseAdif(text: string): ParsedQso[] {
  const src = String(text ?? '');
  const out: ParsedQso[] = [];
  let f: (string | undefined)[] = new Array(FIELDS.length);
  let any = false;
  const finish = () => {
    const call = trimmed(f[F_CALL]).toUpperCase();
    if (call !== '') out.push(contactOf(call, f));
    f = new Array(FIELDS.length);
    any = false;
  };
  scanAdif(
    src,
    (ns, ne, vs, ve) => {
      any = true;
      const slot = slotOf(src, ns, ne);
      if (slot >= 0) f[slot] = src.slice(vs, ve);
    },
    finish,
    () => {
      out.length = 0;
      f = new Array(FIELDS.length);
      any = false;
    },
  );
  if (any) finish();
  return out;
}

function contactOf(call: string, f: readonly (string | undefined)[]): ParsedQso {
  const freqText = trimmed(f[F_FREQ]);
  const mhz = DECIMAL.test(freqText) ? Number(freqText) : NaN;
  const freqHz = Number.isFinite(mhz) ? Math.round(mhz * 1_000_000) : 0;
  let band = (f[F_BAND] ?? '').toLowerCase();
  if (band === '') band = Number.isFinite(mhz) ? bandOf(mhz) : '';
  const q: ParsedQso = {
    call,
    band,
    mode: modeFromAdif((f[F_MODE] ?? '').toUpperCase(), (f[F_SUBMODE] ?? '').toUpperCase()),
    timeMs: timeOf(f[F_DATE] ?? '', f[F_TIME]),
    grid: trimmed(f[F_GRID]).toUpperCase(),
    freqHz,
    rstSent: trimmed(f[F_SENT]),
    rstRcvd: trimmed(f[F_RCVD]),
    comment: trimmed(f[F_COMMENT]),
    name: trimmed(f[F_NAME]),
    qth: trimmed(f[F_QTH]),
  };
  const country = trimmed(f[F_COUNTRY]);
  if (country !== '') q.country = country;
  const dxcc = trimmed(f[F_DXCC]);
  if (/^\d+$/.test(dxcc)) q.dxcc = Number(dxcc);
  return q;
}
