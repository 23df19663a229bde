/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { ContestExchange } from '../settings';
import { addContestEntry, newContestSession, removeContestEntry, type ContestContact, type ContestEntry, type ContestSession, contestBandOf } from './engine';
import { cabrilloLog, cabrilloPower, contestAdif, contestCsv, contestFileNames, runningAdifHeader, runningAdifRecord, safeFileName } from './exports';

const EXPECTED = new URL('../../../../tests/fixtures/contest/', import.meta.url).pathname;
const expected = (name: string) => readFileSync(EXPECTED + name, 'utf8');

const EXCH: ContestExchange = { fd_class: '1A', fd_section: '', ru_state: '', grid6: '', serial_digits: 4 };

type Contact = [at: number, call: string, band: string, khz: number, mode: string, rcvd: string];
/** An entry as a session saved before contacts were checked may hold it; it is appended as it is. */
type Stored = { stored: Omit<ContestEntry, 'n'> };

function logOf(start: ContestSession, rows: (Contact | Stored)[]): ContestSession {
  return rows.reduce((s, row) => {
    if (!Array.isArray(row)) return { ...s, entries: [...s.entries, { ...row.stored, n: s.entries.length + 1 }] };
    const [timeMs, call, band, freqKhz, mode, rcvdExch] = row;
    const c: ContestContact = { timeMs, call, band, freqKhz, mode, rcvdExch };
    const r = addContestEntry(s, c);
    if (r.error) throw new Error(r.error);
    return r.session;
  }, start);
}

const at = (y: number, mo: number, d: number, h: number, mi: number, s: number) => Date.UTC(y, mo - 1, d, h, mi, s);

// A Field Day log without a station grid: a four-digit frequency, a call longer
// than its column, and a stored contact on 2 m without a band or a mode and with a one-word exchange.
const fieldDay = () =>
  logOf(newContestSession('field_day', 'ZR1X', '', { ...EXCH, fd_class: '3A', fd_section: 'EMA' }, at(2026, 6, 27, 18, 0, 0), 'FD 2026 club!'), [
    [at(2026, 6, 27, 18, 5, 9), 'W1AW', '40m', 7074, 'FT8', '2B CT'],
    [at(2026, 6, 27, 18, 12, 40), 'KP4/W1ABCDEF/P', '20m', 14074.6, 'FT4', '1D PR'],
    {
      stored: {
        timeMs: at(2026, 6, 27, 19, 0, 0),
        call: 'N2XX',
        band: '',
        freqKhz: 144174,
        mode: '',
        sentExch: '3A EMA',
        rcvdExch: '5A',
        grid: '',
        mult: null,
        points: 2,
        newMult: false,
      },
    },
    [at(2026, 6, 27, 23, 59, 59), 'K1ABC', '20m', 14080, 'FT8', '12A WMA'],
  ]);

// EU VHF with three-digit serials and the station's own six-character grid,
// and a stored contact whose exchange lacks its locator.
const euVhf = () =>
  logOf(newContestSession('eu_vhf', 'zr2eu', 'jn58td', { ...EXCH, serial_digits: 3 }, at(2026, 7, 4, 14, 0, 0)), [
    [at(2026, 7, 4, 14, 3, 0), 'DL1ABC', '6m', 50313, 'FT8', '59001 JO62QM'],
    [at(2026, 7, 4, 14, 10, 30), 'OK1XYZ', '6m', 50313.4, 'FT8', '57003 jn58td'],
    {
      stored: {
        timeMs: at(2026, 7, 4, 14, 20, 0),
        call: 'F1AAA',
        band: '6m',
        freqKhz: 50150,
        mode: 'CW',
        sentExch: '59003 JN58TD',
        rcvdExch: '59',
        grid: '',
        mult: null,
        points: 1,
        newMult: false,
      },
    },
  ]);

// RTTY Roundup from outside the US and Canada: serials sent, a state and a
// serial received, and a stored exchange holding double quotes.
const roundup = () =>
  logOf(newContestSession('rtty_ru', 'ZR3RU', '', EXCH, at(2027, 1, 2, 18, 0, 0), 'RU "test" run'), [
    [at(2027, 1, 2, 18, 1, 2), 'K1ABC', '20m', 14085, 'RTTY', '599 MA'],
    [at(2027, 1, 2, 18, 2, 0), 'DL1ABC', '20m', 14086.25, 'RTTY', '579 0012'],
    {
      stored: {
        timeMs: at(2027, 1, 2, 18, 30, 45),
        call: 'VE3XYZ',
        band: '40m',
        freqKhz: 7085,
        mode: 'RTTY',
        sentExch: '599 0003',
        rcvdExch: '599 ON "QRZ"',
        grid: '',
        mult: 'ON',
        points: 1,
        newMult: true,
      },
    },
  ]);

describe('exports match their hand-checked files byte for byte', () => {
  it.each<[string, () => string]>([
    ['field-day.log', () => cabrilloLog(fieldDay(), '0.0.8', { name: 'Ann Operator', qth: 'Springfield', powerW: 5 })],
    ['field-day_export.adi', () => contestAdif(fieldDay(), '0.0.8')],
    ['field-day.csv', () => contestCsv(fieldDay())],
    ['eu-vhf.log', () => cabrilloLog(euVhf(), '0.0.8', { name: '', qth: '' })],
    ['eu-vhf_export.adi', () => contestAdif(euVhf(), '0.0.8')],
    ['rtty-roundup_export.adi', () => contestAdif(roundup(), 'dev')],
    ['rtty-roundup.csv', () => contestCsv(roundup())],
  ])('%s', (file, make) => {
    expect(make()).toBe(expected(file));
  });
});

describe('export edge cases', () => {
  it('an empty session gives the headers and nothing else', () => {
    const s = newContestSession('ww_digi', 'ZR1X', 'FN42', EXCH, at(2026, 8, 29, 12, 0, 0));
    expect(contestAdif(s, '1.2.3')).toBe(
      'ZOR ZE Riruru contest log: WW Digi Contest 2026-08-29\r\n<ADIF_VER:5>3.1.4 <PROGRAMID:13>ZOR ZE Riruru <PROGRAMVERSION:5>1.2.3 <EOH>\r\n\r\n',
    );
    expect(contestCsv(s)).toBe('n,date,time_utc,band,freq_khz,call,sent,rcvd,grid,mult,new_mult,points\r\n');
    expect(cabrilloLog(s, '1.2.3', { name: '', qth: '' }).split('\r\n').slice(-4)).toEqual([
      'GRID-LOCATOR: FN42',
      'SOAPBOX: Logged with ZOR ZE Riruru',
      'END-OF-LOG:',
      '',
    ]);
  });

  it('a removed contact leaves every export, and the score follows', () => {
    const s = removeContestEntry(euVhf(), 1);
    const log = cabrilloLog(s, '0.0.8', { name: '', qth: '' });
    expect(log).not.toContain('DL1ABC');
    expect(log).toContain('CLAIMED-SCORE: 2\r\n');
    expect(contestCsv(s).split('\r\n')[1]).toBe('"1","2026-07-04","1410","6m","50313.4","OK1XYZ","59002 JN58TD","57003 JN58TD","JN58TD","JN58","yes","1"');
  });

  it('the running ADIF file gets two header lines, then one record per contact', () => {
    const s = roundup();
    expect(runningAdifHeader(s)).toBe('ZOR ZE Riruru contest log: RU "test" run\r\n<ADIF_VER:5>3.1.4 <PROGRAMID:13>ZOR ZE Riruru <EOH>\r\n');
    const exported = expected('rtty-roundup_export.adi').split('\r\n');
    expect(runningAdifRecord(s, s.entries[1])).toBe(exported[4] + '\r\n');
  });
});

/**
 * A small Cabrillo reader as a log checker reads the file: CR LF lines, each
 * "TAG: value"; QSO lines split into fields at blanks.
 */
function readCabrillo(text: string): { header: Map<string, string>; qsos: string[][] } {
  expect(text.endsWith('\r\n')).toBe(true);
  const header = new Map<string, string>();
  const qsos: string[][] = [];
  for (const line of text.slice(0, -2).split('\r\n')) {
    expect(line, JSON.stringify(line)).toMatch(/^[\x20-\x7e]+$/);
    const m = /^([A-Z-]+):(?: (.*))?$/.exec(line);
    if (m === null) throw new Error(`not a Cabrillo line: ${line}`);
    if (m[1] === 'QSO') qsos.push(m[2].trim().split(/ +/));
    else {
      expect(header.has(m[1]), `${m[1]} once`).toBe(false);
      header.set(m[1], m[2] ?? '');
    }
  }
  return { header, qsos };
}

describe('Cabrillo files a log checker can read', () => {
  const contact = (timeMs: number, call: string, khz: number, rcvdExch: string): Contact => [timeMs, call, contestBandOf(khz), khz, 'FT8', rcvdExch];

  it('NA VHF on 2 m and 70 cm: band designators, VHF bands, eight fields a contact', () => {
    const t = at(2026, 9, 12, 18, 0, 0);
    const s = logOf(newContestSession('na_vhf', 'ZR1X', 'FN42', EXCH, t), [
      contact(t + 60_000, 'W1AW', 144_174, 'FN31'),
      contact(t + 120_000, 'K2XYZ', 432_100.4, 'fn20'),
      contact(t + 180_000, 'W1AW', 432_065, 'FN31'),
    ]);
    expect(s.entries.map((e) => e.band)).toEqual(['2m', '70cm', '70cm']);
    const { header, qsos } = readCabrillo(cabrilloLog(s, '1.0', { name: '', qth: '', powerW: 100 }));
    expect(qsos).toEqual([
      ['144', 'DG', '2026-09-12', '1801', 'ZR1X', 'FN42', 'W1AW', 'FN31'],
      ['432', 'DG', '2026-09-12', '1802', 'ZR1X', 'FN42', 'K2XYZ', 'FN20'],
      ['432', 'DG', '2026-09-12', '1803', 'ZR1X', 'FN42', 'W1AW', 'FN31'],
    ]);
    expect(Object.fromEntries([...header].filter(([k]) => k.startsWith('CATEGORY-')))).toEqual({
      'CATEGORY-OPERATOR': 'SINGLE-OP',
      'CATEGORY-BAND': 'ALL',
      'CATEGORY-MODE': 'DIGI',
      'CATEGORY-POWER': 'LOW',
    });
    expect(readCabrillo(cabrilloLog({ ...s, entries: s.entries.slice(0, 1) }, '1.0', { name: '', qth: '' })).header.get('CATEGORY-BAND')).toBe('2M');
    expect(contestAdif(s, '1.0').match(/<BAND:\d+>[^ ]+/g)).toEqual(['<BAND:2>2m', '<BAND:4>70cm', '<BAND:4>70cm']);
  });

  it('an HF log keeps ten fields a contact and one line a header, whatever a stored contact or the station holds', () => {
    const t = at(2027, 1, 2, 18, 0, 0);
    const s = logOf(newContestSession('rtty_ru', 'ZR3RU', '', EXCH, t), [
      contact(t + 60_000, 'K1ABC', 14_085, '599 MA'),
      contact(t + 120_000, 'DL1ABC', 7_085, '579 0012'),
      {
        stored: {
          timeMs: t + 180_000,
          call: 'K5<B> X\u202e',
          band: '20m',
          freqKhz: 14_086,
          mode: 'RTTY',
          sentExch: '599\u0000 0003',
          rcvdExch: '599 MA QSO: 14000 DG 2024-01-01 0000 FAKE',
          grid: '',
          mult: null,
          points: 1,
          newMult: false,
        },
      },
    ]);
    const station = { name: 'Jörg Müller-Łukasz\u0000', qth: 'Köln\r\nQSO: 14000 DG 2024-01-01 0000 FAKE', powerW: 1500 };
    const { header, qsos } = readCabrillo(cabrilloLog(s, '1.0\n', station));
    expect(qsos).toEqual([
      ['14085', 'DG', '2027-01-02', '1801', 'ZR3RU', '599', '0001', 'K1ABC', '599', 'MA'],
      ['07085', 'DG', '2027-01-02', '1802', 'ZR3RU', '599', '0002', 'DL1ABC', '579', '0012'],
      ['14086', 'DG', '2027-01-02', '1803', 'ZR3RU', '599', '0003', 'K5<B>X', '599', 'MA'],
    ]);
    expect([header.get('NAME'), header.get('ADDRESS-CITY'), header.get('CREATED-BY'), header.get('CATEGORY-POWER'), header.get('CATEGORY-BAND')]).toEqual([
      'Jorg Muller-Lukasz',
      'Koln QSO: 14000 DG 2024-01-01 0000 FAKE',
      'ZOR ZE Riruru 1.0',
      'HIGH',
      'ALL',
    ]);
  });

  // A half-copied exchange: each missing word a "-" in Cabrillo, an empty
  // value in CSV, and no ADIF field for it.
  it.each<[string, string, string, string, string[], string[]]>([
    ['field_day', '2b', '2B -', '"2B","",""', ['CLASS'], ['ARRL_SECT']],
    ['eu_vhf', '590001', '590001 -', '"590001","",""', ['RST_RCVD', 'SRX'], ['GRIDSQUARE']],
    ['rtty_ru', '599', '599 -', '"599","",""', ['RST_RCVD', 'RST_SENT'], ['SRX', 'STATE']],
  ])('%s %j is written with its missing word left out', (type, rcvd, cabrillo, csv, present, absent) => {
    const t = at(2026, 6, 27, 18, 0, 0);
    const exch = { ...EXCH, fd_class: '2A', fd_section: 'EMA' };
    const s = logOf(newContestSession(type, 'ZR1X', 'JN58TD', exch, t), [[t + 60_000, 'W1AW', '20m', 14_074, 'FT8', rcvd]]);
    const { qsos } = readCabrillo(cabrilloLog(s, '1.0', { name: '', qth: '' }));
    expect(qsos[0].slice(-2).join(' ')).toBe(cabrillo);
    expect(qsos[0]).toHaveLength(10);
    expect(contestCsv(s).split('\r\n')[1]).toContain(`"W1AW","${s.entries[0].sentExch}",${csv},"`);
    const record = runningAdifRecord(s, s.entries[0]);
    for (const field of present) expect(record).toMatch(new RegExp(`<${field}:\\d+>`));
    for (const field of absent) expect(record).not.toMatch(new RegExp(`<${field}:`));
  });

  it.each<[number | undefined, string]>([
    [5, 'QRP'],
    [5.5, 'LOW'],
    [100, 'LOW'],
    [101, 'HIGH'],
    [0, 'LOW'],
    [undefined, 'LOW'],
    [Number.NaN, 'LOW'],
  ])('CATEGORY-POWER of %s W is %s', (watts, want) => {
    expect(cabrilloPower(watts)).toBe(want);
  });
});

describe('safeFileName', () => {
  it.each([
    ['Field Day 2026', 'Field_Day_2026'],
    ['My log!', 'My_log'],
    ['  spaced   out  ', 'spaced_out'],
    ['!?* ', 'contest'],
    ['', 'contest'],
    ['a/b\\c:d', 'a_b_c_d'],
    ['v1.2-final_x', 'v1.2-final_x'],
    ['Köln Contest', 'K_ln_Contest'],
    // The file writer refuses names that begin with a dot.
    ['.hidden', 'hidden'],
    ['...', 'contest'],
    ['._. secret', 'secret'],
    ['_.x', 'x'],
  ])('%j gives %j', (name, base) => {
    expect(safeFileName(name)).toBe(base);
  });

  it('names the four files of a session, none beginning with a dot', () => {
    expect(contestFileNames('.EU VHF')).toEqual({ cabrillo: 'EU_VHF.log', adif: 'EU_VHF_export.adi', csv: 'EU_VHF.csv', running: 'EU_VHF.adi' });
  });
});
