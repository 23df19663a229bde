// ADIF on the page: the one-record writer used for the backup file and the
// session export, and the reader used for imported files and the QRZ
// logbook download.
//
// The reader is one left-to-right tokenizer. It honours each field's declared
// length, so a "<" or even "<EOR>" inside a value (a comment, which the
// store's own export writes unchanged) is never taken for a tag, and it
// recognises EOH and EOR only where a tag may stand. Writers in the wild count
// lengths in UTF-16 units, in characters or in UTF-8 bytes, or simply wrong;
// the reader tries all three counts and keeps the shortest one after which the
// text goes on as ADIF, falling back to the next well-formed tag.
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

/** `<NAME:length>value ` with the length in UTF-16 units; nothing for an empty value. */
export function adifField(name: string, value: string | number | null | undefined): string {
  if (value === null || value === undefined) return '';
  const text = String(value);
  if (text === '') return '';
  return `<${name}:${text.length}>${text} `;
}

/** QSO_DATE and TIME_ON of a moment, UTC: YYYYMMDD and HHMMSS. */
export function adifDateTime(ms: number): { date: string; time: string } {
  const d = new Date(ms);
  return {
    date: `${pad(d.getUTCFullYear(), 4)}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}`,
    time: `${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}${pad(d.getUTCSeconds())}`,
  };
}

/** One contact as one ADIF record: no line break inside and none at its end. */
export function adifRecord(q: SessionQso): string {
  const { date, time } = adifDateTime(q.timeMs);
  return (
    adifField('CALL', q.call) +
    adifField('QSO_DATE', date) +
    adifField('TIME_ON', time) +
    adifField('BAND', q.band) +
    adifField('FREQ', ((Number(q.freqKhz) || 0) / 1000).toFixed(6)) +
    adifField('MODE', q.mode ? q.mode : 'SSB') +
    adifField('RST_SENT', q.rstSent) +
    adifField('RST_RCVD', q.rstRcvd) +
    adifField('GRIDSQUARE', q.grid) +
    adifField('STATION_CALLSIGN', q.myCall) +
    adifField('MY_GRIDSQUARE', q.myGrid) +
    adifField('NAME', q.name) +
    adifField('QTH', q.qth) +
    adifField('COMMENT', q.comment) +
    '<EOR>'
  );
}

export const SESSION_HEADER = 'ZOR ZE Riruru log\n<adif_ver:5>3.1.0\n<programid:13>ZOR ZE Riruru\n<eoh>\n';

/** The ADIF file of the session log, oldest contact first. */
export function sessionAdif(log: readonly SessionQso[]): string {
  let out = SESSION_HEADER;
  for (const q of log) out += adifRecord(q) + '\n';
  return out;
}

// ---------------------------------------------------------------- reader

interface Tag {
  /** Lower-cased name. */
  name: string;
  /** Declared length, or -1 for a tag without one (EOR, EOH). */
  len: number;
  /** Index just after the ">". */
  end: number;
}

const isNameChar = (c: number) =>
  (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
const isDigit = (c: number) => c >= 48 && c <= 57;
const isSpace = (c: number) => c === 32 || c === 9 || c === 10 || c === 13 || c === 12 || c === 11;

/**
 * The tag that starts at `i` (text[i] is "<"), or null when no well-formed tag
 * stands there: `<name:len>`, `<name:len:type>`, or the bare `<eor>` / `<eoh>`.
 */
function tagAt(text: string, i: number): Tag | null {
  let j = i + 1;
  while (j < text.length && isNameChar(text.charCodeAt(j))) j++;
  if (j === i + 1 || j >= text.length) return null;
  const name = text.slice(i + 1, j).toLowerCase();
  const c = text.charCodeAt(j);
  if (c === 62 /* > */) return name === 'eor' || name === 'eoh' ? { name, len: -1, end: j + 1 } : null;
  if (c !== 58 /* : */) return null;
  const d0 = ++j;
  while (j < text.length && isDigit(text.charCodeAt(j))) j++;
  if (j === d0 || j >= text.length) return null;
  const len = Number(text.slice(d0, j));
  if (text.charCodeAt(j) === 58) {
    // A data type indicator: anything up to ">", but never across another "<".
    j++;
    while (j < text.length && text.charCodeAt(j) !== 62 && text.charCodeAt(j) !== 60) j++;
  }
  if (j >= text.length || text.charCodeAt(j) !== 62) return null;
  return { name, len, end: j + 1 };
}

/** The index of the next well-formed tag at or after `from`, or -1. */
function nextTag(text: string, from: number): number {
  for (let i = text.indexOf('<', from); i !== -1; i = text.indexOf('<', i + 1)) if (tagAt(text, i)) return i;
  return -1;
}

/** After a value ending at `e`: the end, white space or a well-formed tag. */
function goesOn(text: string, e: number): boolean {
  if (e >= text.length) return true;
  const c = text.charCodeAt(e);
  return isSpace(c) || (c === 60 && tagAt(text, e) !== null);
}

/**
 * True when a value running from `s` to `e` holds an end-of-record tag that is
 * followed by another field: the declared length was too long and the value
 * would swallow the end of its record and the start of the next one.
 */
function swallowsRecord(text: string, s: number, e: number): boolean {
  const eor = /<eor>/gi;
  eor.lastIndex = s;
  for (let m = eor.exec(text); m !== null && m.index + 5 <= e; m = eor.exec(text)) {
    let j = m.index + 5;
    while (j < e && isSpace(text.charCodeAt(j))) j++;
    if (j < e && text.charCodeAt(j) === 60) {
      const t = tagAt(text, j);
      if (t && t.len >= 0) return true;
    }
  }
  return false;
}

/**
 * The end index of a value of declared length `len` starting at `s`: the
 * shortest of the UTF-16, code point and UTF-8 byte readings that the text
 * goes on from as ADIF; failing all, the next well-formed tag (or the end).
 */
function valueEnd(text: string, s: number, len: number): number {
  const n = text.length;
  if (len <= 0) return s;
  // A length beyond what the rest of the text can hold in any count (at most
  // three UTF-8 bytes per UTF-16 unit) reaches the end in every reading.
  if (len > 3 * (n - s)) return !swallowsRecord(text, s, n) ? n : nextTagOrEnd(text, s);
  // Walk code points once, noting where each count reaches len.
  let units = 0;
  let points = 0;
  let bytes = 0;
  let atUnits = -1;
  let atPoints = -1;
  let atBytes = -1;
  let i = s;
  while (i < n && (atUnits < 0 || atPoints < 0 || atBytes < 0)) {
    const cp = text.codePointAt(i)!;
    const w = cp > 0xffff ? 2 : 1;
    i += w;
    units += w;
    points += 1;
    bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    // A count that overshoots inside a character ends before it: that
    // character does not belong to this reading.
    if (atUnits < 0 && units >= len) atUnits = units === len ? i : i - w;
    if (atPoints < 0 && points >= len) atPoints = i;
    if (atBytes < 0 && bytes >= len) atBytes = bytes === len ? i : i - w;
  }
  const candidates = [atUnits, atPoints, atBytes].map((e) => (e < 0 ? n : e)).sort((a, b) => a - b);
  for (const e of candidates) if (goesOn(text, e) && !swallowsRecord(text, s, e)) return e;
  return nextTagOrEnd(text, s);
}

function nextTagOrEnd(text: string, s: number): number {
  const t = nextTag(text, s);
  return t === -1 ? text.length : t;
}

/** Every record of the text as a map of lower-cased field names to values, in file order. */
export function readAdifRecords(text: string): Map<string, string>[] {
  const records: Map<string, string>[] = [];
  let fields = new Map<string, string>();
  let seenHeaderEnd = false;
  let i = 0;
  const n = text.length;
  while (i < n) {
    const lt = text.indexOf('<', i);
    if (lt === -1) break;
    const tag = tagAt(text, lt);
    if (!tag) {
      i = lt + 1;
      continue;
    }
    if (tag.len < 0) {
      if (tag.name === 'eor') {
        records.push(fields);
        fields = new Map();
      } else if (!seenHeaderEnd) {
        // Everything up to the first EOH was the header.
        seenHeaderEnd = true;
        records.length = 0;
        fields = new Map();
      }
      i = tag.end;
      continue;
    }
    const e = valueEnd(text, tag.end, tag.len);
    fields.set(tag.name, text.slice(tag.end, e));
    i = e;
  }
  if (fields.size > 0) records.push(fields);
  return records;
}

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

function timeOf(date: string, timeOn: string | undefined): number {
  if (!/^\d{8}$/.test(date)) return 0;
  const t = (timeOn ?? '000000').padEnd(6, '0');
  const d = new Date(0);
  // setUTCFullYear keeps years below 100 as they are (Date.UTC would add 1900).
  d.setUTCFullYear(Number(date.slice(0, 4)), Number(date.slice(4, 6)) - 1, Number(date.slice(6, 8)));
  d.setUTCHours(Number(t.slice(0, 2)), Number(t.slice(2, 4)), Number(t.slice(4, 6)), 0);
  return d.getTime();
}

/** The contacts of an ADIF text, in file order; records without a call are dropped. Never fails. */
export function parseAdif(text: string): ParsedQso[] {
  const out: ParsedQso[] = [];
  for (const f of readAdifRecords(String(text ?? ''))) {
    const call = (f.get('call') ?? '').trim().toUpperCase();
    if (call === '') continue;
    const freqText = (f.get('freq') ?? '').trim();
    const mhz = DECIMAL.test(freqText) ? Number(freqText) : NaN;
    const freqHz = Number.isFinite(mhz) ? Math.round(mhz * 1_000_000) : 0;
    let band = (f.get('band') ?? '').toLowerCase();
    if (band === '') band = Number.isFinite(mhz) ? bandOf(mhz) : '';
    const q: ParsedQso = {
      call,
      band,
      mode: (f.get('mode') ?? '').toUpperCase(),
      timeMs: timeOf(f.get('qso_date') ?? '', f.get('time_on')),
      grid: (f.get('gridsquare') ?? '').trim().toUpperCase(),
      freqHz,
      rstSent: (f.get('rst_sent') ?? '').trim(),
      rstRcvd: (f.get('rst_rcvd') ?? '').trim(),
      comment: (f.get('comment') ?? '').trim(),
      name: (f.get('name') ?? '').trim(),
      qth: (f.get('qth') ?? '').trim(),
    };
    const country = (f.get('country') ?? '').trim();
    if (country !== '') q.country = country;
    const dxcc = (f.get('dxcc') ?? '').trim();
    if (/^\d+$/.test(dxcc)) q.dxcc = Number(dxcc);
    out.push(q);
  }
  return out;
}
