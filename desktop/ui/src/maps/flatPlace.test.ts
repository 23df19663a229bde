import { describe, expect, it } from 'vitest';
import { fitLatLngs, flatHitAreas } from './flatPlace';
import { hitTest } from './hit';
import type { MapPoint } from './scene';

// Spherical Mercator as the map widget has it, at zoom z (256 px tiles).
const mercator = (z: number) => (lat: number, lon: number) => {
  const scale = 256 * 2 ** z;
  const s = Math.sin((lat * Math.PI) / 180);
  return { x: (scale * (lon + 180)) / 360, y: scale * (0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI)) };
};
const pt = (lat: number, lon: number, tip: string, r = 5): MapPoint => ({ lat, lon, col: '#2dd4bf', r, kind: 'contact', tip });

describe('markers on the flat map', () => {
  const z = 3;
  const project = mercator(z);
  const world = 256 * 2 ** z;
  const points = [pt(21.3, -157.9, 'KH6 Honolulu'), pt(-36.8, 174.8, 'ZL Auckland'), pt(-17, 179.9, 'Fiji west'), pt(-17, -179.9, 'Fiji east'), pt(48.1, 11.6, 'home', 7)];
  const areas = flatHitAreas(points, project, world);

  it('places every marker in the three copies of the world, one world apart', () => {
    expect(areas).toHaveLength(15);
    const honolulu = areas.filter((a) => a.tip === 'KH6 Honolulu');
    expect(honolulu.map((a) => a.x - honolulu[1].x)).toEqual([-world, 0, world]);
    expect(new Set(honolulu.map((a) => a.y)).size).toBe(1);
    expect(areas.every((a) => a.r === (a.tip === 'home' ? 10 : 8))).toBe(true);
  });

  it('finds a station across the date line in the copy next to the view', () => {
    // Looking east from Auckland: Honolulu lies 27.3° further east, in the eastern copy.
    const auckland = project(-36.8, 174.8);
    const east = project(21.3, -157.9 + 360);
    expect(east.x - auckland.x).toBeCloseTo((27.3 / 360) * world, 6);
    expect(hitTest(areas, east.x, east.y)?.tip).toBe('KH6 Honolulu');
    // Two points 0.2° apart either side of the line are neighbours, not a world apart.
    const west = project(-17, 179.9);
    const across = hitTest(areas, west.x + (0.2 / 360) * world + 0.1, west.y);
    expect(across?.tip).toBe('Fiji east');
  });

  it('frames a fit across the date line, not across the world', () => {
    const [, honolulu] = fitLatLngs([{ lat: -36.8, lon: 174.8 }, { lat: 21.3, lon: -157.9 }]);
    expect(honolulu[1]).toBeCloseTo(202.1, 9);
    // Each within half a turn of the first: 11 E is 181° east of 170 W, so it is taken 179° west.
    expect(fitLatLngs([{ lat: 50, lon: -170 }, { lat: 55, lon: 175 }, { lat: 48, lon: 11 }])).toEqual([
      [50, -170],
      [55, -185],
      [48, -349],
    ]);
    expect(fitLatLngs([])).toEqual([]);
  });
});
