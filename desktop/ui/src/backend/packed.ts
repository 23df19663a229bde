// The worked summary as the program's scheme carries it (packed, see the
// core's qso_worked_summary), read back into the groups its JSON answer gives.
import { nextTask } from './task';
import type { WorkedGroup } from './types';

/** Summary entries unpacked in one task: about 10 ms at 100,000 contacts. */
export const UNPACK_SLICE = 10_000;

/**
 * The groups of a packed worked summary: a line of JSON
 * [t0, wt, wn, wi, texts, calls], then per call its number of entries and per
 * entry the places of its band and square in `texts` and its time less t0,
 * each number as base-64 digits ('0' + d), most significant first, in wn, wi,
 * wi and wt digits. A body of one line is the summary's JSON itself (the
 * core writes that when a time would not come back exactly). A large summary
 * is unpacked some `UNPACK_SLICE` entries at a time, each in a task of its
 * own, so the page keeps drawing while it is read.
 */
export async function unpackWorkedSummary(body: string): Promise<WorkedGroup[]> {
  const line = body.indexOf('\n');
  if (line < 0) return JSON.parse(body) as WorkedGroup[];
  const head = JSON.parse(body.slice(0, line)) as Head;
  const out: WorkedGroup[] = [];
  let at = line + 1;
  while (out.length < head[5].length) {
    if (out.length > 0) await nextTask();
    at = unpackSlice(body, at, head, out);
  }
  return out;
}

type Head = [t0: number, wt: number, wn: number, wi: number, texts: string[], calls: string[]];

/**
 * Unpacks the groups of the calls after those in `out`, from `at` on, until
 * `UNPACK_SLICE` entries are read or the calls end; answers where it stopped.
 */
function unpackSlice(body: string, at: number, head: Head, out: WorkedGroup[]): number {
  const [t0, wt, wn, wi, texts, calls] = head;
  // The digits are read inline: a helper that moves a shared position is
  // slower here (bench/README.md).
  for (let i = out.length, read = 0; i < calls.length && read < UNPACK_SLICE; i++) {
    let n = 0;
    for (let k = 0; k < wn; k++) n = n * 64 + (body.charCodeAt(at++) - 48);
    read += n;
    // Made at its full length: an array grown by push keeps room to spare
    // (bench/README.md).
    const g = new Array<string | number>(1 + 3 * n);
    g[0] = calls[i];
    for (let j = 1; n > 0; n--) {
      let band = 0;
      let square = 0;
      let t = 0;
      for (let k = 0; k < wi; k++) band = band * 64 + (body.charCodeAt(at++) - 48);
      for (let k = 0; k < wi; k++) square = square * 64 + (body.charCodeAt(at++) - 48);
      for (let k = 0; k < wt; k++) t = t * 64 + (body.charCodeAt(at++) - 48);
      g[j++] = texts[band];
      g[j++] = texts[square];
      g[j++] = t0 + t;
    }
    out.push(g as WorkedGroup);
  }
  return at;
}
