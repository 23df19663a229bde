import { describe, expect, it } from 'vitest';
import { adifRecord, sessionAdif, type SessionQso } from './adif';
import { parseAdif } from './adifRead';
import { oneQso as qso } from './sampleLog.fixture';

describe('adifRecord', () => {
  it('writes the fields in order, upper case, one blank after each, EOR at the end', () => {
    expect(adifRecord(qso({ name: 'Ann', qth: 'Boston', comment: 'tnx' }))).toBe(
      '<CALL:5>K1ABC <QSO_DATE:8>20250301 <TIME_ON:6>140500 <BAND:3>20m <FREQ:9>14.074000 <MODE:3>FT8 ' +
        '<RST_SENT:2>59 <RST_RCVD:2>57 <GRIDSQUARE:4>FN42 <STATION_CALLSIGN:4>ZR1X <MY_GRIDSQUARE:4>JN58 ' +
        '<NAME:3>Ann <QTH:6>Boston <COMMENT:3>tnx <EOR>',
    );
  });

  it.each([
    ['no mode writes SSB', { mode: undefined }, '<MODE:3>SSB '],
    ['0 kHz still writes FREQ', { freqKhz: 0 }, '<FREQ:8>0.000000 '],
    ['decimal kHz', { freqKhz: 7074.5 }, '<FREQ:8>7.074500 '],
    ['BMP characters count one each', { name: 'Jörg' }, '<NAME:4>Jörg '],
    ['an astral character counts two', { comment: 'ok 📻' }, '<COMMENT:5>ok 📻 '],
    ['a value holding <EOR> is written unchanged', { comment: 'a <EOR> b' }, '<COMMENT:9>a <EOR> b '],
    ['FT4 as MFSK and its submode', { mode: 'FT4' }, '<MODE:4>MFSK <SUBMODE:3>FT4 <RST_SENT'],
    ['PSK31 as PSK and its submode', { mode: 'PSK31' }, '<MODE:3>PSK <SUBMODE:5>PSK31 <RST_SENT'],
    ['a mode of ADIF has no submode', { mode: 'RTTY' }, '<MODE:4>RTTY <RST_SENT'],
  ])('%s', (_, over, part) => {
    expect(adifRecord(qso(over as Partial<SessionQso>))).toContain(part);
  });

  it('leaves out empty and absent fields, never writes a line break', () => {
    const r = adifRecord(qso({ grid: '', band: '', name: '', rstRcvd: '', comment: undefined }));
    expect(r).not.toMatch(/<GRIDSQUARE|<BAND|<NAME|<RST_RCVD|<COMMENT|\n/);
    expect(r.endsWith('<MY_GRIDSQUARE:4>JN58 <EOR>')).toBe(true);
  });

  it('writes midnight and dates before 1970 in UTC', () => {
    expect(adifRecord(qso({ timeMs: 0 }))).toContain('<QSO_DATE:8>19700101 <TIME_ON:6>000000 ');
    expect(adifRecord(qso({ timeMs: -1000 }))).toContain('<QSO_DATE:8>19691231 <TIME_ON:6>235959 ');
  });

  it.each([
    ['past the dates of the engine', 8640000000000001],
    ['a year of six digits', 8.64e15],
    ['the year 10000', Date.UTC(10000, 0, 1)],
  ])('leaves out the date and time of a time that cannot be shown (%s)', (_, timeMs) => {
    expect(adifRecord(qso({ timeMs }))).toMatch(/^<CALL:5>K1ABC <BAND:3>20m /);
  });
});

describe('sessionAdif', () => {
  it('is the four header lines, then one record per line, oldest first', () => {
    const a = qso({ call: 'A1A' });
    const b = qso({ call: 'B1B' });
    expect(sessionAdif([a, b])).toBe(
      'ZOR ZE Riruru log\n<adif_ver:5>3.1.0\n<programid:13>ZOR ZE Riruru\n<eoh>\n' + adifRecord(a) + '\n' + adifRecord(b) + '\n',
    );
    expect(parseAdif(sessionAdif([a, b])).map((q) => q.call)).toEqual(['A1A', 'B1B']);
  });
});
