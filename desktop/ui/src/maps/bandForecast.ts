// Band conditions from the solar feed: the feed rates band groups by day and
// by night; each band takes the rating of its group for the time of day at
// the operator's locator.
import type { SolarData } from '../backend/types';

const GROUP_OF: Record<string, string> = {
  '80m': '80m-40m',
  '40m': '80m-40m',
  '30m': '30m-20m',
  '20m': '30m-20m',
  '17m': '17m-15m',
  '15m': '17m-15m',
  '12m': '12m-10m',
  '10m': '12m-10m',
};

const VALUE_OF: Record<string, number> = { Good: 0.85, Fair: 0.55, Poor: 0.2 };

export interface Forecast {
  v: number;
  word: string;
}

/** The feed's rating of a band for day or night, or null when the feed says nothing usable. */
export function bandForecast(band: string, solar: SolarData | null | undefined, isDay: boolean): Forecast | null {
  const group = GROUP_OF[band];
  if (!group || !solar) return null;
  const row = solar.bands.find((b) => b.name === group);
  const word = row ? (isDay ? row.day : row.night) : null;
  if (typeof word !== 'string' || !Object.prototype.hasOwnProperty.call(VALUE_OF, word)) return null;
  return { v: VALUE_OF[word], word };
}

/** The bar of one band: its width in per cent and its colour ("none" without a forecast). */
export function forecastBar(f: Forecast | null): { width: number; tone: 'bad' | 'warn' | 'ok' | 'none' } {
  if (!f) return { width: 4, tone: 'none' };
  return { width: Math.max(f.v, 0.04) * 100, tone: f.v < 0.34 ? 'bad' : f.v < 0.67 ? 'warn' : 'ok' };
}

/** The figures line, each figure only when the feed gave it. */
export function solarFigures(solar: SolarData): string[] {
  const out: string[] = [];
  if (solar.flux !== null && solar.flux !== undefined) out.push(`SFI ${solar.flux}`);
  if (solar.k_index !== null && solar.k_index !== undefined) out.push(`K ${solar.k_index}`);
  if (solar.a_index !== null && solar.a_index !== undefined) out.push(`A ${solar.a_index}`);
  if (solar.sunspots !== null && solar.sunspots !== undefined) out.push(`SSN ${solar.sunspots}`);
  return out;
}
