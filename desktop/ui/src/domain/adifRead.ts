// ADIF on the page: the reader used for imported files and the QRZ logbook
// download. The tag scanner (adifScan.ts) hands it every field of every
// record; here the fields a contact is made of are picked by name, and each
// record with a call becomes a contact. Field names are matched by their
// characters, so a field the reader does not keep costs no allocation.
import { modeFromAdif } from './adifModes';
import { AdifScanner } from './adifScan';
import { bandOf } from './bands';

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
  /** The ADIF name of a field whose value is over the reader's limit: the record is no contact to store. */
  overLong?: string;
}

/**
 * The longest value the reader keeps, in UTF-16 units (after trimming, for
 * the fields it trims). A longer one is no contact's data: the record is
 * refused, and a row holding it would be slow to list and to change.
 */
export const FIELD_LIMIT = 65_536;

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

// The fields the reader trims, and the order in which a record's values over
// the limit are named (the stored fields first).
const TRIMMED = new Set([F_CALL, F_GRID, F_FREQ, F_SENT, F_RCVD, F_COMMENT, F_NAME, F_QTH, F_COUNTRY, F_DXCC]);
const LIMIT_ORDER = [F_CALL, F_BAND, F_MODE, F_GRID, F_SENT, F_RCVD, F_COMMENT, F_NAME, F_QTH, F_DATE, F_TIME, F_FREQ, F_COUNTRY, F_DXCC, F_SUBMODE];

/**
 * The contacts of an ADIF text read piece by piece, with the result of
 * reading it whole: `push` each piece, then `end`. Each answers the records
 * completed since, in file order; none before the header's end has been seen
 * (it drops the records before it) or the text has ended. A record with a
 * value longer than `limit` carries `overLong`, the field's ADIF name.
 */
export class AdifReader {
  private out: ParsedQso[] = [];
  private f: (string | undefined)[] = new Array(FIELDS.length);
  private over: boolean[] = [];
  private any = false;
  private released = false;
  private scanner: AdifScanner;

  constructor(private limit = FIELD_LIMIT) {
    this.scanner = new AdifScanner(
      {
        slot: slotOf,
        trims: (slot) => TRIMMED.has(slot),
        field: (text, ns, ne, vs, ve) => {
          this.any = true;
          const slot = slotOf(text, ns, ne);
          if (slot < 0) return;
          const v = text.slice(vs, ve);
          this.f[slot] = v;
          this.over[slot] = v.length > this.limit && (!TRIMMED.has(slot) || v.trim().length > this.limit);
        },
        longField: (slot, value, over) => {
          this.any = true;
          if (slot < 0) return;
          this.f[slot] = value;
          this.over[slot] = over;
        },
        record: () => this.finish(),
        header: () => {
          this.out.length = 0;
          this.clear();
          this.released = true;
        },
      },
      limit,
    );
  }

  push(text: string): ParsedQso[] {
    this.scanner.push(String(text ?? ''), false);
    return this.take();
  }

  end(): ParsedQso[] {
    this.scanner.push('', true);
    if (this.any) this.finish();
    this.released = true;
    return this.take();
  }

  private take(): ParsedQso[] {
    if (!this.released || this.out.length === 0) return [];
    const out = this.out;
    this.out = [];
    return out;
  }

  private clear(): void {
    this.f = new Array(FIELDS.length);
    this.over = [];
    this.any = false;
  }

  private finish(): void {
    const call = trimmed(this.f[F_CALL]).toUpperCase();
    if (call !== '') {
      const q = contactOf(call, this.f);
      const slot = LIMIT_ORDER.find((k) => this.over[k]);
      if (slot !== undefined) q.overLong = FIELDS[slot].toUpperCase();
      this.out.push(q);
    }
    this.clear();
  }
}

/** The contacts of an ADIF text, in file order; records without a call are dropped. Never fails. */
export function parseAdif(text: string): ParsedQso[] {
  const reader = new AdifReader();
  const out = reader.push(text);
  for (const q of reader.end()) out.push(q);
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
