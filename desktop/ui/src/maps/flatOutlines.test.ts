import { describe, expect, it } from 'vitest';
import { linesInView, pixelLine, pixelOutlines } from './flatOutlines';
import { outlineSet } from './outlines';

// Plate carrée at 1 px per degree, x from 0 at −180, y from 0 at 90 N: enough to follow the arithmetic.
const flat = (lat: number, lon: number) => ({ x: lon + 180, y: 90 - lat });

describe('flat outlines in pixels', () => {
  it('keeps a line across the date line in one piece and thins points closer than the tolerance', () => {
    const line = pixelLine([[178, 0], [179.5, 0.2], [179.9, 0.1], [-179.5, 0], [-178, 0]], flat, 1);
    // 179.5 and 179.9 are within 1 px of the points kept before them; -179.5 becomes 180.5.
    expect(Array.from(line.xy)).toEqual([358, 90, 359.5, 89.8, 360.5, 90, 362, 90]);
    expect(line).toMatchObject({ minX: 358, maxX: 362, minY: 89.8, maxY: 90 });
  });

  it('keeps the last point of a ring however close', () => {
    const ring = [[0, 0], [0.1, 0], [0, 0.1], [0, 0]];
    expect(Array.from(pixelLine(ring, flat, 1).xy)).toEqual([180, 90, 180, 90]);
  });

  it('draws each line in every copy of the world that meets the view', () => {
    const lines = [pixelLine([[170, 10], [179, 10]], flat, 0), pixelLine([[-179, 10], [-170, 10]], flat, 0), pixelLine([[0, 10], [10, 10]], flat, 0)];
    // A view across the date line, from 160 E to 170 W (x 340 to 370).
    const drawn = linesInView(lines, { minX: 340, maxX: 370, minY: 0, maxY: 180 }, 360);
    expect(drawn.map(({ line, dx }) => [line.minX + dx, line.maxX + dx])).toEqual([
      [350, 359],
      [361, 370],
    ]);
    // Nothing drawn for a view north of every line.
    expect(linesInView(lines, { minX: 0, maxX: 720, minY: 0, maxY: 50 }, 360)).toEqual([]);
  });

  it('turns a countries topology into land rings and border lines', async () => {
    const topo = (await import('world-atlas/countries-110m.json')).default;
    const px = pixelOutlines(outlineSet(topo), flat);
    expect(px.land.length).toBeGreaterThan(100);
    expect(px.borders.length).toBeGreaterThan(100);
    for (const l of [...px.land, ...px.borders]) {
      expect(l.xy.length % 2).toBe(0);
      expect(Number.isFinite(l.minX + l.maxX + l.minY + l.maxY)).toBe(true);
      // Continuous: no jump of more than half a world between neighbours.
      for (let i = 2; i < l.xy.length; i += 2) expect(Math.abs(l.xy[i] - l.xy[i - 2])).toBeLessThan(180);
    }
  });
});
