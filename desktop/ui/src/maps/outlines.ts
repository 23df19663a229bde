// The Natural Earth country outlines (public domain) at 1:50 m and 1:110 m,
// shipped with the page as TopoJSON. Each set is its own chunk, read the
// first time a map asks for it, so the page starts without them.
//
// The countries are drawn as the land they cover (filled once, its coast
// stroked) and the borders between them (each stroked once, not twice as two
// neighbours' edges), cut into pieces that each know the cap of the sphere
// they lie in, so a renderer can skip the pieces out of view.
import type { LineString, MultiLineString, MultiPolygon, Polygon, Position } from 'geojson';
import { feature, mesh } from 'topojson-client';
import { angularDistance, clamp, type LatLon } from './geo';

export type Detail = '50m' | '110m';

// The topology and collection types as the TopoJSON reader declares them.
type Topology = Parameters<typeof mesh>[0];
type Collection = Extract<NonNullable<Parameters<typeof mesh>[1]>, { type: 'GeometryCollection' }>;
type CountriesTopology = Topology & { objects: { countries: Collection; land: Collection } };

/** A piece of outline and the smallest cap around it that we know: centre and angular radius (radians). */
export interface Piece<G> {
  geo: G;
  centre: LatLon;
  radius: number;
}

export interface OutlineSet {
  land: Piece<Polygon>[];
  borders: Piece<LineString>[];
}

const sources: Record<Detail, () => Promise<{ default: unknown }>> = {
  '50m': () => import('world-atlas/countries-50m.json'),
  '110m': () => import('world-atlas/countries-110m.json'),
};

/** The cap around a list of [lon, lat] points: their mean direction and the farthest point's distance from it. */
export function capOf(points: readonly Position[]): { centre: LatLon; radius: number } {
  const RAD = Math.PI / 180;
  let x = 0;
  let y = 0;
  let z = 0;
  for (const [lon, lat] of points) {
    x += Math.cos(lat * RAD) * Math.cos(lon * RAD);
    y += Math.cos(lat * RAD) * Math.sin(lon * RAD);
    z += Math.sin(lat * RAD);
  }
  const len = Math.hypot(x, y, z);
  // Points all round the sphere (or none) have no useful cap: the whole sphere.
  if (len < 1e-9) return { centre: { lat: 0, lon: 0 }, radius: Math.PI };
  const centre = { lat: Math.asin(clamp(z / len, -1, 1)) / RAD, lon: Math.atan2(y, x) / RAD };
  let radius = 0;
  for (const [lon, lat] of points) radius = Math.max(radius, angularDistance(centre, { lat, lon }));
  return { centre, radius };
}

/** Land and borders of a countries topology, cut into pieces with their caps. */
export function outlineSet(topo: unknown): OutlineSet {
  const t = topo as CountriesTopology;
  const land: Piece<Polygon>[] = [];
  for (const f of feature(t, t.objects.land).features) {
    const g = f.geometry as Polygon | MultiPolygon | null;
    if (!g) continue;
    const polygons = g.type === 'Polygon' ? [g.coordinates] : g.coordinates;
    for (const coordinates of polygons) land.push({ geo: { type: 'Polygon', coordinates }, ...capOf(coordinates[0]) });
  }
  const lines = (mesh(t, t.objects.countries, (a, b) => a !== b) as MultiLineString).coordinates;
  const borders = lines.map((coordinates) => ({ geo: { type: 'LineString', coordinates } as LineString, ...capOf(coordinates) }));
  return { land, borders };
}

const loaded = new Map<Detail, Promise<OutlineSet>>();

/** The outlines at one scale; read once per page, shared by every map. */
export function loadOutlines(detail: Detail): Promise<OutlineSet> {
  let p = loaded.get(detail);
  if (!p) {
    p = sources[detail]().then(({ default: topo }) => outlineSet(topo));
    // A failed load (a missing chunk) may be tried again by the next map.
    p.catch(() => loaded.delete(detail));
    loaded.set(detail, p);
  }
  return p;
}
