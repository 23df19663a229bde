import { geoDistance, geoInterpolate } from 'd3-geo';
import { describe, expect, it } from 'vitest';
import { continuousRing, globeFitOf, greatCirclePath, isDaytime, subsolarPoint, terminatorLine, wrapLon } from './geo';

const lonLat = (p: { lat: number; lon: number }): [number, number] => [p.lon, p.lat];
const UTC = (s: string) => Date.parse(s);

const CITIES = {
  London: { lat: 51.5074, lon: -0.1278 },
  NewYork: { lat: 40.7128, lon: -74.006 },
  Sydney: { lat: -33.8688, lon: 151.2093 },
  Tokyo: { lat: 35.6762, lon: 139.6503 },
  SanFrancisco: { lat: 37.7749, lon: -122.4194 },
  CapeTown: { lat: -33.9249, lon: 18.4241 },
  BuenosAires: { lat: -34.6037, lon: -58.3816 },
  Anchorage: { lat: 61.2181, lon: -149.9003 },
  Moscow: { lat: 55.7558, lon: 37.6173 },
  Auckland: { lat: -36.8485, lon: 174.7633 },
  Honolulu: { lat: 21.3069, lon: -157.8583 },
};

describe('greatCirclePath', () => {
  // [from, to, segments expected]: the last four cross the date line (Anchorage to Moscow near the pole).
  it.each([
    ['London', 'NewYork', 1],
    ['Sydney', 'Tokyo', 1],
    ['CapeTown', 'BuenosAires', 1],
    ['Moscow', 'Tokyo', 1],
    ['Anchorage', 'Moscow', 2],
    ['Tokyo', 'SanFrancisco', 2],
    ['Auckland', 'Honolulu', 2],
    ['Sydney', 'SanFrancisco', 2],
  ] as const)('%s to %s follows the great circle d3-geo computes', (from, to, pieces) => {
    const a = CITIES[from];
    const b = CITIES[to];
    const segments = greatCirclePath(a, b);
    expect(segments).toHaveLength(pieces);
    const pts = segments.flat();
    expect(pts).toHaveLength(49);
    const along = geoInterpolate(lonLat(a), lonLat(b));
    const total = geoDistance(lonLat(a), lonLat(b));
    pts.forEach(([lat, lon], k) => {
      // Each point is where d3-geo puts the same fraction of the way ...
      expect(geoDistance([lon, lat], along(k / 48))).toBeLessThan(1e-9);
      // ... an equal step from the one before.
      if (k > 0) expect(geoDistance([lon, lat], [pts[k - 1][1], pts[k - 1][0]])).toBeCloseTo(total / 48, 9);
    });
    expect(geoDistance([pts[0][1], pts[0][0]], lonLat(a))).toBeLessThan(1e-9);
    expect(geoDistance([pts[48][1], pts[48][0]], lonLat(b))).toBeLessThan(1e-9);
    // No piece jumps across the map.
    for (const seg of segments) for (let i = 1; i < seg.length; i++) expect(Math.abs(seg[i][1] - seg[i - 1][1])).toBeLessThan(180);
  });

  it('splits a path across the date line into one piece ending near 180 and one starting near -180', () => {
    const [east, west] = greatCirclePath({ lat: 0, lon: 170 }, { lat: 0, lon: -170 });
    expect(east[0]).toEqual([0, 170]);
    expect(east[east.length - 1][1]).toBeGreaterThan(179);
    expect(west[0][1]).toBeLessThan(-179);
    expect(west[west.length - 1][1]).toBeCloseTo(-170, 9);
    expect(east.length + west.length).toBe(49);
  });

  it('gives one segment with one point between identical points', () => {
    expect(greatCirclePath({ lat: 10, lon: 20 }, { lat: 10, lon: 20 })).toEqual([[[10, 20]]]);
  });

  it('takes the number of steps', () => {
    expect(greatCirclePath(CITIES.London, CITIES.Moscow, 4).flat()).toHaveLength(5);
  });
});

describe('sun position and the day-night line', () => {
  it.each([
    ['2000-01-01T12:00:00Z', -23.03, 0.83],
    ['2024-06-20T12:00:00Z', 23.43, 0.43],
  ])('the sun at %s stands over %f, %f', (when, lat, lon) => {
    const s = subsolarPoint(UTC(when));
    expect(s.lat).toBeCloseTo(lat, 2);
    expect(s.lon).toBeCloseTo(lon, 2);
  });

  it('puts the sun over the other side of the world twelve hours later', () => {
    const s = subsolarPoint(UTC('2024-06-21T00:00:00Z'));
    expect(Math.abs(s.lon)).toBeGreaterThan(179);
  });

  // Instants at which this sun formula gives a latitude within 0.0001 rad of 0.
  it.each(['2024-03-20T03:00:00Z', '2024-09-22T12:40:00Z'])('at the equinox %s the line runs over the poles', (when) => {
    const t = UTC(when);
    const sun = subsolarPoint(t);
    expect(Math.abs(sun.lat)).toBeLessThan(0.0001 * (180 / Math.PI));
    const line = terminatorLine(t);
    expect(line).toHaveLength(123);
    for (const [lat, lon] of line.slice(0, 121)) {
      const facing = Math.cos(((lon - sun.lon) * Math.PI) / 180) > 0;
      expect(lat).toBe(facing ? -89.9 : 89.9);
    }
  });

  // Solstices: every point of the line is a quarter turn from the sun; at the
  // sun's meridian the line reaches the polar circle of the dark pole.
  it.each([
    ['2024-06-20T20:51:00Z', -90],
    ['2024-12-21T09:21:00Z', 90],
    ['2024-06-20T12:00:00Z', -90],
  ])('at the solstice %s the line is 90° from the sun and closes at the pole %i', (when, pole) => {
    const t = UTC(when);
    const sun = subsolarPoint(t);
    expect(Math.abs(sun.lat)).toBeGreaterThan(23.4);
    const line = terminatorLine(t, 360);
    expect(line).toHaveLength(363);
    for (const [lat, lon] of line.slice(0, 361)) expect(geoDistance([lon, lat], [sun.lon, sun.lat])).toBeCloseTo(Math.PI / 2, 9);
    expect(line[0][1]).toBe(-180);
    expect(line[360][1]).toBe(180);
    expect(line.slice(361)).toEqual([
      [pole, 180],
      [pole, -180],
    ]);
    // Nearest the sun's meridian the line lies at the dark pole's polar circle (within one step).
    const k = Math.round(sun.lon + 180);
    expect(Math.abs(line[k][0]) - (90 - Math.abs(sun.lat))).toBeLessThan(0.01);
    expect(Math.sign(line[k][0])).toBe(Math.sign(pole));
  });
});

describe('isDaytime', () => {
  it.each([
    // place, time, day?
    [0, 0, '2024-03-20T12:00:00Z', true],
    [0, 180, '2024-03-20T12:00:00Z', false],
    [51.5, 0, '2024-06-21T22:30:00Z', false],
    [51.5, 0, '2024-06-21T04:30:00Z', true],
    [51.5, 0, '2024-12-21T07:30:00Z', false],
    [80, 0, '2024-06-21T00:00:00Z', true],
    [-80, 0, '2024-06-21T12:00:00Z', false],
    [-33.9, 151.2, '2024-06-21T02:00:00Z', true],
  ])('at %f, %f on %s: %s', (lat, lon, when, day) => {
    expect(isDaytime(lat, lon, UTC(when))).toBe(day);
  });
});

describe('continuousRing', () => {
  it('keeps a ring across the date line in one piece', () => {
    // Fiji-like: from 177 east across to -179 and back.
    const ring = [
      [177, -17],
      [179.9, -16],
      [-179.8, -16.5],
      [-179.5, -17],
      [179, -18],
      [177, -17],
    ];
    expect(continuousRing(ring)).toEqual([
      [177, -17],
      [179.9, -16],
      [180.2, -16.5],
      [180.5, -17],
      [179, -18],
      [177, -17],
    ]);
  });

  it('leaves a ring that does not cross untouched', () => {
    const ring = [
      [10, 50],
      [12, 50],
      [12, 52],
      [10, 50],
    ];
    expect(continuousRing(ring)).toEqual(ring);
  });

  it('shifts the other way for a ring that starts west of the line', () => {
    expect(continuousRing([[-179, 65], [179, 66], [-179, 67]])).toEqual([
      [-179, 65],
      [-181, 66],
      [-179, 67],
    ]);
  });
});

describe('globeFitOf', () => {
  it('turns to a single point, or points closer than about 1°, at zoom 3', () => {
    expect(globeFitOf([{ lat: 48, lon: 10 }, { lat: 48, lon: 10.5 }])!.zoom).toBe(3);
    expect(globeFitOf([{ lat: 40, lon: -100 }])).toEqual({ lat: expect.closeTo(40, 9), lon: expect.closeTo(-100, 9), zoom: 3 });
  });

  it('uses zoom 1 for two antipodal points', () => {
    expect(globeFitOf([{ lat: 10, lon: 20 }, { lat: -10, lon: -160 }])!.zoom).toBe(1);
  });

  it('centres between two points and zooms to show both', () => {
    const fit = globeFitOf([{ lat: 48, lon: 10 }, { lat: 48, lon: 30 }])!;
    expect(fit.lon).toBeCloseTo(20, 9);
    expect(fit.lat).toBeGreaterThan(48);
    expect(fit.zoom).toBeGreaterThan(1);
    expect(fit.zoom).toBeLessThan(5);
    // The closer the points, the nearer it comes, up to 5.
    expect(globeFitOf([{ lat: 48, lon: 10 }, { lat: 48, lon: 14 }])!.zoom).toBe(5);
  });

  it('finds the middle across the date line', () => {
    const fit = globeFitOf([{ lat: 0, lon: 170 }, { lat: 0, lon: -170 }])!;
    expect(Math.abs(fit.lon)).toBeCloseTo(180, 9);
  });

  it('gives nothing for no points', () => {
    expect(globeFitOf([])).toBeNull();
  });
});

describe('wrapLon', () => {
  it.each([
    [0, 0],
    [190, -170],
    [-190, 170],
    [540, 180],
    [-180, -180],
    [359.5, -0.5],
    [720.25, 0.25],
  ])('%f is %f', (lon, want) => {
    expect(wrapLon(lon)).toBeCloseTo(want, 9);
  });
});
