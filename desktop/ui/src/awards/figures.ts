// Award progress, counted in the page from the worked-before maps, this run's
// log and the confirmations. Nothing here is stored: the view recomputes the
// figures whenever the store fields under them change.
import { entityOf, prefixMap } from '../domain/entities';
import { gridToLatLon } from '../domain/grid';
import { wabSquare } from './wab';
import { usStates } from '../services';

export const WAB_LEVELS: readonly { name: string; threshold: number }[] = [
  { name: 'Basic', threshold: 300 },
  { name: 'Bronze', threshold: 600 },
  { name: 'Silver', threshold: 900 },
  { name: 'Gold', threshold: 1200 },
  { name: 'Platinum', threshold: 1500 },
  { name: 'Sapphire', threshold: 1800 },
];

/** The bands of the "Countries by band" card, the band plan's order. */
export const AWARD_BANDS: readonly string[] = ['160m', '80m', '60m', '40m', '30m', '20m', '17m', '15m', '12m', '10m', '6m'];
/** The bands of the 5-band award. */
export const FIVE_BANDS: readonly string[] = ['80m', '40m', '20m', '15m', '10m'];

/** The first level above `count` squares, or null once the last level is reached. */
export function nextWabLevel(count: number): { name: string; threshold: number } | null {
  return WAB_LEVELS.find((l) => l.threshold > count) ?? null;
}

/** Number of distinct country names in the prefix table. */
export const PREFIX_TABLE_SIZE = new Set(prefixMap.values()).size;

/** What the awards count as confirmed: the confirmed calls and the confirmed calls by US state. */
export interface AwardConfirmations {
  calls: readonly string[];
  byState: Readonly<Record<string, readonly string[]>>;
}

/**
 * The confirmations the awards read, taken from the store. The one place
 * that knows where confirmations are kept, so the awards follow when the
 * services keep them differently.
 */
export function awardConfirmations(s: { confirmed?: Record<string, string[]>; confirmedStates?: Record<string, string[]> }): AwardConfirmations {
  return { calls: Object.keys(s.confirmed ?? {}), byState: s.confirmedStates ?? {} };
}

export interface AwardInput {
  worked: Record<string, number>;
  dxccBands: Record<string, string[]>;
  workedGrids: Record<string, number>;
  log: readonly { grid?: string; simulated?: boolean }[];
  confirmations: AwardConfirmations;
}

export interface FiveBandRow {
  country: string;
  bands: readonly string[];
}

export interface AwardFigures {
  countries: number;
  bandSlots: number;
  fiveBand: number;
  grids: number;
  fields: number;
  prefixTable: number;
  confirmedCountries: number;
  states: number;
  wab: number;
  /** The next Worked All Britain level, or null once the last is reached. */
  nextWab: { name: string; threshold: number } | null;
  /** Countries worked per band of AWARD_BANDS. */
  perBand: Record<string, number>;
  /** Every worked country that lacks at least one of the five bands, with the five bands it has. */
  fiveBandGaps: FiveBandRow[];
}

/** The distinct WAB squares of the worked grids and this run's (real) contacts. */
export function wabSquares(workedGrids: Record<string, number>, log: AwardInput['log']): Set<string> {
  const squares = new Set<string>();
  const add = (grid: string) => {
    const p = gridToLatLon(grid);
    const sq = p ? wabSquare(p.lat, p.lon) : null;
    if (sq) squares.add(sq);
  };
  for (const g of Object.keys(workedGrids)) add(g);
  for (const c of log) if (!c.simulated && c.grid) add(c.grid.toUpperCase());
  return squares;
}

export function awardFigures(input: AwardInput): AwardFigures {
  // Country -> bands worked (lower case), with the countries only `worked` knows.
  const bands = new Map<string, Set<string>>();
  for (const [country, list] of Object.entries(input.dxccBands)) bands.set(country, new Set(list.map((b) => b.toLowerCase())));
  for (const call of Object.keys(input.worked)) {
    const c = entityOf(call);
    if (c && !bands.has(c)) bands.set(c, new Set());
  }
  let bandSlots = 0;
  let fiveBand = 0;
  const perBand: Record<string, number> = Object.fromEntries(AWARD_BANDS.map((b) => [b, 0]));
  const fiveBandGaps: FiveBandRow[] = [];
  for (const [country, set] of bands) {
    bandSlots += set.size;
    for (const b of AWARD_BANDS) if (set.has(b)) perBand[b] += 1;
    const have = FIVE_BANDS.filter((b) => set.has(b));
    if (have.length === FIVE_BANDS.length) fiveBand += 1;
    else fiveBandGaps.push({ country, bands: have });
  }
  const gridKeys = Object.keys(input.workedGrids);
  const confirmedCountries = new Set<string>();
  for (const call of input.confirmations.calls) {
    const c = entityOf(call);
    if (c) confirmedCountries.add(c);
  }
  const states = usStates.filter(([code]) => (input.confirmations.byState[code]?.length ?? 0) > 0).length;
  const wab = wabSquares(input.workedGrids, input.log).size;
  return {
    countries: bands.size,
    bandSlots,
    fiveBand,
    grids: gridKeys.length,
    fields: new Set(gridKeys.map((g) => g.slice(0, 2).toUpperCase())).size,
    prefixTable: PREFIX_TABLE_SIZE,
    confirmedCountries: confirmedCountries.size,
    states,
    wab,
    nextWab: nextWabLevel(wab),
    perBand,
    fiveBandGaps,
  };
}

/** The "Closest to 5-band" list: filtered by name, most of the five bands first, then by name. */
export function closestToFiveBand(rows: readonly FiveBandRow[], filter: string, locale?: string): FiveBandRow[] {
  const f = filter.trim().toUpperCase();
  return rows
    .filter((r) => r.country.toUpperCase().includes(f))
    .sort((a, b) => b.bands.length - a.bands.length || a.country.localeCompare(b.country, locale));
}
