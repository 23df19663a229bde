// ADIF on the page: the tag scanner under the reader (adifRead.ts). It finds
// the fields, the record ends and the first end of the header in ADIF text,
// whole or in pieces, and hands them on; what a record means is the reader's.
//
// The scanner is one left-to-right tokenizer. It honours each field's declared
// length, so a "<" or even "<EOR>" inside a value (a comment, which the
// store's own export writes unchanged) is never taken for a tag, and it
// recognises EOH and EOR only where a tag may stand. Writers in the wild count
// lengths in UTF-16 units, in characters or in UTF-8 bytes, or simply wrong.
// The scanner reads each length in all three units; a reading counts only when
// the text after it, past blanks and control characters, goes on with a
// well-formed tag or ends. Where several differing readings count, the unit
// the file needed before decides (a file is written in one unit), else UTF-16
// units. Where none counts, the value is the declared number of characters
// when that ends before the next well-formed tag, and the text up to that tag
// lies between fields and is skipped; only a length that would run into or
// past the next well-formed tag is cut at that tag.

// The scanner allocates nothing per tag: it leaves what it found in the
// variables below.
//
// It reads a text whole or piece by piece (`AdifScanner`), with the same
// result either way: wherever a decision looks at the end of the text while
// more may follow, it waits for more. A value declared longer than the limit
// it is given is never held: it is passed character by character, keeping
// only its start, so a file with one huge value reads in little memory.

// The tag found by the last successful `tagAt`: its name span, its declared
// length (-1 for EOR and EOH, which have none) and the index after its ">".
let tagNameStart = 0;
let tagNameEnd = 0;
let tagLen = 0;
let tagEnd = 0;
// Whether the text being read may go on past its end, and whether a decision
// since `short` was cleared looked at that end (and so must wait for more).
let more = false;
let short = false;

const isNameChar = (c: number) =>
  (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
/** Blanks and control characters, which may stand between fields. */
const isFiller = (c: number) => c <= 32 || (c >= 0x7f && c <= 0x9f);
/** The white space that String.prototype.trim removes. */
export const isTrimSpace = (c: number) =>
  (c >= 9 && c <= 13) ||
  c === 32 ||
  c === 0xa0 ||
  c === 0x1680 ||
  (c >= 0x2000 && c <= 0x200a) ||
  c === 0x2028 ||
  c === 0x2029 ||
  c === 0x202f ||
  c === 0x205f ||
  c === 0x3000 ||
  c === 0xfeff;

// Larger lengths are all "longer than any text".
const HUGE_LEN = 2 ** 40;

/** At the end of the text: false, and, when more may come, a decision that must wait. */
function atEnd(): false {
  if (more) short = true;
  return false;
}

/**
 * True when a well-formed tag starts at `i` (text[i] is "<"): `<name:len>`,
 * `<name:len:type>`, or the bare `<eor>` / `<eoh>`. Sets the tag variables.
 */
function tagAt(text: string, i: number): boolean {
  const n = text.length;
  let j = i + 1;
  while (j < n && isNameChar(text.charCodeAt(j))) j++;
  if (j >= n) return atEnd();
  if (j === i + 1) return false;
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
  if (j >= n) return atEnd();
  if (j === d0) return false;
  if (text.charCodeAt(j) === 58) {
    // A data type indicator: anything up to ">", but never across another "<".
    j++;
    while (j < n && text.charCodeAt(j) !== 62 && text.charCodeAt(j) !== 60) j++;
  }
  if (j >= n) return atEnd();
  if (text.charCodeAt(j) !== 62) return false;
  tagNameStart = i + 1;
  tagNameEnd = nameEnd;
  tagLen = len;
  tagEnd = j + 1;
  return true;
}

/**
 * The index of the next well-formed tag at or after `from` and before `stop`,
 * or `stop` (the end of the text unless given).
 */
function nextTagOrEnd(text: string, from: number, stop = -1): number {
  const bound = stop >= 0 ? stop : text.length;
  for (let i = text.indexOf('<', from); i !== -1 && i < bound; i = text.indexOf('<', i + 1)) if (tagAt(text, i)) return i;
  if (stop < 0) atEnd();
  return bound;
}

/**
 * The end of a value starting at `s` when no reading of its length counts:
 * `pointsEnd` (where the declared number of characters ends, -1 past the end
 * of the text) unless that runs into or past the next well-formed tag.
 */
function endWithoutReading(text: string, s: number, pointsEnd: number): number {
  return pointsEnd >= 0 ? nextTagOrEnd(text, s, pointsEnd) : nextTagOrEnd(text, s);
}

/** After a value ending at `e`: past blanks and control characters, a well-formed tag or the end. */
function goesOn(text: string, e: number): boolean {
  const n = text.length;
  while (e < n && isFiller(text.charCodeAt(e))) e++;
  if (e >= n) {
    atEnd();
    return true;
  }
  return text.charCodeAt(e) === 60 && tagAt(text, e);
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
 * Which of the readings that count (`counting`, as bits) ends the value, from
 * their ends; the file learns the units it uses from it.
 */
function pickReading(counting: number, atUnits: number, atPoints: number, atBytes: number, file: Reading): number {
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

/** UTF-8 bytes of a code point. */
const utf8Bytes = (cp: number) => (cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4);

/**
 * The end index of a value of declared length `len` starting at `s` (see the
 * rule at the top of this module). `file` keeps the units that the file's
 * earlier values needed. -1 when it must wait for more text.
 */
function valueEnd(text: string, s: number, len: number, file: Reading): number {
  const n = text.length;
  if (len > n - s) {
    // Only the byte count can exceed the units left, by at most three per unit.
    if (more) {
      atEnd();
      return -1;
    }
    if (len > 3 * (n - s)) return nextTagOrEnd(text, s);
  } else {
    // The common case: an ASCII value, the same in every unit.
    let i = s;
    const stop = s + len;
    while (i < stop && text.charCodeAt(i) < 0x80) i++;
    if (i === stop) {
      const e = goesOn(text, stop) ? stop : endWithoutReading(text, s, stop);
      return short ? -1 : e;
    }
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
    if (cp >= 0xd800 && cp <= 0xdbff) {
      if (i + 1 >= n && more) {
        atEnd();
        return -1;
      }
      const lo = text.charCodeAt(i + 1);
      if (lo >= 0xdc00 && lo <= 0xdfff) {
        cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
        w = 2;
      }
    }
    i += w;
    units += w;
    points += 1;
    bytes += utf8Bytes(cp);
    if (atUnits < 0 && units >= len) atUnits = units === len ? i : -2;
    if (atBytes < 0 && bytes >= len) atBytes = bytes === len ? i : -2;
    if (points === len) atPoints = i;
  }
  if (atPoints < 0 && more) {
    atEnd();
    return -1;
  }
  let counting = 0;
  if (atUnits >= 0 && goesOn(text, atUnits)) counting |= UNITS16;
  if (atPoints >= 0 && goesOn(text, atPoints)) counting |= POINTS;
  if (atBytes >= 0 && goesOn(text, atBytes)) counting |= BYTES;
  if (short) return -1;
  if (counting === 0) {
    const e = endWithoutReading(text, s, atPoints);
    return short ? -1 : e;
  }
  return pickReading(counting, atUnits, atPoints, atBytes, file);
}

/**
 * A value declared longer than the field limit, passed without being held.
 * Positions are counted from the start of the whole text. It follows
 * `valueEnd` step by step: the three counts walk the characters until the
 * declared number of characters is reached (or the text ends), noting where
 * each count reaches the length, whether the text goes on with a tag after
 * each of those ends, and the first well-formed tag inside (the end of the
 * value when no reading counts). Of the value it keeps the first
 * `limit + 1` units (from its first character that is not white space when
 * the field is trimmed) and where its last such character was at each
 * possible end.
 */
interface LongValue {
  s: number;
  len: number;
  /** Whether the field is one the reader keeps, and whether it trims it. */
  kept: boolean;
  trims: boolean;
  p: number;
  units: number;
  points: number;
  bytes: number;
  /** The ends of the three readings (-1 not reached, -2 passed inside a character), and the end of the last non-space before each. */
  at: [number, number, number];
  lastAt: [number, number, number];
  /** Per reading: 0 not known, 1 goes on, 2 does not; and where its tag (or the end) starts. */
  goes: [number, number, number];
  resume: [number, number, number];
  tag: number;
  lastAtTag: number;
  firstSolid: number;
  lastSolid: number;
  kept0: number;
  keptText: string;
  walked: boolean;
}

const R_UNITS = 0;
const R_POINTS = 1;
const R_BYTES = 2;

/** What a passed long value came to: its end, where reading goes on, the value kept, and whether it is over the limit (then only its start is kept). */
interface LongEnd {
  end: number;
  resume: number;
  value: string;
  over: boolean;
}

function newLong(s: number, len: number, kept: boolean, trims: boolean): LongValue {
  return {
    s,
    len,
    kept,
    trims,
    p: s,
    units: 0,
    points: 0,
    bytes: 0,
    at: [-1, -1, -1],
    lastAt: [-1, -1, -1],
    goes: [0, 0, 0],
    resume: [-1, -1, -1],
    tag: -1,
    lastAtTag: -1,
    firstSolid: -1,
    lastSolid: -1,
    kept0: 0,
    keptText: '',
    walked: false,
  };
}

/** Takes the value's text walked so far into what is kept of it. */
function keepText(v: LongValue, text: string, base: number, limit: number): void {
  if (!v.kept) return;
  const from = v.trims ? v.firstSolid : v.s;
  if (from < 0) return;
  const start = Math.max(from, v.kept0);
  const stop = Math.min(v.p, from + limit + 1);
  if (stop > start) {
    v.keptText += text.slice(start - base, stop - base);
    v.kept0 = stop;
  }
}

/** Whether a reading ends at the walk's position and waits to learn whether a tag follows. */
const waiting = (v: LongValue) => (v.at[0] >= 0 && v.goes[0] === 0) || (v.at[1] >= 0 && v.goes[1] === 0) || (v.at[2] >= 0 && v.goes[2] === 0);

/** The readings waiting at the walk's position learn their answer there. */
function settle(v: LongValue, goesOn: boolean): void {
  for (let r = 0; r < 3; r++)
    if (v.at[r] >= 0 && v.goes[r] === 0) {
      v.goes[r] = goesOn ? 1 : 2;
      v.resume[r] = v.p;
    }
}

/**
 * Passes more of a long value in `text` (which starts at position `base`):
 * its end once known, else null (more text is needed; `v` keeps where it is).
 */
function passLong(v: LongValue, text: string, base: number, limit: number, file: Reading): LongEnd | null {
  const n = text.length;
  while (!v.walked) {
    const i = v.p - base;
    if (i >= n) {
      if (more) {
        keepText(v, text, base, limit);
        return null;
      }
      v.walked = true;
      break;
    }
    const c = text.charCodeAt(i);
    const wait = waiting(v);
    if (c === 60 && (wait || v.tag < 0)) {
      short = false;
      const isTag = tagAt(text, i);
      if (short) {
        keepText(v, text, base, limit);
        return null;
      }
      if (isTag && v.tag < 0) {
        v.tag = v.p;
        v.lastAtTag = v.lastSolid;
      }
      if (wait) settle(v, isTag);
    } else if (wait && !isFiller(c)) settle(v, false);
    let cp = c;
    let w = 1;
    if (c >= 0xd800 && c <= 0xdbff) {
      if (i + 1 >= n && more) {
        keepText(v, text, base, limit);
        return null;
      }
      const lo = text.charCodeAt(i + 1);
      if (lo >= 0xdc00 && lo <= 0xdfff) {
        cp = 0x10000 + ((c - 0xd800) << 10) + (lo - 0xdc00);
        w = 2;
      }
    }
    if (!isTrimSpace(c)) {
      if (v.firstSolid < 0) v.firstSolid = v.p;
      v.lastSolid = v.p + w;
    }
    v.p += w;
    v.units += w;
    v.points += 1;
    v.bytes += utf8Bytes(cp);
    if (v.at[R_UNITS] === -1 && v.units >= v.len) {
      v.at[R_UNITS] = v.units === v.len ? v.p : -2;
      v.lastAt[R_UNITS] = v.lastSolid;
    }
    if (v.at[R_BYTES] === -1 && v.bytes >= v.len) {
      v.at[R_BYTES] = v.bytes === v.len ? v.p : -2;
      v.lastAt[R_BYTES] = v.lastSolid;
    }
    if (v.points === v.len) {
      v.at[R_POINTS] = v.p;
      v.lastAt[R_POINTS] = v.lastSolid;
      v.walked = true;
    }
  }
  keepText(v, text, base, limit);
  // Past the walk: blanks and control characters up to a tag or the end.
  while (waiting(v)) {
    const i = v.p - base;
    if (i >= n) {
      if (more) return null;
      settle(v, true);
      break;
    }
    const c = text.charCodeAt(i);
    if (isFiller(c)) {
      v.p++;
      continue;
    }
    short = false;
    const isTag = c === 60 && tagAt(text, i);
    if (short) return null;
    settle(v, isTag);
  }
  let counting = 0;
  if (v.at[R_UNITS] >= 0 && v.goes[R_UNITS] === 1) counting |= UNITS16;
  if (v.at[R_POINTS] >= 0 && v.goes[R_POINTS] === 1) counting |= POINTS;
  if (v.at[R_BYTES] >= 0 && v.goes[R_BYTES] === 1) counting |= BYTES;
  let end: number;
  let resume: number;
  let last: number;
  const atPoints = v.at[R_POINTS];
  if (counting === 0) {
    if (v.tag >= 0 && (atPoints < 0 || v.tag < atPoints)) {
      end = resume = v.tag;
      last = v.lastAtTag;
    } else if (atPoints >= 0) {
      end = atPoints;
      resume = v.resume[R_POINTS];
      last = v.lastAt[R_POINTS];
    } else {
      end = resume = base + n;
      last = v.lastSolid;
    }
  } else {
    end = pickReading(counting, v.at[R_UNITS], atPoints, v.at[R_BYTES], file);
    const r = end === v.at[R_UNITS] && counting & UNITS16 ? R_UNITS : end === atPoints && counting & POINTS ? R_POINTS : R_BYTES;
    resume = v.resume[r];
    last = v.lastAt[r];
  }
  if (!v.kept) return { end, resume, value: '', over: false };
  const kept = v.trims ? (v.firstSolid < 0 || v.firstSolid >= end ? 0 : last - v.firstSolid) : end - v.s;
  return kept > limit ? { end, resume, value: v.keptText, over: true } : { end, resume, value: v.keptText.slice(0, kept), over: false };
}

/** What the scanner hands on. */
export interface ScanSink {
  /** The slot of a field the reader keeps by its name span, or -1; and whether it trims it. */
  slot(text: string, nameStart: number, nameEnd: number): number;
  trims(slot: number): boolean;
  /** A field: its name and value spans in `text`. */
  field(text: string, nameStart: number, nameEnd: number, valueStart: number, valueEnd: number): void;
  /** A long field's slot, the value kept of it, and whether it is over the limit. */
  longField(slot: number, value: string, over: boolean): void;
  record(): void;
  /** The first end of the header: the fields before it were the header. */
  header(): void;
}

/**
 * Reads the text left to right, given whole or in pieces, and hands every
 * field of every record to the sink, the end of every record and the first
 * end of the header.
 */
export class AdifScanner {
  private text = '';
  private at = 0;
  /** The position in the whole text of `text`'s first character. */
  private base = 0;
  /** When waiting: the length `text` must reach before it is worth trying again (so that a wait costs linear time). */
  private waitFor = 0;
  private file: Reading = { units: ALL_UNITS };
  private seenHeaderEnd = false;
  private long: LongValue | null = null;
  private longSlot = -1;

  constructor(
    private sink: ScanSink,
    private limit: number,
  ) {}

  push(piece: string, last: boolean): void {
    if (this.at > 0) {
      this.base += this.at;
      this.text = this.text.slice(this.at);
      this.at = 0;
    }
    this.text += piece;
    if (!last && this.text.length < this.waitFor) return;
    more = !last;
    try {
      this.run();
    } finally {
      more = false;
    }
  }

  private run(): void {
    const text = this.text;
    const n = text.length;
    let i = this.at;
    let waits = false;
    for (;;) {
      if (this.long) {
        const v = this.long;
        const done = passLong(v, text, this.base, this.limit, this.file);
        if (done === null) {
          i = (v.tag >= 0 ? v.tag : v.p) - this.base;
          waits = v.tag >= 0;
          break;
        }
        this.long = null;
        this.sink.longField(this.longSlot, done.value, done.over);
        i = done.resume - this.base;
        continue;
      }
      if (i >= n) break;
      const lt = text.indexOf('<', i);
      if (lt === -1) {
        i = n;
        break;
      }
      short = false;
      if (!tagAt(text, lt)) {
        if (short) {
          i = lt;
          waits = true;
          break;
        }
        i = lt + 1;
        continue;
      }
      if (tagLen < 0) {
        // EOR or EOH: the third letter tells them apart.
        if ((text.charCodeAt(tagNameStart + 2) | 0x20) === 114) this.sink.record();
        else if (!this.seenHeaderEnd) {
          this.seenHeaderEnd = true;
          this.sink.header();
        }
        i = tagEnd;
        continue;
      }
      const nameStart = tagNameStart;
      const nameEnd = tagNameEnd;
      const s = tagEnd;
      if (tagLen > this.limit) {
        const slot = this.sink.slot(text, nameStart, nameEnd);
        this.long = newLong(this.base + s, tagLen, slot >= 0, slot >= 0 && this.sink.trims(slot));
        this.longSlot = slot;
        i = s;
        continue;
      }
      const e = tagLen <= 0 ? s : valueEnd(text, s, tagLen, this.file);
      if (e < 0) {
        i = lt;
        waits = true;
        break;
      }
      this.sink.field(text, nameStart, nameEnd, s, e);
      i = e;
    }
    this.at = Math.min(i, n);
    this.waitFor = waits ? 2 * (n - this.at) : 0;
  }
}
