import { describe, expect, it } from 'vitest';
import { osgbGrid, wabSquare } from './wab';

describe('WAB squares', () => {
  it.each<[string, number, number, string | null]>([
    ['the centre of IO91WM', 51.520833, -0.125, 'TQ38'],
    ['the centre of IO91', 51.5, -1, 'SU67'],
    ['the centre of IN69, west of the grid', 49.5, -7, null],
    ['Edinburgh', 55.9533, -3.1883, 'NT27'],
    ['Lerwick, in the northern letters', 60.1546, -1.1494, 'HU44'],
    ['Land\'s End, in the western column', 50.066, -5.714, 'SW32'],
    ['Paris, east of the grid', 48.8566, 2.3522, null],
    ['a position that is not a number', Number.NaN, 0, null],
  ])('%s', (_, lat, lon, square) => expect(wabSquare(lat, lon)).toBe(square));

  it("projects the Ordnance Survey's worked example to its easting and northing", () => {
    const rad = (d: number, m: number, s: number) => ((d + m / 60 + s / 3600) * Math.PI) / 180;
    const { e, n } = osgbGrid(rad(52, 39, 27.2531), rad(1, 43, 4.5177));
    expect(e).toBeCloseTo(651409.903, 2);
    expect(n).toBeCloseTo(313177.27, 2);
  });
});
