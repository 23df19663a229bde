import { describe, expect, it } from 'vitest';
import { bandEdges, bandOf, defaultReport, modeList, reportForMode } from './bands';

describe('bandOf', () => {
  it.each([
    [14.35, '20m'],
    [14.351, ''],
    [14, '20m'],
    [13.999, ''],
    [1.8, '160m'],
    [5.3515, '60m'],
    [7300 / 1000, '40m'],
    [18068 / 1000, '17m'],
    [10.125, '30m'],
    [29.7, '10m'],
    [54, '6m'],
    [144.3, ''],
    [0, ''],
    [-14.1, ''],
    [NaN, ''],
    ['14.1' as unknown as number, ''],
  ])('%j MHz is %j', (mhz, band) => {
    expect(bandOf(mhz)).toBe(band);
  });

  it('keeps the eleven bands in order from low to high', () => {
    expect(bandEdges.map((e) => e.band)).toEqual(['160m', '80m', '60m', '40m', '30m', '20m', '17m', '15m', '12m', '10m', '6m']);
    expect(bandEdges.every((e, i) => e.lo < e.hi && (i === 0 || bandEdges[i - 1].hi < e.lo))).toBe(true);
  });
});

describe('defaultReport', () => {
  it.each([
    ['CW', '599'],
    ['RTTY', '599'],
    ['PSK31', '599'],
    ['FT8', '-10'],
    ['FT4', '-10'],
    ['SSB', '59'],
    ['AM', '59'],
    ['FM', '59'],
    ['JT65', '59'],
    ['OLIVIA', '59'],
    ['SSTV', '59'],
    ['DIGI', '59'],
    ['cw', '59'],
    ['ft8', '59'],
    ['', '59'],
    [null, '59'],
  ])('%j gives %j', (mode, report) => {
    expect(defaultReport(mode)).toBe(report);
  });

  it('offers the twelve modes of manual entry', () => {
    expect(modeList).toEqual(['SSB', 'CW', 'AM', 'FM', 'RTTY', 'FT8', 'FT4', 'PSK31', 'JT65', 'OLIVIA', 'SSTV', 'DIGI']);
  });
});

describe('reportForMode', () => {
  it.each([
    ['599', 'SSB', '59'],
    ['59', 'CW', '599'],
    ['-10', 'RTTY', '599'],
    ['59', 'FT8', '-10'],
    ['57', 'SSB', '57'],
    ['579', 'FT8', '579'],
    ['', 'CW', ''],
  ])('%j after a change to %s is %j', (report, mode, after) => {
    expect(reportForMode(report, mode)).toBe(after);
  });
});
