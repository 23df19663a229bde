import { describe, expect, it } from 'vitest';
import { hitTest } from './hit';

describe('hitTest', () => {
  const areas = [
    { x: 100, y: 100, r: 9, tip: 'A' },
    { x: 110, y: 100, r: 9, tip: 'B' },
    { x: 300, y: 50, r: 14, tip: 'C' },
    { x: 300, y: 50, r: 14, tip: 'C on top' },
  ];

  it.each([
    // pointer, tip or null
    [100, 100, 'A'],
    [104, 100, 'A'],
    [106, 100, 'B'],
    [118, 100, 'B'],
    [120, 100, null],
    [100, 109, 'A'],
    [100, 110, null],
    [91, 100, 'A'],
    // Same place: the one drawn later is on top.
    [300, 50, 'C on top'],
    [310, 60, null],
    [309, 59, 'C on top'],
  ])('at %i, %i: %s', (x, y, tip) => {
    expect(hitTest(areas, x, y)?.tip ?? null).toBe(tip);
  });

  it('finds nothing among no areas', () => {
    expect(hitTest([], 0, 0)).toBeNull();
  });
});
