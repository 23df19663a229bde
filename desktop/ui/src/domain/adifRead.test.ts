/// <reference types="node" />
// The reader's side of ADIF reading: which records become contacts and what
// each field of a contact is made of.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { sessionAdif } from './adif';
import { parseAdif } from './adifRead';
import { ONE_QSO_TIME as T, oneQso as qso } from './sampleLog.fixture';

const FIXTURES = new URL('../../../../tests/fixtures/adif/', import.meta.url).pathname;
const fixture = (name: string) => new TextDecoder().decode(readFileSync(FIXTURES + name));

describe('parseAdif', () => {
  it('reads back the modes the writer wrote as MODE and SUBMODE', () => {
    const modes = ['FT4', 'PSK31', 'JS8', 'FT8', 'SSB', 'DIGI'];
    const got = parseAdif(sessionAdif(modes.map((mode) => qso({ mode }))));
    expect(got.map((q) => q.mode)).toEqual(modes);
  });

  it.each([
    // [case, text, calls, a field to check]
    ['a record without EOR at the end', '<CALL:4>W1AW <EOR><CALL:4>K2AA ', ['W1AW', 'K2AA'], {}],
    ['no header: the text is read whole as records', '<CALL:4>W1AW<EOR>', ['W1AW'], {}],
    ['a header field is not a record', 'x <CALL:4>HDR1 <EOH> <CALL:4>W1AW <EOR>', ['W1AW'], {}],
    ['a record without a call is dropped', '<EOH><NAME:3>Bob<EOR><CALL:4>W1AW<EOR>', ['W1AW'], {}],
    ['a blank call is dropped', '<CALL:3>   <EOR>', [], {}],
    ['a later field replaces an earlier one', '<CALL:4>W1AW <NAME:1>a <NAME:1>b <EOR>', ['W1AW'], { name: 'b' }],
  ])('%s', (_, text, calls, check) => {
    const got = parseAdif(text);
    expect(got.map((q) => q.call)).toEqual(calls);
    if (calls.length) expect(got[0]).toMatchObject(check);
  });

  it.each([
    ['FREQ 14.074 without BAND gives 20m', '<FREQ:6>14.074', { band: '20m', freqHz: 14_074_000 }],
    ['FREQ 144.300 without BAND gives no band', '<FREQ:7>144.300', { band: '', freqHz: 144_300_000 }],
    ['BAND is lower-cased and wins over FREQ', '<BAND:3>40M <FREQ:6>14.074', { band: '40m' }],
    ['FREQ that is not a number', '<FREQ:5>14,07', { band: '', freqHz: 0 }],
    ['MODE keeps its blanks, upper-cased', '<MODE:5> ft8 ', { mode: ' FT8 ' }],
    ['a SUBMODE that is a mode of its own is the mode', '<MODE:4>MFSK <SUBMODE:3>FT4', { mode: 'FT4' }],
    ['in any case, without MODE too', '<SUBMODE:5>psk31', { mode: 'PSK31' }],
    ['a SUBMODE that is a variant of its mode keeps the mode', '<MODE:3>SSB <SUBMODE:3>USB', { mode: 'SSB' }],
    ['a SUBMODE of another mode keeps the mode', '<MODE:3>FT8 <SUBMODE:3>FT4', { mode: 'FT8' }],
    ['TIME_ON of four digits', '<QSO_DATE:8>20250301<TIME_ON:4>1405', { timeMs: T }],
    ['no TIME_ON is midnight', '<QSO_DATE:8>20250301', { timeMs: Date.UTC(2025, 2, 1) }],
    ['a date that is not eight digits gives 0', '<QSO_DATE:7>2025031<TIME_ON:4>1405', { timeMs: 0 }],
    ['calendar overflow rolls over', '<QSO_DATE:8>20250230', { timeMs: Date.UTC(2025, 2, 2) }],
    ['a year below 100 stays that year', '<QSO_DATE:8>00500101', { timeMs: new Date('0050-01-01T00:00:00Z').getTime() }],
    ['grid trimmed and upper-cased', '<GRIDSQUARE:8> fn42ab ', { grid: 'FN42AB' }],
    ['COUNTRY and DXCC', '<COUNTRY:9> Germany <DXCC:4> 230', { country: 'Germany', dxcc: 230 }],
    ['DXCC 0 is kept', '<DXCC:1>0', { dxcc: 0 }],
  ])('%s', (_, fields, want) => {
    expect(parseAdif(`<CALL:4>W1AW ${fields} <EOR>`)[0]).toMatchObject(want);
  });

  it('leaves country and dxcc out when empty or not digits', () => {
    const [r] = parseAdif('<CALL:4>W1AW <COUNTRY:2>   <DXCC:3>2a3 <EOR>');
    expect('country' in r || 'dxcc' in r).toBe(false);
  });

  it('a TIME_ON with letters gives a time that is not a number', () => {
    expect(parseAdif('<CALL:4>W1AW <QSO_DATE:8>20250301 <TIME_ON:6>14ab00 <EOR>')[0].timeMs).toBeNaN();
  });
});

describe('parseAdif on files written by other programs', () => {
  it.each([
    ['wsjtx-2.7.0-rc3-log.adi', 3],
    ['qlog-devtools-all-fields.adi', 1],
    ['tr4qt-2.5.0-export.adi', 1],
    ['logger32-record-without-header.adi', 1],
    ['pyft8-dev-log-without-call.adi', 0],
    ['wavelog-fixture-no-separators.adi', 5],
    ['adif-standard-example-userdef.adi', 2],
  ])('%s gives %i contacts', (name, n) => {
    const got = parseAdif(fixture(name));
    expect(got).toHaveLength(n);
    for (const q of got) expect(q.call).toMatch(/^[A-Z0-9/]+$/);
  });

  it('reads the fields of the example files as written', () => {
    const [w] = parseAdif(fixture('wsjtx-2.7.0-rc3-log.adi'));
    expect(w.freqHz).toBeGreaterThan(0);
    expect(w.timeMs).toBeGreaterThan(0);
    const [q] = parseAdif(fixture('qlog-devtools-all-fields.adi'));
    expect(q).toMatchObject({ call: 'N1MM', band: '20m', freqHz: 14_200_000_000 });
    const [t] = parseAdif(fixture('tr4qt-2.5.0-export.adi'));
    expect(t).toMatchObject({ call: 'W1AW', mode: 'CW', freqHz: 7_076_500 });
    const [l] = parseAdif(fixture('logger32-record-without-header.adi'));
    expect(l.mode).toBe('TOR');
    expect(l.timeMs).toBeGreaterThan(0);
    expect(parseAdif(fixture('adif-standard-example-userdef.adi')).map((r) => [r.timeMs > 0, r.mode])).toEqual([
      [true, 'RTTY'],
      [true, 'PSK63'],
    ]);
  });

  it('gives back the modes of the whole-log export, those ADIF files as submodes included', () => {
    const got = parseAdif(fixture('core-export-submodes.adi'));
    expect(got.map((q) => [q.call, q.mode])).toEqual([
      ['K1AA', 'FT4'],
      ['K2BB', 'PSK31'],
      ['K3CC', 'JS8'],
      ['K4DD', 'FT8'],
      ['K5EE', 'SSB'],
    ]);
  });
});
