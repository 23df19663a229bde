// Importing ADIF into the open store in file order, with the occurrence
// count that lets a file holding the same contact twice add it twice, and a
// second import of the same file add nothing. The text is read a piece at a
// time by a reader off the page's thread where one can run; the records
// travel in batches, each stored in one transaction, while the rest of the
// file is still being read. The store answers every record as it would
// have answered it alone.
import type { Backend } from '../backend/api';
import { nextTask } from '../backend/task';
import type { QsoAddBatch, QsoAddItem } from '../backend/types';
import { AdifReader, FIELD_LIMIT, type ParsedQso } from '../domain/adifRead';
import { MERGE_SLICE } from './worked';

/**
 * Reads ADIF pieces into records: the file's bytes (UTF-8, decoded here) or
 * text. Each call answers the records completed by it; `end` those after the
 * last piece.
 */
export interface AdifPieceReader {
  push(piece: ArrayBuffer | string): Promise<ParsedQso[]>;
  end(): Promise<ParsedQso[]>;
  /** Lets the reader go; it reads nothing more. */
  close(): void;
}

/** A reader on the calling thread. */
export function readerHere(): AdifPieceReader {
  const reader = new AdifReader();
  // Invalid sequences become U+FFFD, as the core turns a file into text; a
  // byte order mark is kept, as there.
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  return {
    push: async (piece) => reader.push(typeof piece === 'string' ? piece : decoder.decode(piece, { stream: true })),
    end: async () => [...reader.push(decoder.decode()), ...reader.end()],
    close: () => {},
  };
}

/** Where an import's text comes from: the next piece, or null after the last. */
export type PieceSource = () => Promise<ArrayBuffer | string | null>;

/** What an import has read next: the records completed, and whether the text has ended with them. */
export interface RecordsRead {
  records: ParsedQso[];
  done: boolean;
}

/** Where an import's records come from, the next piece's at a time; `close` lets it go. */
export interface RecordSource {
  next(): Promise<RecordsRead>;
  close(): void;
}

/** The records of the pieces, read by `reader`. */
export function recordsOf(pieces: PieceSource, reader: AdifPieceReader): RecordSource {
  return {
    next: async () => {
      const piece = await pieces();
      return piece === null ? { records: await reader.end(), done: true } : { records: await reader.push(piece), done: false };
    },
    close: () => reader.close(),
  };
}

/** Characters of a text handed to the reader at a time, so that its first records are stored while it reads on. */
const TEXT_PIECE = 1 << 20;

/** A text in pieces. */
export function wholeText(text: string): PieceSource {
  let at = 0;
  return async () => {
    if (at >= text.length && (at > 0 || text.length > 0)) return null;
    const piece = text.slice(at, at + TEXT_PIECE);
    at += Math.max(piece.length, 1);
    return piece;
  };
}

/**
 * A log file of this computer as an import's pieces: opened by the core and
 * read a piece at a time (the core turns a sibling's log into ADIF).
 */
export async function logFilePieces(b: Pick<Backend, 'logFileOpen' | 'logFilePiece'>, path: string): Promise<PieceSource> {
  await b.logFileOpen(path);
  let ended = false;
  return async () => {
    if (ended) return null;
    const piece = await b.logFilePiece();
    ended = piece.byteLength === 0;
    return ended ? null : piece;
  };
}

export interface ImportContext {
  /**
   * `qso_add_batch`, told how many contacts this import stored before the
   * batch: the core keeps that count where a restart finds it.
   */
  qsoAddBatch(items: QsoAddItem[], stored: number): Promise<QsoAddBatch>;
  /** Tells the core the import has ended, whichever way. */
  importEnded?(): Promise<unknown>;
  /** `station.call` and `station.grid`, as stored. */
  station(): { call: string; grid: string };
  /** Merges the records into the worked-before maps. */
  absorbWorked(records: ParsedQso[]): void;
  /** The reader of a text's pieces; one on this thread unless given. */
  reader?(): AdifPieceReader;
}

export interface ImportResult {
  added: number;
  total: number;
  /** One sentence for each record left out because a value is too long. */
  refused: string[];
}

/**
 * An import that stopped part way: the failure, and how many contacts it had
 * stored before (they stay). Reads as the failure's text.
 */
export class ImportStopped {
  constructor(
    readonly reason: unknown,
    readonly stored: number,
  ) {}
  toString(): string {
    return String(this.reason);
  }
}


/** Why record `n` (counted from 1) cannot be stored, or null when it can. */
export function tooLong(r: ParsedQso, n: number): string | null {
  if (r.overLong === undefined) return null;
  const call = r.call.length > 20 ? `${r.call.slice(0, 20)}…` : r.call;
  return `Record ${n} (${call}) was not loaded: its ${r.overLong} field is longer than ${FIELD_LIMIT.toLocaleString('en-US')} characters.`;
}

/**
 * Records per batch: a multiple of the progress step, large enough that the
 * durable commit of each batch costs little per record, small enough that
 * one batch holds the core only briefly.
 */
export const IMPORT_BATCH = 1000;

/** Parses the text and adds every record; see `importAdifPieces`. */
export function importAdifText(
  text: string,
  progress: ((text: string) => void) | null | undefined,
  ctx: ImportContext,
): Promise<ImportResult> {
  return importAdifRecords(recordsOf(wholeText(text), (ctx.reader ?? readerHere)()), progress, ctx);
}

/**
 * Adds the records as the source reads them through `qso_add_batch`, a
 * batch as soon as enough have been read; a record with a value longer
 * than `FIELD_LIMIT` is left out with a sentence in `refused`, and the others
 * go on. The progress receiver gets, for every 25th record, "i / total" once
 * the whole text has been read, else "i": the first of a batch before it is
 * sent, the others once the store has answered for the records before them,
 * so the texts are those of adding one record at a time, also when a record
 * fails. Fails with `ImportStopped`: the first record that cannot be added,
 * or the first piece that cannot be read, and the contacts stored before
 * it, which stay; nothing after it is written, and the worked-before maps are
 * then left to the periodic refresh.
 */
export async function importAdifRecords(
  source: RecordSource,
  progress: ((text: string) => void) | null | undefined,
  ctx: ImportContext,
): Promise<ImportResult> {
  const refused: string[] = [];
  const kept: ParsedQso[] = [];
  const seen = new Map<string, number>();
  const { call: myCall, grid: myGrid } = ctx.station();
  let read = 0;
  let sent = 0;
  let added = 0;
  let whole = false;
  let began = false;
  const take = (records: ParsedQso[]) => {
    for (const r of records) {
      const why = tooLong(r, ++read);
      if (why === null) kept.push(r);
      else refused.push(why);
    }
  };
  try {
    for (;;) {
      // Read until a batch is full or the text has ended.
      while (!whole && kept.length - sent < IMPORT_BATCH) {
        const read = await source.next();
        take(read.records);
        whole = read.done;
      }
      if (sent >= kept.length) break;
      const end = Math.min(sent + IMPORT_BATCH, kept.length);
      const label = (i: number) => (whole ? `${i} / ${kept.length}` : `${i}`);
      const items: QsoAddItem[] = [];
      if (progress) progress(label(sent));
      for (let i = sent; i < end; i++) items.push(itemOf(kept[i], seen, myCall, myGrid));
      began = true;
      const done = await ctx.qsoAddBatch(items, added);
      const failed = done.error !== null && done.error !== undefined;
      // Up to the record that failed, that one included.
      const reached = failed ? Math.min(sent + done.ids.length + 1, end) : end;
      if (progress) for (let i = sent + 25; i < reached; i += 25) progress(label(i));
      for (const id of done.ids) if (id !== null && id !== undefined) added++;
      if (failed) throw done.error;
      if (done.ids.length !== items.length) throw `the store answered ${done.ids.length} of ${items.length} records`;
      sent = end;
    }
  } catch (e) {
    throw e instanceof ImportStopped ? e : new ImportStopped(e, added);
  } finally {
    source.close();
    if (began && ctx.importEnded) await ctx.importEnded().catch(() => {});
  }
  // A slice at a time, each in a task of its own, so the page keeps drawing.
  for (let i = 0; i === 0 || i < kept.length; i += MERGE_SLICE) {
    if (i > 0) await nextTask();
    ctx.absorbWorked(kept.length <= MERGE_SLICE ? kept : kept.slice(i, i + MERGE_SLICE));
  }
  return { added, total: kept.length, refused };
}

function itemOf(r: ParsedQso, seen: Map<string, number>, myCall: string, myGrid: string): QsoAddItem {
  const mode = r.mode === '' ? 'SSB' : r.mode;
  const key = `${r.call}|${r.band}|${r.timeMs}|${mode}`;
  const nth = (seen.get(key) ?? 0) + 1;
  seen.set(key, nth);
  return {
    qso: {
      id: 0,
      call: r.call,
      grid: r.grid,
      band: r.band,
      mode,
      freq_hz: r.freqHz,
      time_ms: r.timeMs,
      rst_sent: r.rstSent,
      rst_rcvd: r.rstRcvd,
      comment: r.comment,
      my_call: myCall,
      my_grid: myGrid,
      name: r.name,
      qth: r.qth,
    },
    nth,
  };
}
