// Importing ADIF text into the open store in file order, with the occurrence
// count that lets a file holding the same contact twice add it twice, and a
// second import of the same file add nothing. The records travel in batches,
// each stored in one transaction; the store answers every record as it would
// have answered it alone.
import type { QsoAddBatch, QsoAddItem } from '../backend/types';
import { parseAdif, type ParsedQso } from '../domain/adif';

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
}

export interface ImportResult {
  added: number;
  total: number;
  /** One sentence for each record left out because a value is too long. */
  refused: string[];
}

/**
 * The longest value a stored field takes from a file, in UTF-16 units. A
 * longer one is no contact's data, and a row holding it would be slow to
 * list and to change.
 */
export const FIELD_LIMIT = 65_536;

// The stored fields a record brings, with the names they have in the file.
const LIMITED: [keyof ParsedQso, string][] = [
  ['call', 'CALL'],
  ['band', 'BAND'],
  ['mode', 'MODE'],
  ['grid', 'GRIDSQUARE'],
  ['rstSent', 'RST_SENT'],
  ['rstRcvd', 'RST_RCVD'],
  ['comment', 'COMMENT'],
  ['name', 'NAME'],
  ['qth', 'QTH'],
];

/** Why record `n` (counted from 1) cannot be stored, or null when it can. */
export function tooLong(r: ParsedQso, n: number): string | null {
  for (const [key, adif] of LIMITED) {
    const v = r[key];
    if (typeof v === 'string' && v.length > FIELD_LIMIT) {
      const call = r.call.length > 20 ? `${r.call.slice(0, 20)}…` : r.call;
      return `Record ${n} (${call}) was not loaded: its ${adif} field is longer than ${FIELD_LIMIT.toLocaleString('en-US')} characters.`;
    }
  }
  return null;
}

/**
 * Records per batch: a multiple of the progress step, large enough that the
 * durable commit of each batch costs little per record, small enough that
 * one batch holds the core only briefly.
 */
export const IMPORT_BATCH = 1000;

/**
 * Parses the text and adds every record through `qso_add_batch`; a record
 * with a value longer than `FIELD_LIMIT` is left out with a sentence in
 * `refused`, and the others go on. The
 * progress receiver gets "i / total" for every 25th record: the first of a
 * batch before it is sent, the others once the store has answered for the
 * records before them, so the texts are those of adding one record at a
 * time, also when a record fails. Fails with the error of the first record that cannot be
 * added; what was added before it stays, nothing after it is written, and the
 * worked-before maps are then left to the periodic refresh.
 */
export async function importAdifText(
  text: string,
  progress: ((text: string) => void) | null | undefined,
  ctx: ImportContext,
): Promise<ImportResult> {
  const refused: string[] = [];
  const records = parseAdif(text).filter((r, i) => {
    const why = tooLong(r, i + 1);
    if (why !== null) refused.push(why);
    return why === null;
  });
  const total = records.length;
  const seen = new Map<string, number>();
  const { call: myCall, grid: myGrid } = ctx.station();
  let added = 0;
  try {
    added = await addAll(records, progress, ctx, myCall, myGrid, seen);
  } finally {
    if (total > 0 && ctx.importEnded) await ctx.importEnded().catch(() => {});
  }
  ctx.absorbWorked(records);
  return { added, total, refused };
}

async function addAll(
  records: ParsedQso[],
  progress: ((text: string) => void) | null | undefined,
  ctx: ImportContext,
  myCall: string,
  myGrid: string,
  seen: Map<string, number>,
): Promise<number> {
  const total = records.length;
  let added = 0;
  for (let start = 0; start < total; start += IMPORT_BATCH) {
    const end = Math.min(start + IMPORT_BATCH, total);
    const items: QsoAddItem[] = [];
    if (progress) progress(`${start} / ${total}`);
    for (let i = start; i < end; i++) {
      const r = records[i];
      const mode = r.mode === '' ? 'SSB' : r.mode;
      const key = `${r.call}|${r.band}|${r.timeMs}|${mode}`;
      const nth = (seen.get(key) ?? 0) + 1;
      seen.set(key, nth);
      items.push({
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
      });
    }
    const done = await ctx.qsoAddBatch(items, added);
    const failed = done.error !== null && done.error !== undefined;
    // Up to the record that failed, that one included.
    const reached = failed ? Math.min(start + done.ids.length + 1, end) : end;
    if (progress) for (let i = start + 25; i < reached; i += 25) progress(`${i} / ${total}`);
    for (const id of done.ids) if (id !== null && id !== undefined) added++;
    if (failed) throw done.error;
    if (done.ids.length !== items.length) throw `the store answered ${done.ids.length} of ${items.length} records`;
  }
  return added;
}
