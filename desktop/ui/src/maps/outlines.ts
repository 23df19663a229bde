// The Natural Earth country outlines (public domain) at 1:50 m and 1:110 m,
// shipped with the page as TopoJSON. Each set is its own chunk, read the
// first time a map asks for it, so the page starts without them.
import type { FeatureCollection } from 'geojson';
import { feature } from 'topojson-client';
import type { GeometryCollection, Topology } from 'topojson-specification';

export type Detail = '50m' | '110m';

type CountriesTopology = Topology<{ countries: GeometryCollection }>;

const sources: Record<Detail, () => Promise<{ default: unknown }>> = {
  '50m': () => import('world-atlas/countries-50m.json'),
  '110m': () => import('world-atlas/countries-110m.json'),
};

const loaded = new Map<Detail, Promise<FeatureCollection>>();

/** The country outlines at one scale as GeoJSON features; read once per page, shared by every map. */
export function loadOutlines(detail: Detail): Promise<FeatureCollection> {
  let p = loaded.get(detail);
  if (!p) {
    p = sources[detail]().then(({ default: topo }) => {
      const t = topo as CountriesTopology;
      return feature(t, t.objects.countries) as FeatureCollection;
    });
    // A failed load (a missing chunk) may be tried again by the next map.
    p.catch(() => loaded.delete(detail));
    loaded.set(detail, p);
  }
  return p;
}
