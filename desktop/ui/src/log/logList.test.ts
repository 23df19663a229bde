import { describe, expect, it } from 'vitest';
import type { SessionQso } from '../domain/adif';
import {
  editTimeText,
  exportName,
  isStoreFile,
  nextSort,
  pagerOf,
  qslMark,
  readEditTime,
  readKhz,
  rowOfDto,
  sessionRows,
  sessionStrip,
  sortRows,
  type LogRow,
} from './logList';

const T = Date.UTC(2026, 9, 24, 14, 5, 37);
const q = (call: string, band: string, grid: string, minutes: number, mode?: string): LogRow => ({
  call,
  grid,
  rstSent: '59',
  rstRcvd: '59',
  freqKhz: 14200,
  band,
  timeMs: T + minutes * 60_000,
  myCall: 'ZR1X',
  myGrid: 'JN58',
  ...(mode ? { mode } : {}),
});
const calls = (rows: readonly LogRow[]) => rows.map((r) => r.call);

describe('sorting the rows on the page', () => {
  const rows = [q('DL1A', '20m', 'JO62', 1, 'CW'), q('W1AW', '160m', '', 2), q('VK2A', '10m', 'QF56', 3, 'FT8'), q('G3X', '20m', 'XX', 4)];
  it.each([
    // band is a text: "10m" before "160m" before "20m"; equal bands keep their order
    [{ key: 'band', desc: false }, ['VK2A', 'W1AW', 'DL1A', 'G3X']],
    [{ key: 'band', desc: true }, ['DL1A', 'G3X', 'W1AW', 'VK2A']],
    // rows without a distance (no grid, or one that is no locator) count as -1: last when descending
    [{ key: 'dist', desc: true }, ['VK2A', 'DL1A', 'W1AW', 'G3X']],
    [{ key: 'dist', desc: false }, ['W1AW', 'G3X', 'DL1A', 'VK2A']],
    // an absent mode sorts as SSB
    [{ key: 'mode', desc: false }, ['DL1A', 'VK2A', 'W1AW', 'G3X']],
    [{ key: 'time', desc: true }, ['G3X', 'VK2A', 'W1AW', 'DL1A']],
    [{ key: 'call', desc: false }, ['DL1A', 'G3X', 'VK2A', 'W1AW']],
  ] as const)('%o', (sort, want) => {
    expect(calls(sortRows(rows, sort, 'JN58'))).toEqual(want);
  });

  it('has no distances without a station grid, so the order stays', () => {
    expect(calls(sortRows(rows, { key: 'dist', desc: true }, ''))).toEqual(calls(rows));
  });

  it.each([
    [{ key: 'time', desc: true }, 'time', { key: 'time', desc: false }],
    [{ key: 'time', desc: true }, 'call', { key: 'call', desc: false }],
    [{ key: 'call', desc: false }, 'dist', { key: 'dist', desc: true }],
    [{ key: 'band', desc: false }, 'band', { key: 'band', desc: true }],
  ] as const)('header click from %o on %s', (from, key, want) => {
    expect(nextSort(from, key)).toEqual(want);
  });
});

describe('the pager', () => {
  it.each([
    [0, 200, null],
    [0, 201, { text: '1–200 of 201', newer: false, older: true }],
    [1, 950, { text: '201–400 of 950', newer: true, older: true }],
    [4, 950, { text: '801–950 of 950', newer: true, older: false }],
    [1, 400, { text: '201–400 of 400', newer: true, older: false }],
  ])('page %d of %d', (page, total, want) => {
    expect(pagerOf(page, total)).toEqual(want);
  });
});

describe('the session scope', () => {
  const log: SessionQso[] = [q('OLD1', '20m', 'JO62', -600), q('DL1ABC', '20m', 'JO62', 1), q('JA1XYZ', '40m', 'PM95', 2), q('K1ABC', '20m', 'FN31', 3)];
  it.each([
    ['', ['K1ABC', 'JA1XYZ', 'DL1ABC']],
    [' dl1 ', ['DL1ABC']],
    // by country name, which the store's search does not do
    ['japan', ['JA1XYZ']],
    // the band must match whole
    ['40M', ['JA1XYZ']],
    ['0m', []],
    // the grid from its start
    ['fn', ['K1ABC']],
    ['31', []],
  ])('search %j', (search, want) => {
    expect(calls(sessionRows(log, T, search))).toEqual(want);
  });
});

describe('the QSL mark', () => {
  const confirmed = { DL1ABC: ['20m', '40m'], K1ABC: ['?'] };
  it.each([
    ['DL1ABC', '20M', { mark: '✓', title: 'Confirmed on 20m' }],
    ['DL1ABC', '15m', { mark: '·', title: 'Confirmed on 20m, 40m (not this band)' }],
    ['K1ABC', '20m', { mark: '·', title: 'Confirmed on ? (not this band)' }],
    ['W1AW', '20m', null],
  ])('%s on %s', (call, band, want) => {
    expect(qslMark(confirmed, call, band)).toEqual(want);
  });
});

describe('the session strip', () => {
  it('counts the last hour, today in UTC and the best distance of this run', () => {
    const now = T + 30 * 60_000;
    const log = [
      q('BEFORE', '20m', 'QF56', -120),
      q('YESTERDAY', '20m', '', -15 * 60), // 23:05 the day before
      q('DL1A', '20m', 'JO62', -60),
      q('VK2A', '20m', 'QF56', -10),
      q('VK3B', '20m', 'QF56', -5), // same distance: the first keeps it
      q('NOGRID', '20m', '', 0),
    ];
    const since = T - 16 * 60 * 60_000;
    const strip = sessionStrip(log.slice(1), since, 'JN58', now);
    expect(strip).toEqual({ qsos: 5, lastHour: 3, today: 4, best: { call: 'VK2A', km: 16322 } });
    expect(sessionStrip(log, since, '', now).best).toBeNull();
  });
});

describe('the edit form texts', () => {
  it('shows and reads minutes only', () => {
    expect(editTimeText(T)).toBe('2026-10-24 14:05');
    expect(readEditTime(editTimeText(T))).toBe(T - 37_000);
  });

  it('shows no date for a time no date can hold, and an empty box to type one into', () => {
    expect([editTimeText(9e15), readEditTime(editTimeText(9e15))]).toEqual(['', null]);
  });

  it.each(['', '2026-10-24', '24.10.2026 14:05', '2026-13-01 10:00', '2026-10-24 25:00', 'soon', '2026-10-24 14:05:30'])('refuses the time %j', (text) => {
    expect(readEditTime(text)).toBeNull();
  });

  it('takes 24:00 as the next midnight, and no other hour past the day', () => {
    const read = (texts: string[]) => texts.map((text) => [text, readEditTime(text)]);
    expect(read(['2026-03-01 24:00', '2026-12-31 24:00', '2024-02-29 24:00', '2026-03-01 24:01', '2026-03-01 24:59', '2026-02-30 24:00', '2025-02-29 24:00', '9999-12-31 24:00'])).toEqual([
      ['2026-03-01 24:00', Date.UTC(2026, 2, 2)],
      ['2026-12-31 24:00', Date.UTC(2027, 0, 1)],
      ['2024-02-29 24:00', Date.UTC(2024, 2, 1)],
      // The engine refuses these; a day its month lacks stays refused at 24:00 too.
      ['2026-03-01 24:01', null],
      ['2026-03-01 24:59', null],
      ['2026-02-30 24:00', null],
      ['2025-02-29 24:00', null],
      // The year 10000 is no time a view can show.
      ['9999-12-31 24:00', null],
    ]);
  });

  it.each([
    ['14074.5', 5, 14_074_500],
    [' 7030 ', 5, 7_030_000],
    ['0.0000004', 5, 0],
    ['', 14_074_000, 14_074_000],
    ['fourteen', 14_074_000, 14_074_000],
  ])('kHz %j (was %d Hz) saves %d Hz', (text, old, want) => {
    expect(readKhz(text, old)).toBe(want);
  });

  it('turns a stored row into a drawn row without empty optional texts', () => {
    const row = rowOfDto({
      id: 7,
      call: 'K1ABC',
      grid: '',
      band: '20m',
      mode: '',
      freq_hz: 14_074_000,
      time_ms: T,
      rst_sent: '-10',
      rst_rcvd: '-12',
      comment: '',
      my_call: 'ZR1X',
      my_grid: 'JN58',
      name: 'Ann',
      qth: '',
    });
    expect(row).toEqual({ ...q('K1ABC', '20m', '', 0), id: 7, freqKhz: 14074, rstSent: '-10', rstRcvd: '-12', name: 'Ann' });
  });
});

describe('files', () => {
  it('names the export after the UTC day and tells a store file by its extension', () => {
    expect(exportName(Date.UTC(2026, 0, 2, 23, 59))).toBe('zor-ze-riruru-2026-01-02.adi');
    expect([isStoreFile('/x/log.SQLITE3'), isStoreFile('C:\\a\\b.Db'), isStoreFile('/x/log.sqlite'), isStoreFile('/x/log.adi')]).toEqual([
      true,
      true,
      false,
      false,
    ]);
  });
});
