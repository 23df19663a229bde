// Importing ADIF text into the open store in file order, with the occurrence
// count that lets a file holding the same contact twice add it twice, and a
// second import of the same file add nothing. The records travel in batches,
// each stored in one transaction; the store answers every record as it would
// have answered it alone.
import type { QsoAddBatch, QsoAddItem } from '../backend/types';
import { parseAdif, type ParsedQso } from './adif';

export interface ImportContext {
  /** `qso_add_batch`. */
  qsoAddBatch(items: QsoAddItem[]): Promise<QsoAddBatch>;
  /** `station.call` and `station.grid`, as stored. */
  station(): { call: string; grid: string };
  /** Merges the records into the worked-before maps. */
  absorbWorked(records: ParsedQso[]): void;
}

export interface ImportResult {
  added: number;
  total: number;
}

/**
 * Records per batch: a multiple of the progress step, large enough that the
 * durable commit of each batch costs little per record, small enough that
 * one batch holds the core only briefly.
 */
export const IMPORT_BATCH = 1000;

/**
 * Parses the text and adds every record through `qso_add_batch`. The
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
  const records = parseAdif(text);
  const total = records.length;
  const seen = new Map<string, number>();
  const { call: myCall, grid: myGrid } = ctx.station();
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
    const done = await ctx.qsoAddBatch(items);
    const failed = done.error !== null && done.error !== undefined;
    // Up to the record that failed, that one included.
    const reached = failed ? Math.min(start + done.ids.length + 1, end) : end;
    if (progress) for (let i = start + 25; i < reached; i += 25) progress(`${i} / ${total}`);
    for (const id of done.ids) if (id !== null && id !== undefined) added++;
    if (failed) throw done.error;
    if (done.ids.length !== items.length) throw `the store answered ${done.ids.length} of ${items.length} records`;
  }
  ctx.absorbWorked(records);
  return { added, total };
}
