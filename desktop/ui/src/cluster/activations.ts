// The park and summit activation lists: the feeds' JSON read into rows, and
// the search of the activation view.

export type ActivationKind = 'pota' | 'sota';

export interface ActivationSpot {
  kind: ActivationKind;
  call: string;
  freqKhz: number;
  mode: string;
  ref: string;
  place: string;
  where: string;
  comment: string;
  time: string;
}

/** A feed value as text: missing and null become "". */
function text(v: unknown): string {
  if (v === undefined || v === null) return '';
  return typeof v === 'string' ? v : typeof v === 'object' ? JSON.stringify(v) : String(v);
}

function elements(answer: string): Record<string, unknown>[] {
  let v: unknown;
  try {
    v = JSON.parse(answer);
  } catch {
    return [];
  }
  if (!Array.isArray(v)) return [];
  return v.filter((e): e is Record<string, unknown> => typeof e === 'object' && e !== null && !Array.isArray(e));
}

/** The decimal number at the start of a text ("14250.0 kHz" is 14250), else NaN. */
function leadingNumber(t: string): number {
  const m = /^\s*[+-]?(\d+(\.\d*)?|\.\d+)/.exec(t);
  return m ? Number(m[0]) : NaN;
}

/** The park feed's spots: frequencies are texts in kHz. */
export function parsePotaSpots(answer: string): ActivationSpot[] {
  const out: ActivationSpot[] = [];
  for (const e of elements(answer)) {
    const call = text(e.activator).trim().toUpperCase();
    const freqKhz = leadingNumber(text(e.frequency));
    if (call === '' || !Number.isFinite(freqKhz)) continue;
    out.push({
      kind: 'pota',
      call,
      freqKhz,
      mode: text(e.mode),
      ref: text(e.reference),
      place: text(e.name),
      where: text(e.locationDesc),
      comment: text(e.comments),
      time: text(e.spotTime),
    });
  }
  return out;
}

/**
 * The summit feed's spots: the frequency is in MHz, a JSON number or (as the
 * default host sends it) the number at the start of a text.
 */
export function parseSotaSpots(answer: string): ActivationSpot[] {
  const out: ActivationSpot[] = [];
  for (const e of elements(answer)) {
    const call = text(e.activatorCallsign).trim().toUpperCase();
    const mhz = typeof e.frequency === 'number' ? e.frequency : typeof e.frequency === 'string' ? leadingNumber(e.frequency) : NaN;
    const freqKhz = Math.round(mhz * 1e6) / 1000;
    if (call === '' || !Number.isFinite(freqKhz)) continue;
    out.push({
      kind: 'sota',
      call,
      freqKhz,
      mode: text(e.mode),
      ref: text(e.summitCode),
      place: text(e.summitName),
      where: typeof e.points === 'number' ? `${e.points} pt` : '',
      comment: text(e.comments),
      time: text(e.timeStamp),
    });
  }
  return out;
}

/** The rows whose call, reference or place holds the search text (any letter case), in the feed's order. */
export function filterActivations(rows: readonly ActivationSpot[], search: string): readonly ActivationSpot[] {
  const q = search.trim().toUpperCase();
  if (q === '') return rows;
  return rows.filter((r) => r.call.includes(q) || r.ref.toUpperCase().includes(q) || r.place.toUpperCase().includes(q));
}
