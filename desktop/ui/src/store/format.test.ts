import { describe, expect, it } from 'vitest';
import { formatAgo, formatGB, formatMB, formatSpan } from './format';

const NOW = 1_750_000_000_000;

describe('formatters', () => {
  it.each([
    [0, '0 s ago'],
    [89_000, '89 s ago'],
    [89_499, '89 s ago'],
    [90_000, '2 min ago'],
    [5_399_000, '90 min ago'],
    [5_400_000, '2 h ago'],
    [-30_000, '0 s ago'],
  ])('formatAgo of a moment %i ms ago', (ago, text) => {
    expect(formatAgo(NOW - ago, NOW)).toBe(text);
  });

  it.each([
    [-1000, '0 s'],
    [89_000, '89 s'],
    [90_000, '2 min'],
    [5_399_000, '90 min'],
    [5_400_000, '1 h 30 min'],
    [7_199_000, '2 h 0 min'],
    [10_770_000, '3 h 0 min'],
    [10_740_000, '2 h 59 min'],
    [36_000_000, '10 h 0 min'],
  ])('formatSpan of %i ms', (ms, text) => {
    expect(formatSpan(ms)).toBe(text);
  });

  it('never shows 60 minutes in a span of hours', () => {
    for (let s = 5400; s < 6 * 3600; s += 7) expect(formatSpan(s * 1000)).not.toMatch(/ 60 min$/);
  });

  it.each([
    [formatGB(6_200_000_000), '6.2 GB'],
    [formatGB(16_000_000_000), '16.0 GB'],
    [formatGB(49_999_999), '0.0 GB'],
    [formatMB(210_000_000), '210 MB'],
    [formatMB(1_500_000), '2 MB'],
  ])('%s', (got, want) => {
    expect(got).toBe(want);
  });
});
