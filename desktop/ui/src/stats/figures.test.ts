import { describe, expect, it } from 'vitest';
import type { QsoDto } from '../backend/types';
import { commonRows, countedText, formatDuration, operatingSessions, recordsSince, statOfDto, summarize, type StatRecord } from './figures';
import { readWholeLog } from './load';

const at = (iso: string) => Date.parse(`${iso}:00Z`);
const rec = (call: string, grid: string, band: string, mode: string, iso: string): StatRecord => ({
  call,
  grid,
  rstSent: '59',
  rstRcvd: '59',
  freqKhz: 14074,
  band,
  timeMs: at(iso),
  myCall: 'ZR1TST',
  myGrid: 'JN58',
  comment: '',
  mode,
});

// Newest first, as the store answers. Q0XYZ has no country, JA1XYZ no grid,
// the second DL1ABC a grid that is no locator.
const LOG: StatRecord[] = [
  rec('DL1ABC', 'JO62', '20m', 'FT8', '2024-03-02T13:00'),
  rec('Q0XYZ', 'jo62qm', '20m', 'FT8', '2024-03-02T12:00'),
  rec('W1AW', 'FN31', '40m', 'CW', '2024-03-02T11:00'),
  rec('JA1XYZ', '', '40m', 'FT8', '2024-03-01T23:00'),
  rec('DL1ABC', 'ZZ99', '40m', 'CW', '2024-03-01T22:00'),
  rec('VK2ABC', 'QF56', '20m', 'SSB', '2024-02-28T08:00'),
];

describe('statistics of a small log', () => {
  const rows = Object.fromEntries(commonRows(summarize(LOG, 'JN58'), 'km', 'en-US'));
  const all = summarize(LOG, 'JN58');
  const sessions = operatingSessions(LOG);

  it.each([
    // distances only for contacts with a valid grid; the unknown country still counts
    ['Furthest QSO', 'VK2ABC · 16,322 km'],
    ['Shortest QSO', 'DL1ABC · 467 km'],
    ['Total distance worked', '23,578 km'],
    // Q0XYZ has no country: left out of both country rows; the rarest tie goes to the first seen
    ['Country worked most', 'Germany · 2'],
    ['Rarest DXCC worked', 'USA · 1'],
    // 20m and 40m three each: the band seen first in the list wins
    ['Most worked band', '20m · 3'],
    ['Most worked mode', 'FT8 · 3'],
    ['Callsign worked most', 'DL1ABC · 2'],
    // first four characters, upper-cased; the invalid grid is still a grid text
    ['Most worked grid', 'JO62 · 2'],
  ])('%s is %s', (label, want) => {
    expect(rows[label]).toBe(want);
  });

  it('counts totals, days, the busiest day and the sessions', () => {
    expect(all.count).toBe(6);
    expect(all.days).toBe(3);
    expect(all.bestDay).toEqual({ value: '2024-03-02', count: 3 });
    // 28 Feb alone; 22:00 and 23:00 on 1 Mar; 11:00 to 13:00 on 2 Mar
    expect(sessions).toEqual({ most: 3, longestMs: 2 * 3_600_000, count: 3 });
  });

  it('shows no distance figures without a station grid', () => {
    const none = Object.fromEntries(commonRows(summarize(LOG, ''), 'km', 'en-US'));
    expect([none['Furthest QSO'], none['Shortest QSO'], none['Total distance worked']]).toEqual(['—', '—', '—']);
  });

  it('shows miles when the display asks for them', () => {
    expect(Object.fromEntries(commonRows(all, 'mi', 'en-US'))['Furthest QSO']).toBe('VK2ABC · 10,142 mi');
  });

  it('groups the counts of a big log like the totals', () => {
    const many = Array.from({ length: 12_345 }, (_, i) => ({ ...rec('W1AW', 'FN31', '20m', 'CW', '2024-03-02T13:00'), timeMs: at('2024-03-02T00:00') + i * 1000 }));
    const big = summarize(many, 'JN58');
    const shown = Object.fromEntries(commonRows(big, 'km', 'en-US'));
    expect([shown['Most worked band'], shown['Callsign worked most'], countedText(big.bestDay, 'en-US')]).toEqual(['20m · 12,345', 'W1AW · 12,345', '2024-03-02 · 12,345']);
  });

  it('counts a contact whose time cannot be shown, on no day, in no session and not in this run', () => {
    // Past the dates of the engine, a year of six digits, the year 10000, and the ends of a 64-bit integer.
    const times = [9e15, 8.64e15, Date.UTC(10000, 0, 1), JSON.parse('9223372036854775807'), JSON.parse('-9223372036854775808')];
    const odd = times.map((timeMs) => ({ ...rec('K1ABC', '', '20m', 'CW', '2024-03-02T13:00'), timeMs }));
    const s = summarize([...odd, ...LOG], 'JN58');
    expect([s.count, s.days, s.bestDay, s.call]).toEqual([11, 3, { value: '2024-03-02', count: 3 }, { value: 'K1ABC', count: 5 }]);
    expect(operatingSessions([...odd, ...LOG])).toEqual(sessions);
    expect(recordsSince([...odd, ...LOG], at('2024-03-02T00:00')).map((r) => r.call)).toEqual(['DL1ABC', 'Q0XYZ', 'W1AW']);
  });

  it('shows "—" everywhere for an empty log', () => {
    const empty = summarize([], 'JN58');
    expect(commonRows(empty, 'km').every(([, v]) => v === '—')).toBe(true);
    expect([empty.count, empty.days, empty.bestDay]).toEqual([0, 0, null]);
    expect(operatingSessions([])).toEqual({ most: 0, longestMs: 0, count: 0 });
  });
});

describe('operating sessions', () => {
  const two = (gapMs: number) => operatingSessions([rec('A1A', '', '20m', 'CW', '2024-01-01T00:00'), { ...rec('A1A', '', '20m', 'CW', '2024-01-01T00:00'), timeMs: at('2024-01-01T00:00') + gapMs }]);
  it.each([
    ['exactly 90 minutes apart: two sessions', 5_400_000, 2],
    ['89 minutes 59 seconds apart: one session', 5_399_000, 1],
  ])('%s', (_, gap, count) => {
    expect(two(gap).count).toBe(count);
  });
});

describe('durations', () => {
  it.each([
    [0, '—'],
    [45_000, '1 min'],
    [29_000, '0 min'],
    [59 * 60_000, '59 min'],
    [125 * 60_000, '2 h 5 min'],
    [(119 * 60 + 45) * 1000, '2 h 0 min'],
  ])('%d ms shows as %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe('reading the whole log', () => {
  const dto = (i: number): QsoDto => ({
    id: i + 1,
    call: `K${i}`,
    grid: '',
    band: '20m',
    mode: 'CW',
    freq_hz: 14_025_000,
    time_ms: 1_700_000_000_000 - i * 60_000,
    rst_sent: '599',
    rst_rcvd: '599',
    comment: '',
    my_call: '',
    my_grid: '',
    name: '',
    qth: '',
  });
  const store = (n: number) => {
    const asked: [number, number][] = [];
    const list = async ({ limit, offset }: { limit: number; offset: number }) => {
      asked.push([limit, offset]);
      return { total: n, rows: Array.from({ length: Math.max(0, Math.min(limit, n - offset)) }, (_, k) => dto(offset + k)) };
    };
    return { asked, list };
  };

  it('reads more than 5,000 contacts in pages of 5,000, in order', async () => {
    const { asked, list } = store(12_345);
    const rows = await readWholeLog(list);
    expect(asked).toEqual([
      [5000, 0],
      [5000, 5000],
      [5000, 10000],
    ]);
    expect(rows.length).toBe(12_345);
    expect(summarize(rows.map(statOfDto), '').count).toBe(12_345);
    expect(rows[12_344].call).toBe('K12344');
  });

  it('stops at a page without rows even when the total promised more', async () => {
    let calls = 0;
    const rows = await readWholeLog(async ({ offset }) => {
      calls++;
      return { total: 9000, rows: offset === 0 ? [dto(0)] : [] };
    });
    expect([rows.length, calls]).toEqual([1, 2]);
  });
});
