// Importing ADIF text into the open store, one contact at a time, in file
// order, with the occurrence count that lets a file holding the same contact
// twice add it twice, and a second import of the same file add nothing.
import type { QsoDto } from '../backend/types';
import { parseAdif, type ParsedQso } from './adif';

export interface ImportContext {
  qsoAdd(qso: QsoDto, nth: number): Promise<number | null>;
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
 * Parses the text and adds every record through `qso_add`. The progress
 * receiver gets "i / total" before every 25th record. Fails with the first
 * error of `qso_add`; what was added before stays, and the worked-before maps
 * are then left to the periodic refresh.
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
  for (let i = 0; i < total; i++) {
    if (i % 25 === 0 && progress) progress(`${i} / ${total}`);
    const r = records[i];
    const mode = r.mode === '' ? 'SSB' : r.mode;
    const key = `${r.call}|${r.band}|${r.timeMs}|${mode}`;
    const nth = (seen.get(key) ?? 0) + 1;
    seen.set(key, nth);
    const id = await ctx.qsoAdd(
      {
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
    );
    if (id !== null && id !== undefined) added++;
  }
  ctx.absorbWorked(records);
  return { added, total };
}
