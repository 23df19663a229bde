import { describe, expect, it } from 'vitest';
import type { ClusterSpot } from '../backend/types';
import {
  clusterStatusText,
  guessMode,
  guessSpotMode,
  isNodeKey,
  khzText,
  needText,
  NO_FILTER,
  nodeName,
  nodesFromText,
  operateRows,
  spotAge,
  spotRows,
  type SpotFilter,
} from './spots';

const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);
let seq = 0;
const spot = (dx_call: string, freq_khz: number | null, comment = '', extra: Partial<ClusterSpot> = {}): ClusterSpot => ({
  seq: ++seq,
  spotter: 'G4ABC',
  freq_khz,
  dx_call,
  comment,
  time_utc: '1834',
  source: 'a:23',
  got_ms: T0,
  ...extra,
});

describe('mode class and operating mode of a spot', () => {
  it.each([
    // kHz, comment, class, operating mode
    [14074, 'FT8 +05dB', 'Digital', 'FT8'],
    [14025, 'cq cw', 'CW', 'CW'],
    [14075, '', 'Digital', 'CW'],
    [14250, '', 'Phone', 'SSB'],
    [24950, '', null, 'SSB'],
    [10150, '', null, 'SSB'],
    [10120, '', 'CW', 'SSB'],
    [7035, 'PSK31 cq', 'Digital', 'PSK31'],
    [7035, 'psk63', 'Digital', 'PSK31'],
    [3790, 'lsb 59', 'Phone', 'SSB'],
    [3550, 'up 2', 'CW', 'CW'],
    [21295, 'FT4 tnx', 'Digital', 'FT4'],
    [14080, 'RTTY contest', 'Digital', 'RTTY'],
    [144300, '', 'Phone', 'SSB'],
    [50313, '', 'Phone', 'SSB'],
    [29600, 'fm simplex', 'Phone', 'FM'],
    // a mode word glued to other letters is not that word
    [14250, 'CWOPS member', 'Phone', 'SSB'],
    [14250, 'ft8-ish? no: FT8/FT4', 'Digital', 'FT8'],
  ])('%s kHz "%s": class %s, worked as %s', (khz, comment, cls, mode) => {
    expect(guessMode(khz, comment)).toBe(cls);
    expect(guessSpotMode(khz, comment)).toBe(mode);
  });

  it('a spot without a frequency gets a class and a mode from its comment only', () => {
    expect([guessMode(null, ''), guessSpotMode(null, '')]).toEqual(['Phone', 'SSB']);
    expect([guessMode(null, 'cw'), guessSpotMode(null, 'cw')]).toEqual(['CW', 'CW']);
    expect(khzText(null)).toBe('');
    expect(khzText(7012.25)).toBe('7012.3');
  });
});

describe('the rows of the cluster view', () => {
  const need = (worked: Record<string, number> = {}, dxccBands: Record<string, string[]> = {}, scope = 'any') => ({ worked, dxccBands, scope });

  it('marks worked calls, hides them on request, and names band and class otherwise', () => {
    const spots = [spot('W1AW', 14025, 'cw'), spot('DL1ABC', 7074, 'FT8'), spot('JA1XYZ', 14250, 'ssb')];
    const worked = need({ W1AW: 1, K1ABC: 1 }, { 'United States': ['20m'] });
    const rows = spotRows(spots, NO_FILTER, worked);
    expect(rows.map((r) => [r.spot.dx_call, needText(r), r.worked])).toEqual([
      ['W1AW', 'worked', true],
      ['DL1ABC', 'NEW DXCC', false],
      ['JA1XYZ', 'NEW DXCC', false],
    ]);
    expect(spotRows(spots, { ...NO_FILTER, hideWorked: true }, worked).map((r) => r.spot.dx_call)).toEqual(['DL1ABC', 'JA1XYZ']);
    // Germany worked on 40m only: with the band scope, 20m is new and 40m shows band and class.
    const byBand = need({ K1ABC: 1, DL2XX: 1 }, { Germany: ['40m'], 'United States': ['20m'] }, 'band');
    const de = spotRows([spot('DL1ABC', 7074, 'FT8'), spot('DL1ABC', 14025, ''), spot('W1AW', 14025, 'cw')], NO_FILTER, byBand);
    expect(de.map(needText)).toEqual(['40m dig', 'NEW DXCC', '20m cw']);
  });

  it('with an empty log every entity is new; a call of no entity never is', () => {
    const rows = spotRows([spot('W1AW', 14025), spot('XX', 14025)], NO_FILTER, need());
    expect(rows.map((r) => r.isNew)).toEqual([true, false]);
  });

  it.each([
    ['band chips', { bands: ['20m', '15m'] }, ['W1AW', 'VK2AB']],
    ['mode chips leave out spots of no class', { modes: ['Phone'] }, ['VK2AB', 'ZS6XY']],
    ['CW or Digital', { modes: ['CW', 'Digital'] }, ['W1AW', 'DL1ABC']],
    ['search in the call', { search: ' w1 ' }, ['W1AW']],
    ['search in the comment', { search: 'loud' }, ['VK2AB']],
    ['search in the country', { search: 'germ' }, ['DL1ABC']],
    ['new only', { newOnly: true }, ['DL1ABC', 'VK2AB']],
  ])('%s', (_l, f, calls) => {
    const spots = [spot('W1AW', 14025, 'cw'), spot('DL1ABC', 7074, 'FT8'), spot('VE7ABC', 10150, ''), spot('VK2AB', 21295, 'Loud ssb'), spot('ZS6XY', null, '')];
    const rows = spotRows(spots, { ...NO_FILTER, ...(f as Partial<SpotFilter>) }, need({ W1AW: 1, VE7XYZ: 1, ZS6AB: 1 }));
    expect(rows.map((r) => r.spot.dx_call)).toEqual(calls);
  });

  it('a spot outside every band or without a frequency matches no band chip and shows only its class', () => {
    const rows = spotRows([spot('ZS6XY', null, 'cw'), spot('W1AW', 144300, '')], NO_FILTER, need({ ZS6AB: 1, K1ABC: 1 }));
    expect(rows.map((r) => [r.band, needText(r)])).toEqual([
      ['', 'cw'],
      ['', 'phone'],
    ]);
    expect(spotRows([spot('ZS6XY', null, 'cw')], { ...NO_FILTER, bands: ['20m'] }, need())).toEqual([]);
  });
});

describe('the Operate card rows', () => {
  it('stops at 60, keeps to the radio band with the chip on, and marks new by any band only with a log', () => {
    const many = Array.from({ length: 80 }, (_, i) => spot(`K${i}AB`, i % 2 ? 7030 : 14030));
    expect(operateRows(many, '20m', false, { W1AW: 1 }, {})).toHaveLength(60);
    const twenty = operateRows(many, '20m', true, { W1AW: 1 }, {});
    expect([twenty.length, twenty.every((r) => r.band === '20m')]).toEqual([40, true]);
    const de = [spot('DL1ABC', 14025), spot('DL1ABC', 7025)];
    // Germany worked on 40m: on 20m it is not new here, whatever the band scope says.
    expect(operateRows(de, '', false, { DL2XX: 1 }, { Germany: ['40m'] }).map((r) => r.isNew)).toEqual([false, false]);
    expect(operateRows(de, '', false, { W1AW: 1 }, {}).map((r) => r.isNew)).toEqual([true, true]);
    expect(operateRows(de, '', false, {}, {}).map((r) => r.isNew)).toEqual([false, false]);
  });
});

describe('node texts, keys and ages', () => {
  it.each([
    ['Closed by the cluster: Sorry, W1AW is already connected to 3 other nodes', 'Not connected: your callsign is already on 3 other clusters (the limit)'],
    ['Closed by the cluster: ALREADY CONNECTED TO 4 OTHER NODES', 'Not connected: your callsign is already on 3 other clusters (the limit)'],
    ['Closed by the cluster: already connected to other nodes', 'Closed by the cluster: already connected to other nodes'],
    ['Connection lost: reset', 'Connection lost: reset'],
  ])('%s', (status, text) => {
    expect(clusterStatusText(status)).toBe(text);
  });

  it('knows a node key and a node name', () => {
    expect(['a.b:23', 'a b:23', 'a.b 23', 'a.b:', ':23', 'a.b:23x', '127.0.0.1:7300'].map(isNodeKey)).toEqual([true, false, false, false, false, false, true]);
    expect([nodeName('DXC.NC7J.COM:23'), nodeName('my.node:7300')]).toEqual(['NC7J', 'my.node:7300']);
  });

  it.each([
    [0, 'now'],
    [29_000, 'now'],
    [31_000, '1m'],
    [59 * 60_000, '59m'],
    [59.6 * 60_000, '1h'],
    [119 * 60_000, '1h'],
    [120 * 60_000, '2h'],
    [-90_000, 'now'],
  ])('a spot %s ms old shows %s', (age, text) => {
    expect(spotAge(T0 - age, T0)).toBe(text);
  });
});

describe('the kept nodes typed in the settings', () => {
  it('splits at blanks and line ends and drops what is not host:port', () => {
    expect(nodesFromText(' a.example:23\nb.example 7300\r\n\tc.example:7300  d:x ::1:23 [::1]:7300\n')).toEqual(['a.example:23', 'c.example:7300']);
  });
});
