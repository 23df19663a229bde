// Geometry shared by both map renderers: great-circle paths, the sun's
// position, the day-night line, day or night at a place, outline rings made
// continuous across the date line, and the globe's view of a set of points.
import type { LatLon } from '../domain/grid';

export type { LatLon };

const RAD = Math.PI / 180;
const DEG = 180 / Math.PI;
const DAY_MS = 86_400_000;

/** A longitude brought into −180 … 180. */
export function wrapLon(lon: number): number {
  const w = (((lon + 180) % 360) + 360) % 360 - 180;
  // Keep +180 as it came rather than turning it into −180.
  return w === -180 && lon > 0 ? 180 : w;
}

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Angular distance in radians between two positions (haversine form, good for tiny angles). */
export function angularDistance(a: LatLon, b: LatLon): number {
  const p1 = a.lat * RAD;
  const p2 = b.lat * RAD;
  const h = Math.sin((p2 - p1) / 2) ** 2 + Math.cos(p1) * Math.cos(p2) * Math.sin(((b.lon - a.lon) * RAD) / 2) ** 2;
  return 2 * Math.asin(Math.min(1, Math.sqrt(h)));
}

/**
 * The great circle from a to b as n + 1 points [lat, lon], split into a new
 * segment wherever it crosses the date line (so a flat map draws two pieces,
 * not a line across the whole world). Identical points give one segment with
 * the start point only.
 */
export function greatCirclePath(a: LatLon, b: LatLon, n = 48): [number, number][][] {
  const p1 = a.lat * RAD;
  const l1 = a.lon * RAD;
  const p2 = b.lat * RAD;
  const l2 = b.lon * RAD;
  const d = angularDistance(a, b);
  if (!Number.isFinite(d) || d < 1e-9) return [[[a.lat, a.lon]]];
  const sd = Math.sin(d);
  const segments: [number, number][][] = [];
  let seg: [number, number][] = [];
  let prevLon = NaN;
  for (let k = 0; k <= n; k++) {
    const f = k / n;
    const A = Math.sin((1 - f) * d) / sd;
    const B = Math.sin(f * d) / sd;
    const x = A * Math.cos(p1) * Math.cos(l1) + B * Math.cos(p2) * Math.cos(l2);
    const y = A * Math.cos(p1) * Math.sin(l1) + B * Math.cos(p2) * Math.sin(l2);
    const z = A * Math.sin(p1) + B * Math.sin(p2);
    const lat = Math.atan2(z, Math.sqrt(x * x + y * y)) * DEG;
    const lon = Math.atan2(y, x) * DEG;
    if (seg.length > 0 && Math.abs(lon - prevLon) > 180) {
      segments.push(seg);
      seg = [];
    }
    seg.push([lat, lon]);
    prevLon = lon;
  }
  segments.push(seg);
  return segments;
}

/** Where the sun stands overhead at time t (ms since 1970), to a few hundredths of a degree. */
export function subsolarPoint(t: number): LatLon {
  const D = t / DAY_MS - 10957.5;
  const L = (280.46 + 0.9856474 * D) % 360;
  const g = ((357.528 + 0.9856003 * D) % 360) * RAD;
  const lambda = (L + 1.915 * Math.sin(g) + 0.02 * Math.sin(2 * g)) * RAD;
  const eps = (23.439 - 0.0000004 * D) * RAD;
  const lat = Math.asin(Math.sin(eps) * Math.sin(lambda)) * DEG;
  const ra = Math.atan2(Math.cos(eps) * Math.sin(lambda), Math.cos(lambda)) * DEG;
  const theta = (280.46061837 + 360.98564736629 * D) % 360;
  const lon = ((ra - theta + 540) % 360) - 180;
  return { lat, lon };
}

/**
 * The day-night line at time t: n + 1 points [lat, lon] from longitude −180
 * to 180, then two points at the night pole that close the list around the
 * night side.
 */
export function terminatorLine(t: number, n = 120): [number, number][] {
  const sun = subsolarPoint(t);
  const phi = sun.lat * RAD;
  const pts: [number, number][] = [];
  for (let k = 0; k <= n; k++) {
    const lon = -180 + (360 * k) / n;
    const h = (lon - sun.lon) * RAD;
    const lat = Math.abs(phi) < 0.0001 ? (Math.cos(h) > 0 ? -89.9 : 89.9) : Math.atan(-Math.cos(h) / Math.tan(phi)) * DEG;
    pts.push([lat, lon]);
  }
  const pole = sun.lat >= 0 ? -90 : 90;
  pts.push([pole, 180], [pole, -180]);
  return pts;
}

/** Whether the sun is above the horizon at a place (a simple formula, good enough for band conditions). */
export function isDaytime(lat: number, lon: number, t: number = Date.now()): boolean {
  const d = (t / DAY_MS) % 365.25;
  const decl = -23.44 * RAD * Math.cos(((2 * Math.PI) / 365.25) * (d + 10));
  const hour = ((((t % DAY_MS) / 3_600_000 - 12) * 15 + lon) * RAD);
  const phi = lat * RAD;
  return Math.asin(Math.sin(phi) * Math.sin(decl) + Math.cos(phi) * Math.cos(decl) * Math.cos(hour)) > 0;
}

/**
 * A ring of [lon, lat] made continuous: wherever the stored longitude jumps by
 * more than 180° from the point before, the rest of the ring is shifted by a
 * whole turn, so a country across the date line is not smeared over the map.
 */
export function continuousRing(ring: readonly (readonly number[])[]): [number, number][] {
  const out: [number, number][] = [];
  let offset = 0;
  for (let i = 0; i < ring.length; i++) {
    const [lon, lat] = ring[i];
    if (i > 0) {
      const prev = ring[i - 1][0];
      if (lon - prev > 180) offset -= 360;
      else if (lon - prev < -180) offset += 360;
    }
    out.push([lon + offset, lat]);
  }
  return out;
}

/** Where the globe turns to show a set of points, and how far it zooms in. */
export function globeFitOf(points: readonly LatLon[]): { lat: number; lon: number; zoom: number } | null {
  if (points.length === 0) return null;
  let x = 0;
  let y = 0;
  let z = 0;
  for (const p of points) {
    const phi = p.lat * RAD;
    const lam = p.lon * RAD;
    x += Math.cos(phi) * Math.cos(lam);
    y += Math.cos(phi) * Math.sin(lam);
    z += Math.sin(phi);
  }
  const len = Math.hypot(x, y, z) || 1;
  const centre = { lat: Math.asin(clamp(z / len, -1, 1)) * DEG, lon: Math.atan2(y / len, x / len) * DEG };
  let spread = 0;
  for (const p of points) spread = Math.max(spread, angularDistance(centre, p));
  const zoom = spread < 0.02 ? 3 : clamp(0.78 / (0.86 * Math.sin(Math.min(spread + 0.12, Math.PI / 2))), 1, 5);
  return { ...centre, zoom };
}
