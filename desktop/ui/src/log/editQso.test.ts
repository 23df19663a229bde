import { describe, expect, it } from 'vitest';
import type { QsoDto } from '../backend/types';
import { editedQso, type EditTexts } from './editQso';
import { editTimeText, khzText } from './logList';

// 2026-03-01 08:11:06.250 UTC, seconds and milliseconds that the form cannot show.
const STORED_MS = Date.UTC(2026, 2, 1, 8, 11, 6, 250);

const stored: QsoDto = {
  id: 7,
  call: 'K1ABC',
  grid: 'FN42',
  band: '20m',
  mode: 'FT8',
  freq_hz: 14_074_000,
  time_ms: STORED_MS,
  rst_sent: '-10',
  rst_rcvd: '-12',
  comment: 'tnx',
  my_call: 'ZR1X',
  my_grid: 'JN58',
  name: 'Ann',
  qth: 'Boston',
};

/** The form as it opens for a contact, with some texts changed. */
const form = (q: QsoDto, over: Partial<EditTexts> = {}): EditTexts => ({
  call: q.call,
  when: editTimeText(q.time_ms),
  band: q.band,
  mode: q.mode,
  khz: khzText(q.freq_hz),
  grid: q.grid,
  sent: q.rst_sent,
  rcvd: q.rst_rcvd,
  name: q.name,
  qth: q.qth,
  comment: q.comment,
  ...over,
});

const TIME_TEXT = 'Check the call and the date and time (UTC, like 2026-10-24 14:05).';
// Imported with a band its frequency contradicts: 40m at 14074 kHz.
const crossed: QsoDto = { ...stored, band: '40m' };

describe('saving the edit form', () => {
  it.each<[string, QsoDto, Partial<EditTexts>, Partial<QsoDto> | string]>([
    // The time
    ['a changed comment keeps the time to the millisecond', stored, { comment: 'new' }, { comment: 'new', time_ms: STORED_MS }],
    ['the minute typed again keeps the time', stored, { when: ' 2026-03-01 08:11 ' }, { time_ms: STORED_MS }],
    ['a changed minute is that minute', stored, { when: '2026-03-01 08:12' }, { time_ms: Date.UTC(2026, 2, 1, 8, 12) }],
    ['a time before 1970 kept', { ...stored, time_ms: -1_500 }, { comment: 'x' }, { comment: 'x', time_ms: -1_500 }],
    ['no call', stored, { call: '  ' }, TIME_TEXT],
    ['a time that is none', stored, { when: '2026-03-01' }, TIME_TEXT],
    // Days their month does not have are refused, not rolled into the next month
    ['30 February', stored, { when: '2026-02-30 08:12' }, TIME_TEXT],
    ['31 April', stored, { when: '2026-04-31 08:12' }, TIME_TEXT],
    ['29 February of a common year', stored, { when: '2025-02-29 08:12' }, TIME_TEXT],
    ['29 February of 1900, no leap year', stored, { when: '1900-02-29 08:12' }, TIME_TEXT],
    ['29 February of a leap year', stored, { when: '2024-02-29 08:12' }, { time_ms: Date.UTC(2024, 1, 29, 8, 12) }],
    ['29 February of 2000, a leap year', stored, { when: '2000-02-29 08:12' }, { time_ms: Date.UTC(2000, 1, 29, 8, 12) }],
    ['31 December', stored, { when: '2026-12-31 23:59' }, { time_ms: Date.UTC(2026, 11, 31, 23, 59) }],
    ['24:00, the next midnight', stored, { when: '2026-03-01 24:00' }, { time_ms: Date.UTC(2026, 2, 2) }],
    // The band against the frequency's band
    ['a band the frequency contradicts', stored, { band: '40m', khz: '14025' }, 'Check the band (14025 kHz is on 20m).'],
    ['a band against the stored frequency when the kHz text is not a number', stored, { band: '40m', khz: 'x' }, 'Check the band (14074 kHz is on 20m).'],
    ['a new frequency in another band with its band', stored, { band: '40m', khz: '7074' }, { band: '40m', freq_hz: 7_074_000 }],
    ['the band in upper case', stored, { band: '20M' }, { band: '20M' }],
    ['a frequency outside the band table says nothing', stored, { band: '2m', khz: '144174' }, { band: '2m', freq_hz: 144_174_000 }],
    ['no frequency says nothing', { ...stored, freq_hz: 0 }, { band: '40m' }, { band: '40m', freq_hz: 0 }],
    ['an empty band is not contradicted', stored, { band: '' }, { band: '' }],
    // A stored band and frequency that disagree are checked only once the operator changes one of them
    ['a changed comment of a contact whose band and frequency disagree', crossed, { comment: 'new' }, { comment: 'new' }],
    ['its frequency typed again in another form', crossed, { khz: ' 14074.000 ', comment: 'new' }, { comment: 'new' }],
    ['its band in another case is no change', crossed, { band: '40M' }, { band: '40M' }],
    ['its frequency changed', crossed, { khz: '14075' }, 'Check the band (14075 kHz is on 20m).'],
    ['its band changed to another wrong one', crossed, { band: '80m' }, 'Check the band (14074 kHz is on 20m).'],
    ['its band put right', crossed, { band: '20m' }, { band: '20m' }],
    ['its frequency put right', crossed, { khz: '7074' }, { freq_hz: 7_074_000 }],
    // The mode: any text, trimmed and upper-cased once changed
    ['a mode of the list', stored, { mode: 'DIGI' }, { mode: 'DIGI' }],
    ['a mode of ADIF', stored, { mode: 'MFSK' }, { mode: 'MFSK' }],
    ['a submode of ADIF, trimmed', stored, { mode: ' JS8 ' }, { mode: 'JS8' }],
    ['a mode no list holds', stored, { mode: 'XYZ' }, { mode: 'XYZ' }],
    ['a mode in lower case', stored, { mode: ' vara hf ' }, { mode: 'VARA HF' }],
    ['an empty mode', stored, { mode: '  ' }, { mode: '' }],
    ['the stored mode, though no list holds it', { ...stored, mode: 'XYZ' }, { comment: 'x' }, { comment: 'x', mode: 'XYZ' }],
    ['the stored mode in lower case, unchanged', { ...stored, mode: 'ft8' }, { comment: 'x' }, { comment: 'x', mode: 'ft8' }],
    ['the stored mode with its blanks', { ...stored, mode: ' FT8 ' }, {}, { mode: ' FT8 ' }],
  ])('%s', (_, q, over, want) => {
    const got = editedQso(q, form(q, over));
    if (typeof want === 'string') expect(got).toBe(want);
    else expect(got).toEqual({ ...q, ...want });
  });

  it('sends every text back as the form holds it, the call and grid trimmed and upper-cased', () => {
    const over = { call: ' w1aw ', grid: ' fn31pr ', sent: '599', rcvd: '579', name: 'Bo', qth: 'Rye', comment: ' c ' };
    expect(editedQso(stored, form(stored, over))).toEqual({
      ...stored,
      call: 'W1AW',
      grid: 'FN31PR',
      rst_sent: '599',
      rst_rcvd: '579',
      name: 'Bo',
      qth: 'Rye',
      comment: ' c ',
    });
  });
});
