// Maidenhead locators, great-circle distance and initial bearing.

export interface LatLon {
  lat: number;
  lon: number;
}

const EARTH_RADIUS_KM = 6371;
const KM_PER_MILE = 1.609344;
const LOCATOR = /^[A-R]{2}[0-9]{2}([A-X]{2})?$/;

const letter = (s: string, i: number) => s.charCodeAt(i) - 65;
const digit = (s: string, i: number) => s.charCodeAt(i) - 48;
const rad = (deg: number) => (deg * Math.PI) / 180;

/** The centre of a four- or six-character locator's square, or null for anything else. */
export function gridToLatLon(locator: string | null | undefined): LatLon | null {
  if (typeof locator !== 'string') return null;
  const g = locator.trim().toUpperCase();
  if (!LOCATOR.test(g)) return null;
  let lon = letter(g, 0) * 20 - 180 + digit(g, 2) * 2;
  let lat = letter(g, 1) * 10 - 90 + digit(g, 3);
  if (g.length === 6) {
    lon += (letter(g, 4) * 2) / 24 + 1 / 24;
    lat += letter(g, 5) / 24 + 1 / 48;
  } else {
    lon += 1;
    lat += 0.5;
  }
  return { lat, lon };
}

/** Haversine distance in whole kilometres. */
export function pointDistanceKm(a: LatLon, b: LatLon): number {
  const dPhi = rad(b.lat - a.lat);
  const dLambda = rad(b.lon - a.lon);
  const h = Math.sin(dPhi / 2) ** 2 + Math.cos(rad(a.lat)) * Math.cos(rad(b.lat)) * Math.sin(dLambda / 2) ** 2;
  // Rounding can push h a hair above 1 for antipodes; asin would give NaN.
  return Math.round(2 * EARTH_RADIUS_KM * Math.asin(Math.min(1, Math.sqrt(h))));
}

/** Initial bearing from a to b in whole degrees (0 to 360; 359.5 and up shows as 360). */
export function pointBearing(from: LatLon, to: LatLon): number {
  const p1 = rad(from.lat);
  const p2 = rad(to.lat);
  const dl = rad(to.lon - from.lon);
  const theta = Math.atan2(Math.sin(dl) * Math.cos(p2), Math.cos(p1) * Math.sin(p2) - Math.sin(p1) * Math.cos(p2) * Math.cos(dl));
  return Math.round(((theta * 180) / Math.PI + 360) % 360);
}

export function gridDistanceKm(a: string, b: string): number | null {
  const pa = gridToLatLon(a);
  const pb = gridToLatLon(b);
  return pa && pb ? pointDistanceKm(pa, pb) : null;
}

export function gridBearing(from: string, to: string): number | null {
  const pa = gridToLatLon(from);
  const pb = gridToLatLon(to);
  return pa && pb ? pointBearing(pa, pb) : null;
}

// Making a number format is slow next to using one; lists format hundreds of distances.
const formats = new Map<string, Intl.NumberFormat>();

/** A distance for display in the chosen unit ("km" or "mi"), grouped by the page's locale. */
export function formatDistance(km: number, unit: string, locale?: string): string {
  const value = Math.round(unit === 'mi' ? km / KM_PER_MILE : km);
  const key = locale ?? '';
  let f = formats.get(key);
  if (!f) formats.set(key, (f = new Intl.NumberFormat(locale)));
  return `${f.format(value)} ${unit}`;
}
