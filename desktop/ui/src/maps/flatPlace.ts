// Where the flat map puts things: the three copies of the world side by side
// (so that panning across the date line finds stations and paths there too),
// the hit areas of the markers in every copy, and the framing of a fit.
import type { LatLon } from './geo';
import type { HitArea } from './hit';
import type { MapPoint } from './scene';

/** The three copies of the world, in degrees of longitude: west, main, east. */
export const COPIES = [-360, 0, 360] as const;

/** The scene's points as hit areas at map pixels, in all three copies of the world (`worldPx` wide each). */
export function flatHitAreas(points: readonly MapPoint[], project: (lat: number, lon: number) => { x: number; y: number }, worldPx: number): HitArea[] {
  const out: HitArea[] = [];
  for (const p of points) {
    const at = project(p.lat, p.lon);
    for (const copy of [-1, 0, 1]) out.push({ x: at.x + copy * worldPx, y: at.y, r: p.r + 3, tip: p.tip });
  }
  return out;
}

/**
 * The points of a fit, each moved by whole turns to lie within half a turn
 * of the first, so that two stations on either side of the date line are
 * framed across it rather than across the whole world.
 */
export function fitLatLngs(points: readonly LatLon[]): [number, number][] {
  if (points.length === 0) return [];
  const ref = points[0].lon;
  return points.map((p) => [p.lat, p.lon + 360 * Math.round((ref - p.lon) / 360)]);
}
