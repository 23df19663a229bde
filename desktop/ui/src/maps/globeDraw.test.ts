import { geoContains, geoDistance, geoGraticule10, geoPath } from 'd3-geo';
import { describe, expect, it } from 'vitest';
import { subsolarPoint } from './geo';
import { denseOutlines, GRATICULE, globeColours, globeProjection, groupLines, nightSide, placePoints, pointProjector, sideOf, STARS, uncut, withAlpha } from './globeDraw';
import { capOf, outlineSet } from './outlines';
import type { MapLine, MapPoint } from './scene';

const pt = (lat: number, lon: number, tip: string, r = 4): MapPoint => ({ lat, lon, col: '#2dd4bf', r, kind: 'contact', tip });

describe('points on the globe', () => {
  const W = 600;
  const H = 400;

  it('places points across the date line beside the centre and hides the far side and the rim', () => {
    const view = { lon: 179, lat: 0, zoom: 1 };
    const proj = globeProjection(view, W, H);
    const R = 200 * 0.86;
    const placed = placePoints(
      [pt(0, 179, 'centre'), pt(0, -179, 'east of the line'), pt(0, 177, 'west'), pt(0, 0, 'far side'), pt(0, -92, 'on the rim'), pt(0, -93.5, 'just inside')],
      proj,
      view,
    );
    expect(placed.map((p) => p.tip)).toEqual(['centre', 'east of the line', 'west', 'just inside']);
    const [c, e, w] = placed;
    expect(c.x).toBeCloseTo(W / 2, 6);
    expect(c.y).toBeCloseTo(H / 2, 6);
    // 2° east across the date line is to the right, 2° west to the left, by R·sin 2°.
    expect(e.x - W / 2).toBeCloseTo(R * Math.sin((2 * Math.PI) / 180), 6);
    expect(w.x - W / 2).toBeCloseTo(-R * Math.sin((2 * Math.PI) / 180), 6);
    // North is up.
    const [north] = placePoints([pt(10, 179, 'n')], proj, view);
    expect(north.y).toBeLessThan(H / 2);
  });

  it('puts points where the globe projection does, front and back told apart as by the distance', () => {
    for (const view of [
      { lon: 0, lat: 0, zoom: 1 },
      { lon: 10.5, lat: 48.1, zoom: 1.7 },
      { lon: -170, lat: -62, zoom: 0.8 },
      { lon: 179.9, lat: 89, zoom: 3 },
    ]) {
      const proj = globeProjection(view, W, H);
      const at = pointProjector(view, W, H);
      for (let lat = -85; lat <= 85; lat += 17)
        for (let lon = -180; lon < 180; lon += 23) {
          const d = geoDistance([lon, lat], [view.lon, view.lat]);
          expect(at.cos(lon, lat)).toBeCloseTo(Math.cos(d), 9);
          if (d > Math.PI / 2 - 0.01) continue;
          const [x, y] = proj([lon, lat])!;
          const [fx, fy] = at.xy(lon, lat);
          expect(fx).toBeCloseTo(x, 6);
          expect(fy).toBeCloseTo(y, 6);
        }
    }
  });

  it('grows the discs with the zoom, up to twice, never below 2.5 px, and gives hit areas 5 px wider', () => {
    const at = (zoom: number, r: number) => placePoints([pt(0, 0, 'x', r)], globeProjection({ lon: 0, lat: 0, zoom }, W, H), { lon: 0, lat: 0, zoom })[0];
    expect(at(1, 4)).toMatchObject({ rr: 4, r: 9 });
    expect(at(2, 4).rr).toBeCloseTo(5, 12);
    expect(at(8, 4).rr).toBeCloseTo(5, 12);
    expect(at(0.8, 2).rr).toBe(2.5);
  });
});

describe('the globe background', () => {
  it('puts the night side opposite the sun', () => {
    const t = Date.parse('2024-06-20T12:00:00Z');
    const sun = subsolarPoint(t);
    const night = nightSide(t);
    expect(geoContains(night, [sun.lon + 180, -sun.lat])).toBe(true);
    expect(geoContains(night, [sun.lon, sun.lat])).toBe(false);
    // The South Pole is dark in June, the North Pole lit.
    expect(geoContains(night, [0, -89])).toBe(true);
    expect(geoContains(night, [0, 89])).toBe(false);
    for (const [lon, lat] of night.coordinates[0]) expect(geoDistance([lon, lat], [sun.lon, sun.lat])).toBeCloseTo(Math.PI / 2, 6);
  });

  it('has a glow only where the rim colour is an rgba() colour', () => {
    const vars: Record<string, string> = { '--bg-0': '#eef0fa', '--bg-3': '#f2f3fc', '--border': '#dde0f5', '--accent': '#0d9488' };
    const dark = globeColours('dark', (n) => vars[n]);
    const light = globeColours('light', (n) => vars[n]);
    expect(withAlpha(dark.rim, 0.35)).toBe('rgba(45,212,191,0.35)');
    expect(withAlpha(light.rim, 0.35)).toBeNull();
    expect(light).toEqual({ sea: '#eef0fa', land: '#f2f3fc', border: '#dde0f5', graticule: 'rgba(120,130,170,0.18)', rim: '#0d9488' });
    expect(globeColours('neon', () => '').rim).toBe('#2dd4bf');
  });

  it('has 140 stars inside the canvas', () => {
    expect(STARS).toHaveLength(140);
    for (const s of STARS) {
      expect(s.x).toBeGreaterThanOrEqual(0);
      expect(s.x).toBeLessThan(1);
      expect(s.y).toBeGreaterThanOrEqual(0);
      expect(s.a).toBeGreaterThanOrEqual(0.15);
      expect(s.a).toBeLessThanOrEqual(0.45);
    }
  });
});

describe('groupLines', () => {
  it('strokes paths of one look together, in the order the looks first appear', () => {
    const l = (col: string, dash: boolean, lon: number): MapLine => ({ a: { lat: 0, lon: 0 }, b: { lat: 10, lon }, col, w: 1, op: 0.45, dash });
    const lines = [l('#a', true, 1), l('#b', true, 2), l('#a', true, 3), l('#a', false, 4)];
    expect(groupLines(lines).map((g) => g.map((x) => x.b.lon))).toEqual([[1, 3], [2], [4]]);
  });
});

describe('outline pieces on the globe', () => {
  it('knows a cap around every piece that holds all its points', async () => {
    const set = outlineSet((await import('world-atlas/countries-110m.json')).default);
    for (const piece of [...set.land.map((p) => ({ ...p, pts: p.geo.coordinates[0] })), ...set.borders.map((p) => ({ ...p, pts: p.geo.coordinates }))])
      for (const [lon, lat] of piece.pts) expect(geoDistance([lon, lat], [piece.centre.lon, piece.centre.lat])).toBeLessThanOrEqual(piece.radius + 1e-9);
  });

  it('adds points along long edges so that a moving globe can draw point to point, keeping every point and cap', async () => {
    const set = outlineSet((await import('world-atlas/countries-110m.json')).default);
    const dense = denseOutlines(set);
    const lines = (s: typeof set) => [...s.land.flatMap((p) => p.geo.coordinates), ...s.borders.map((p) => p.geo.coordinates)];
    const before = lines(set);
    const after = lines(dense);
    expect(after.length).toBe(before.length);
    let added = 0;
    after.forEach((line, i) => {
      for (let k = 1; k < line.length; k++) expect(geoDistance(line[k - 1] as [number, number], line[k] as [number, number])).toBeLessThanOrEqual((2.5 * Math.PI) / 180 + 1e-9);
      // The old points are all there, in order.
      let j = 0;
      for (const p of line) if (j < before[i].length && p[0] === before[i][j][0] && p[1] === before[i][j][1]) j++;
      expect(j).toBe(before[i].length);
      added += line.length - before[i].length;
    });
    expect(added).toBeGreaterThan(0);
    // The caps still hold the added points, so the skipping of pieces behind the globe stays right.
    for (const piece of [...dense.land.map((p) => ({ ...p, pts: p.geo.coordinates.flat() })), ...dense.borders.map((p) => ({ ...p, pts: p.geo.coordinates }))])
      for (const [lon, lat] of piece.pts) expect(geoDistance([lon, lat], [piece.centre.lon, piece.centre.lat])).toBeLessThanOrEqual(piece.radius + 1e-9);
  });

  it('tells pieces in front, across the rim and behind apart', () => {
    const piece = (lat: number, lon: number, radiusDeg: number) => ({ geo: null, centre: { lat, lon }, radius: (radiusDeg * Math.PI) / 180 });
    const view = { lat: 0, lon: 0 };
    expect(sideOf(piece(10, 10, 5), view)).toBe('front');
    expect(sideOf(piece(0, 85, 10), view)).toBe('rim');
    expect(sideOf(piece(0, 180, 10), view)).toBe('back');
    expect(sideOf(piece(0, 100, 15), view)).toBe('rim');
    expect(sideOf(piece(0, 106, 15), view)).toBe('back');
    // A cap round the whole sphere is always drawn, and cut.
    expect(sideOf(capOf([]) as never, view)).toBe('rim');
  });

  it('draws a piece in front the same without the cut at the rim', () => {
    const proj = globeProjection({ lon: 10, lat: 45, zoom: 1.3 }, 600, 500);
    // Clockwise, as the outlines' rings are.
    const square = { type: 'Polygon' as const, coordinates: [[[0, 40], [0, 55], [20, 55], [20, 40], [0, 40]]] };
    expect(geoPath(uncut(proj))(square)).toBe(geoPath(proj)(square));
  });
});

describe('the graticule in pieces', () => {
  it('holds every point of the 10° graticule, in pieces of about 10°', () => {
    const key = ([lon, lat]: number[]) => `${lon},${lat}`;
    const pieces = new Set(GRATICULE.flatMap((p) => p.geo.coordinates.map(key)));
    for (const point of geoGraticule10().coordinates.flat()) expect(pieces.has(key(point))).toBe(true);
    // Points added along meridians stay on them.
    const onLine = (v: number) => Math.abs(v / 10 - Math.round(v / 10)) < 1e-6;
    for (const [lon, lat] of GRATICULE.flatMap((p) => p.geo.coordinates)) expect(onLine(lon) || onLine(lat)).toBe(true);
    for (const p of GRATICULE) {
      const c = p.geo.coordinates;
      expect(c.length).toBeGreaterThanOrEqual(2);
      expect(geoDistance(c[0] as [number, number], c[c.length - 1] as [number, number])).toBeLessThan((12.6 * Math.PI) / 180);
    }
  });
});
