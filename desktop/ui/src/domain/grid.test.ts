import { describe, expect, it } from 'vitest';
import { formatDistance, gridBearing, gridDistanceKm, gridToLatLon, pointBearing, pointDistanceKm } from './grid';

describe('gridToLatLon', () => {
  it('gives the centre of a square or subsquare', () => {
    expect(gridToLatLon('JO01')).toEqual({ lat: 51.5, lon: 1 });
    const sub = gridToLatLon(' jo01aa ')!;
    expect(sub.lat).toBeCloseTo(51 + 1 / 48, 12);
    expect(sub.lon).toBeCloseTo(1 / 24, 12);
    const corner = gridToLatLon('RR99XX')!;
    expect(corner.lat).toBeCloseTo(90 - 1 / 48, 12);
    expect(corner.lon).toBeCloseTo(180 - 1 / 24, 12);
    expect(gridToLatLon('AA00')).toEqual({ lat: -89.5, lon: -179 });
  });

  it.each(['JO01A', 'JO01AY', 'SS00', 'JO01AA11', 'JO 01', 'J001', '', '1234'])('refuses %j', (g) => {
    expect(gridToLatLon(g)).toBeNull();
    expect(gridDistanceKm(g, 'JO01')).toBeNull();
    expect(gridBearing('JO01', g)).toBeNull();
  });
});

describe('distance and bearing', () => {
  // City coordinates with their great-circle distance and initial bearing on a
  // 6371 km sphere, worked out separately with the vector form of the formulas.
  it.each([
    ['London', { lat: 51.5074, lon: -0.1278 }, 'New York', { lat: 40.7128, lon: -74.006 }, 5570, 288],
    ['Paris', { lat: 48.8566, lon: 2.3522 }, 'Berlin', { lat: 52.52, lon: 13.405 }, 877, 58],
    ['Sydney', { lat: -33.8688, lon: 151.2093 }, 'Tokyo', { lat: 35.6762, lon: 139.6503 }, 7826, 350],
    ['Tokyo', { lat: 35.6762, lon: 139.6503 }, 'San Francisco', { lat: 37.7749, lon: -122.4194 }, 8275, 54],
    ['Cape Town', { lat: -33.9249, lon: 18.4241 }, 'Buenos Aires', { lat: -34.6037, lon: -58.3816 }, 6870, 245],
  ])('%s to %s', (_a, from, _b, to, km, deg) => {
    expect(pointDistanceKm(from, to)).toBe(km);
    expect(pointBearing(from, to)).toBe(deg);
    expect(pointDistanceKm(to, from)).toBe(km);
  });

  it('works on locators through their centres', () => {
    expect(gridDistanceKm('JO01', 'jo01')).toBe(0);
    expect(gridBearing('JO01', 'JO01')).toBe(0);
    expect(gridDistanceKm('IO91WM', 'FN30AS')).toBe(pointDistanceKm(gridToLatLon('IO91WM')!, gridToLatLon('FN30AS')!));
    expect(gridDistanceKm('JO01', 'JO02')).toBe(111); // one degree of latitude
  });

  it('never exceeds half the circumference', () => {
    expect(pointDistanceKm({ lat: 0, lon: 0 }, { lat: 0, lon: 180 })).toBe(20015);
    expect(pointDistanceKm({ lat: 45, lon: 10 }, { lat: -45, lon: -170 })).toBe(20015);
    expect(pointDistanceKm({ lat: 90, lon: 0 }, { lat: -90, lon: 0 })).toBe(20015);
  });

  it('points north, south and rounds up to 360', () => {
    expect(pointBearing({ lat: 10, lon: 20 }, { lat: 30, lon: 20 })).toBe(0);
    expect(pointBearing({ lat: 30, lon: 20 }, { lat: 10, lon: 20 })).toBe(180);
    expect(pointBearing({ lat: 0, lon: 0 }, { lat: 0, lon: 10 })).toBe(90);
    expect(pointBearing({ lat: 0, lon: 0 }, { lat: 10, lon: -0.05 })).toBe(360);
  });
});

describe('formatDistance', () => {
  it.each([
    [1000, 'mi', '621 mi'],
    [0.4, 'km', '0 km'],
    [1234.4, 'km', '1,234 km'],
    [20015, 'mi', '12,437 mi'],
  ])('%j in %s is %j', (km, unit, text) => {
    expect(formatDistance(km, unit, 'en')).toBe(text);
  });
});
