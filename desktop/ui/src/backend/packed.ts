// The worked summary as the program's scheme carries it (packed, see the
// core's qso_worked_summary), read back into the groups its JSON answer gives.
import type { WorkedGroup } from './types';

/**
 * The groups of a packed worked summary: a line of JSON
 * [t0, wt, wn, wi, texts, calls], then per call its number of entries and per
 * entry the places of its band and square in `texts` and its time less t0,
 * each number as base-64 digits ('0' + d), most significant first, in wn, wi,
 * wi and wt digits. A body of one line is the summary's JSON itself (the
 * core writes that when a time would not come back exactly).
 */
export function unpackWorkedSummary(body: string): WorkedGroup[] {
  const line = body.indexOf('\n');
  if (line < 0) return JSON.parse(body) as WorkedGroup[];
  const [t0, wt, wn, wi, texts, calls] = JSON.parse(body.slice(0, line)) as [number, number, number, number, string[], string[]];
  // The digits are read inline: a helper that moves a shared position is
  // slower here (bench/README.md).
  let at = line + 1;
  const out: WorkedGroup[] = [];
  for (let i = 0; i < calls.length; i++) {
    let n = 0;
    for (let k = 0; k < wn; k++) n = n * 64 + (body.charCodeAt(at++) - 48);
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
  return out;
}
