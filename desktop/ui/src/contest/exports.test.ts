/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { ContestExchange } from '../settings/defaults';
import { addContestEntry, newContestSession, removeContestEntry, type ContestContact, type ContestSession } from './engine';
import { cabrilloLog, contestAdif, contestCsv, contestFileNames, runningAdifHeader, runningAdifRecord, safeFileName } from './exports';

const EXPECTED = new URL('../../../../tests/fixtures/contest/', import.meta.url).pathname;
const expected = (name: string) => readFileSync(EXPECTED + name, 'utf8');

const EXCH: ContestExchange = { fd_class: '1A', fd_section: '', ru_state: '', grid6: '', serial_digits: 4 };

type Contact = [at: number, call: string, band: string, khz: number, mode: string, rcvd: string];

function logOf(start: ContestSession, contacts: Contact[]): ContestSession {
  return contacts.reduce((s, [timeMs, call, band, freqKhz, mode, rcvdExch]) => {
    const c: ContestContact = { timeMs, call, band, freqKhz, mode, rcvdExch };
    const r = addContestEntry(s, c);
    if (r.error) throw new Error(r.error);
    return r.session;
  }, start);
}

const at = (y: number, mo: number, d: number, h: number, mi: number, s: number) => Date.UTC(y, mo - 1, d, h, mi, s);

// A Field Day log without a station grid: a four-digit frequency, a call longer
// than its column, a frequency outside the band table with no mode, a one-word exchange.
const fieldDay = () =>
  logOf(newContestSession('field_day', 'ZR1X', '', { ...EXCH, fd_class: '3A', fd_section: 'EMA' }, at(2026, 6, 27, 18, 0, 0), 'FD 2026 club!'), [
    [at(2026, 6, 27, 18, 5, 9), 'W1AW', '40m', 7074, 'FT8', '2B CT'],
    [at(2026, 6, 27, 18, 12, 40), 'KP4/W1ABCDEF/P', '20m', 14074.6, 'FT4', '1D PR'],
    [at(2026, 6, 27, 19, 0, 0), 'N2XX', '', 144174, '', '5A'],
    [at(2026, 6, 27, 23, 59, 59), 'K1ABC', '20m', 14080, 'FT8', '12A WMA'],
  ]);

// EU VHF with three-digit serials and the station's own six-character grid.
const euVhf = () =>
  logOf(newContestSession('eu_vhf', 'zr2eu', 'jn58td', { ...EXCH, serial_digits: 3 }, at(2026, 7, 4, 14, 0, 0)), [
    [at(2026, 7, 4, 14, 3, 0), 'DL1ABC', '6m', 50313, 'FT8', '59001 JO62QM'],
    [at(2026, 7, 4, 14, 10, 30), 'OK1XYZ', '6m', 50313.4, 'FT8', '57003 jn58td'],
    [at(2026, 7, 4, 14, 20, 0), 'F1AAA', '6m', 50150, 'CW', '59'],
  ]);

// RTTY Roundup from outside the US and Canada: serials sent, a serial and a
// state received, and an exchange holding double quotes.
const roundup = () =>
  logOf(newContestSession('rtty_ru', 'ZR3RU', '', EXCH, at(2027, 1, 2, 18, 0, 0), 'RU "test" run'), [
    [at(2027, 1, 2, 18, 1, 2), 'K1ABC', '20m', 14085, 'RTTY', '599 MA'],
    [at(2027, 1, 2, 18, 2, 0), 'DL1ABC', '20m', 14086.25, 'RTTY', '579 0012'],
    [at(2027, 1, 2, 18, 30, 45), 'VE3XYZ', '40m', 7085, 'RTTY', '599 ON "QRZ"'],
  ]);

describe('exports match their hand-checked files byte for byte', () => {
  it.each<[string, () => string]>([
    ['field-day.log', () => cabrilloLog(fieldDay(), '0.0.8', { name: 'Ann Operator', qth: 'Springfield' })],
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
