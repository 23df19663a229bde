// The figures of the Statistics view, worked out on the page from the
// contacts: furthest and shortest, the values worked most and the rarest
// country, the busiest day, the days on air and the operating sessions.
import type { QsoDto } from '../backend/types';
import type { SessionQso } from '../domain/adif';
import { entityOf } from '../domain/entities';
import { formatDistance, gridDistanceKm } from '../domain/grid';
import { isShownTime, utcDate } from '../domain/time';
import { rowOfDto } from '../log';

/** One contact as the figures read it. */
export interface StatRecord {
  call: string;
  grid: string;
  rstSent: string;
  rstRcvd: string;
  freqKhz: number;
  band: string;
  timeMs: number;
  myCall: string;
  myGrid: string;
  comment: string;
  mode: string;
}

/** A stored row as the figures read it: the Log view's row form, then the session form's defaults. */
export function statOfDto(q: QsoDto): StatRecord {
  return statOfSession(rowOfDto(q));
}

export function statOfSession(q: SessionQso): StatRecord {
  return {
    call: q.call,
    grid: q.grid,
    rstSent: q.rstSent,
    rstRcvd: q.rstRcvd,
    freqKhz: q.freqKhz,
    band: q.band,
    timeMs: q.timeMs,
    myCall: q.myCall,
    myGrid: q.myGrid,
    comment: q.comment ?? '',
    mode: q.mode ?? '',
  };
}

/** A value and how often it occurs. */
export interface Counted {
  value: string;
  count: number;
}

/** Counts trimmed, non-empty values, remembering the order each first appeared in. */
export class Tally {
  private readonly counts = new Map<string, number>();

  add(raw: string | null | undefined): void {
    const v = raw ? raw.trim() : '';
    if (v !== '') this.counts.set(v, (this.counts.get(v) ?? 0) + 1);
  }

  get distinct(): number {
    return this.counts.size;
  }

  /** The value counted most; a tie goes to the one that appeared first. */
  top(): Counted | null {
    return this.pick((c, best) => c > best);
  }

  /** The value counted least; a tie goes to the one that appeared first. */
  rarest(): Counted | null {
    return this.pick((c, best) => c < best);
  }

  private pick(better: (c: number, best: number) => boolean): Counted | null {
    let best: Counted | null = null;
    for (const [value, count] of this.counts) if (best === null || better(count, best.count)) best = { value, count };
    return best;
  }
}

export interface Reach {
  call: string;
  km: number;
}

export interface Summary {
  count: number;
  furthest: Reach | null;
  shortest: Reach | null;
  totalKm: number;
  band: Counted | null;
  mode: Counted | null;
  country: Counted | null;
  rarest: Counted | null;
  call: Counted | null;
  grid: Counted | null;
  bestDay: Counted | null;
  days: number;
}

const DAY_MS = 86_400_000;

/** One pass over the records; `myGrid` is the station grid, trimmed and upper-cased. */
export function summarize(records: readonly StatRecord[], myGrid: string): Summary {
  const band = new Tally();
  const mode = new Tally();
  const country = new Tally();
  const call = new Tally();
  const grid = new Tally();
  // UTC days by their number, in the order first seen; the text only for the winner.
  const days = new Map<number, number>();
  let furthest: Reach | null = null;
  let shortest: Reach | null = null;
  let totalKm = 0;
  // Most logs hold a few calls and squares many times: each looked up once.
  const countryOf = new Map<string, string | null>();
  const kmOf = new Map<string, number | null>();
  const squareOf = new Map<string, string>();
  for (const r of records) {
    if (myGrid !== '' && r.grid) {
      let km = kmOf.get(r.grid);
      if (km === undefined) kmOf.set(r.grid, (km = gridDistanceKm(myGrid, r.grid)));
      if (km !== null) {
        if (furthest === null || km > furthest.km) furthest = { call: r.call, km };
        if (shortest === null || km < shortest.km) shortest = { call: r.call, km };
        totalKm += km;
      }
    }
    band.add(r.band);
    mode.add(r.mode);
    call.add(r.call);
    if (r.grid) {
      let square = squareOf.get(r.grid);
      if (square === undefined) squareOf.set(r.grid, (square = r.grid.trim().slice(0, 4).toUpperCase()));
      grid.add(square);
    }
    // A day is checked for being a date once, when it is first seen; a time
    // that cannot be shown is on no day.
    const day = Math.floor(r.timeMs / DAY_MS);
    const seen = days.get(day);
    if (seen !== undefined) days.set(day, seen + 1);
    else if (utcDate(day * DAY_MS) !== '') days.set(day, 1);
    let c = countryOf.get(r.call);
    if (c === undefined) countryOf.set(r.call, (c = entityOf(r.call)));
    country.add(c);
  }
  let bestDay: Counted | null = null;
  for (const [day, count] of days)
    if (bestDay === null || count > bestDay.count) bestDay = { value: utcDate(day * DAY_MS), count };
  return {
    count: records.length,
    furthest,
    shortest,
    totalKm,
    band: band.top(),
    mode: mode.top(),
    country: country.top(),
    rarest: country.rarest(),
    call: call.top(),
    grid: grid.top(),
    bestDay,
    days: days.size,
  };
}

/** Contacts following each other by less than this are one operating session. */
export const SESSION_GAP_MS = 5_400_000;

export interface Sessions {
  /** Contacts of the busiest session; 0 without contacts. */
  most: number;
  /** End minus start of the longest session. */
  longestMs: number;
  count: number;
}

/** The records from `sinceMs` on; a time that cannot be shown is in no run of the program. */
export const recordsSince = (records: readonly StatRecord[], sinceMs: number) => records.filter((r) => isShownTime(r.timeMs) && r.timeMs >= sinceMs);

/** The operating sessions; a contact whose time cannot be shown is in none. */
export function operatingSessions(records: readonly StatRecord[]): Sessions {
  const times = Float64Array.from(records.filter((r) => isShownTime(r.timeMs)), (r) => r.timeMs).sort();
  let most = 0;
  let longestMs = 0;
  let count = 0;
  let start = 0;
  let end = 0;
  let n = 0;
  for (const t of times) {
    if (n > 0 && t - end < SESSION_GAP_MS) {
      end = t;
      n++;
    } else {
      start = end = t;
      n = 1;
      count++;
    }
    most = Math.max(most, n);
    longestMs = Math.max(longestMs, end - start);
  }
  return { most, longestMs, count };
}

/** "—" for none; minutes below an hour; hours and minutes from an hour on. */
export function formatDuration(ms: number): string {
  if (ms === 0) return '—';
  const min = Math.round(ms / 60_000);
  if (min < 60) return `${min} min`;
  return `${Math.floor(min / 60)} h ${min % 60} min`;
}

/** A value and how often it came, the count grouped like the other figures. */
export const countedText = (c: Counted | null, locale?: string) => (c ? `${c.value} · ${c.count.toLocaleString(locale)}` : '—');

export const reachText = (r: Reach | null, unit: string, locale?: string) =>
  r ? `${r.call} · ${formatDistance(r.km, unit, locale)}` : '—';

export const totalText = (km: number, unit: string, locale?: string) => (km === 0 ? '—' : formatDistance(km, unit, locale));

/** The rows every card shows, in their order. */
export function commonRows(s: Summary, unit: string, locale?: string): [string, string][] {
  return [
    ['Furthest QSO', reachText(s.furthest, unit, locale)],
    ['Shortest QSO', reachText(s.shortest, unit, locale)],
    ['Country worked most', countedText(s.country, locale)],
    ['Most worked band', countedText(s.band, locale)],
    ['Most worked mode', countedText(s.mode, locale)],
    ['Rarest DXCC worked', countedText(s.rarest, locale)],
    ['Callsign worked most', countedText(s.call, locale)],
    ['Most worked grid', countedText(s.grid, locale)],
    ['Total distance worked', totalText(s.totalKm, unit, locale)],
  ];
}
