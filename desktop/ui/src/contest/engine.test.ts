import { describe, expect, it } from 'vitest';
import type { ContestExchange } from '../settings';
import {
  addContestEntry,
  arrlSections,
  checkExchange,
  contestBandOf,
  contestScore,
  contestTypeOf,
  contestTypes,
  exchangeGrid,
  isCallsign,
  isContestDupe,
  markNewMults,
  newContestSession,
  removeContestEntry,
  rttyRoundupStates,
  sentExchange,
  validateContest,
  type ContestSession,
} from './engine';

const T0 = Date.UTC(2026, 5, 27, 18, 0, 0);
const EXCH: ContestExchange = { fd_class: '1A', fd_section: '', ru_state: '', grid6: '', serial_digits: 4 };

const session = (type: string, over: { grid?: string; exch?: ContestExchange } = {}) =>
  newContestSession(type, ' zr1x ', over.grid ?? 'fn42ab', { ...EXCH, ...over.exch }, T0);

/** One row of a family's log: the contact, and what the engine should make of it. */
type Row = [call: string, band: string, rcvd: string, want: string | { sent: string; grid: string; mult: string | null; points: number; newMult: boolean }];

/** Logs the rows in order; each is either taken with the fields given or refused with the message given. */
function play(start: ContestSession, rows: Row[]): ContestSession {
  let s = start;
  rows.forEach(([call, band, rcvd, want], i) => {
    const r = addContestEntry(s, { timeMs: T0 + i * 60_000, call, band, freqKhz: 50_313, mode: 'FT8', rcvdExch: rcvd });
    if (typeof want === 'string') {
      expect(r.error, `row ${i + 1}`).toBe(want);
      expect(r.session).toBe(s);
    } else {
      expect(r.error, `row ${i + 1}`).toBeUndefined();
      const { sent, ...rest } = want;
      expect(r.entry, `row ${i + 1}`).toMatchObject({ ...rest, sentExch: sent, call: call.trim().toUpperCase(), band, n: r.session.entries.length });
      expect(r.session.entries.at(-1)).toBe(r.entry);
      s = r.session;
    }
  });
  return s;
}

describe('the contest table', () => {
  it('knows the five contests in dialog order and nothing else', () => {
    expect(contestTypes.map((t) => [t.id, t.cabrillo])).toEqual([
      ['na_vhf', 'ARRL-VHF'],
      ['eu_vhf', 'IARU-R1-VHF'],
      ['field_day', 'ARRL-FIELD-DAY'],
      ['rtty_ru', 'ARRL-RTTY'],
      ['ww_digi', 'WW-DIGI'],
    ]);
    expect(contestTypeOf('none')).toBeNull();
    expect(contestTypeOf('cq_ww')).toBeNull();
    expect(contestTypeOf('rtty_ru')?.label).toBe('ARRL RTTY Roundup');
    expect([arrlSections.length, new Set(arrlSections).size, rttyRoundupStates.length, rttyRoundupStates[63]]).toEqual([86, 86, 72, 'PEI']);
  });
});

describe('validateContest', () => {
  const ok = { call: 'ZR1X', grid: 'FN42', exch: EXCH };
  it.each<[string, string, Partial<typeof ok> & { x?: ContestExchange }, string | null]>([
    ['no contest chosen', 'none', {}, 'Choose a contest.'],
    ['an unknown id', 'cq_ww', {}, 'Choose a contest.'],
    ['a blank station call', 'na_vhf', { call: '   ' }, 'Set your callsign in Settings > Station first.'],
    ['a station call with a blank in it', 'na_vhf', { call: 'ZR1X QSO:' }, 'Your callsign in Settings > Station must be letters and digits (and /).'],
    ['NA VHF without a grid', 'na_vhf', { grid: '' }, 'Set your grid in Settings > Station first.'],
    ['WW Digi with a grid out of range', 'ww_digi', { grid: 'SS42' }, 'Set your grid in Settings > Station first.'],
    ['WW Digi with a lower-case grid in blanks', 'ww_digi', { grid: ' fn42ab ' }, null],
    ['EU VHF with a four-character grid and no locator', 'eu_vhf', { grid: 'JN58' }, 'EU VHF needs a 6-character locator (for example IO85TK).'],
    ['EU VHF with a six-character station grid', 'eu_vhf', { grid: 'jn58td' }, null],
    ['EU VHF with its own locator', 'eu_vhf', { grid: 'JN58', x: { grid6: ' io85tk ' } }, null],
    ['EU VHF with a bad locator', 'eu_vhf', { grid: 'JN58TD', x: { grid6: 'IO85TZ' } }, 'EU VHF needs a 6-character locator (for example IO85TK).'],
    ['EU VHF without any grid asks for the grid first', 'eu_vhf', { grid: '' }, 'Set your grid in Settings > Station first.'],
    ['Field Day 3a and a section', 'field_day', { grid: '', x: { fd_class: ' 3a ', fd_section: 'ema' } }, null],
    ['Field Day 32F', 'field_day', { x: { fd_class: '32F', fd_section: 'DX' } }, null],
    ['Field Day 33A', 'field_day', { x: { fd_class: '33A', fd_section: 'EMA' } }, 'Field Day class must be a transmitter count 1-32 and a letter A-F, for example 3A.'],
    ['Field Day 03A', 'field_day', { x: { fd_class: '03A', fd_section: 'EMA' } }, 'Field Day class must be a transmitter count 1-32 and a letter A-F, for example 3A.'],
    ['Field Day 0A', 'field_day', { x: { fd_class: '0A', fd_section: 'EMA' } }, 'Field Day class must be a transmitter count 1-32 and a letter A-F, for example 3A.'],
    ['Field Day class G', 'field_day', { x: { fd_class: '2G', fd_section: 'EMA' } }, 'Field Day class must be a transmitter count 1-32 and a letter A-F, for example 3A.'],
    ['Field Day without a section', 'field_day', { x: { fd_class: '1A', fd_section: '' } }, 'Choose your ARRL/RAC section.'],
    ['Field Day with a state for a section', 'field_day', { x: { fd_class: '1A', fd_section: 'MA' } }, 'Choose your ARRL/RAC section.'],
    ['Roundup sending a serial', 'rtty_ru', { grid: '' }, null],
    ['Roundup with a state the dialog does not offer', 'rtty_ru', { x: { ru_state: 'zl' } }, null],
    ['Roundup with a section for a state', 'rtty_ru', { x: { ru_state: 'EMA' } }, 'State/province not recognised. Leave it empty to send a serial number.'],
  ])('%s', (_, type, over, want) => {
    expect(validateContest(type, over.call ?? ok.call, over.grid ?? ok.grid, { ...EXCH, ...over.x })).toBe(want);
  });
});

describe('newContestSession', () => {
  it('names an unnamed log after the contest and its UTC start date, and copies the exchange', () => {
    const exch = { ...EXCH, fd_class: '2A', fd_section: 'CT' };
    const s = newContestSession('field_day', ' zr1x ', ' fn42ab ', exch, Date.UTC(2026, 5, 27, 23, 59, 59), '   ');
    expect(s).toEqual({
      id: `field_day-${Date.UTC(2026, 5, 27, 23, 59, 59)}`,
      contest: 'field_day',
      name: 'ARRL Field Day 2026-06-27',
      startedMs: Date.UTC(2026, 5, 27, 23, 59, 59),
      endedMs: null,
      myCall: 'ZR1X',
      myGrid: 'FN42AB',
      exch,
      nextSerial: 1,
      entries: [],
    });
    exch.fd_class = '9Z';
    expect(s.exch.fd_class).toBe('2A');
    expect(newContestSession('field_day', 'ZR1X', '', exch, T0, '  Club FD ').name).toBe('Club FD');
  });
});

// Each family: a small log played through `addContestEntry`, then its score.
describe('grid contests (NA VHF, WW Digi)', () => {
  it.each(['na_vhf', 'ww_digi'])('%s: the grid is the exchange and the multiplier, one point each', (type) => {
    const s = play(session(type), [
      ['w1aw', '6m', 'fn31', { sent: 'FN42', grid: 'FN31', mult: 'FN31', points: 1, newMult: true }],
      ['K2XYZ', '6m', ' FN31pr ', { sent: 'FN42', grid: 'FN31PR', mult: 'FN31', points: 1, newMult: false }],
      [' W1AW ', '6m', 'FN31', 'W1AW is already in the log on 6m.'],
      // Outside the band table the band is empty; its dupes compare the empty band.
      ['W1AW', '', 'FN31', { sent: 'FN42', grid: 'FN31', mult: 'FN31', points: 1, newMult: true }],
      ['w1aw', '', 'FN31', 'W1AW is already in the log on .'],
      ['VE3ABC', '6m', '  ', 'Enter the exchange you received.'],
      ['  ', '6m', 'FN03', 'Enter a callsign.'],
      ['VE3ABC', '6m', 'fn03 extra', 'The exchange is one word of letters, digits and / (at most 20 characters), for example FN42.'],
      ['VE3ABC', '6m', 'fn03', { sent: 'FN42', grid: 'FN03', mult: 'FN03', points: 1, newMult: true }],
    ]);
    expect(s.nextSerial).toBe(1);
    expect(contestScore(s)).toEqual({
      qsos: 4,
      points: 4,
      mults: 3,
      total: 12,
      byBand: [
        { band: '6m', qsos: 3, mults: 2 },
        { band: '', qsos: 1, mults: 1 },
      ],
    });
  });

  it('a grid known apart from the exchange wins over it, and must be one word like the exchange', () => {
    const contact = { timeMs: T0, call: 'W1AW', band: '6m', freqKhz: 50_313, mode: 'FT8', rcvdExch: 'FN31' };
    expect(addContestEntry(session('na_vhf'), { ...contact, grid: 'fn20' }).entry).toMatchObject({ grid: 'FN20', mult: 'FN20', rcvdExch: 'FN31' });
    expect(addContestEntry(session('na_vhf'), { ...contact, grid: 'FN20 QSO:' }).error).toBe(
      'The exchange is one word of letters, digits and / (at most 20 characters), for example FN42.',
    );
  });

  it('an empty log scores nothing, and a log without multipliers still scores its points', () => {
    expect(contestScore(session('ww_digi'))).toEqual({ qsos: 0, points: 0, mults: 0, total: 0, byBand: [] });
  });
});

describe('EU VHF', () => {
  const eu = (exch: ContestExchange = {}) => session('eu_vhf', { grid: 'jn58td', exch: { serial_digits: 3, ...exch } });

  it('sends report, serial and locator; scores the distance; counts the serial for every contact', () => {
    const s = play(eu(), [
      // JN58TD to JO62QM is 502.04 km between the square centres.
      ['DL1ABC', '6m', '59001 jo62qm', { sent: '59001 JN58TD', grid: 'JO62QM', mult: 'JO62', points: 502, newMult: true }],
      // The same square centre: no distance, one point.
      ['OK1XYZ', '6m', '59003 JN58TD', { sent: '59002 JN58TD', grid: 'JN58TD', mult: 'JN58', points: 1, newMult: true }],
      // A refused contact takes no serial number.
      ['F1AAA', '6m', '59010 JN12AA JN12', 'The exchange is at most two words of letters, digits and / (20 characters each), for example 590012 JO55AA.'],
      ['DL1ABC', '6m', '59001 JO62QM', 'DL1ABC is already in the log on 6m.'],
      // JN58TD to KN09AA is 626 km.
      ['YO2CCC', '6m', '59020 kn09aa', { sent: '59003 JN58TD', grid: 'KN09AA', mult: 'KN09', points: 626, newMult: true }],
    ]);
    expect(s.nextSerial).toBe(4);
    expect(contestScore(s)).toMatchObject({ qsos: 3, points: 1129, mults: 3, total: 3387 });
  });

  it('pads the serial to its width and never cuts a longer one', () => {
    expect(sentExchange(eu(), 12)).toBe('59012 JN58TD');
    expect(sentExchange(eu(), 1000)).toBe('591000 JN58TD');
    expect(sentExchange(eu({ serial_digits: 4 }), 12)).toBe('590012 JN58TD');
  });

  it('sends its own locator and measures the distance from it', () => {
    const s = session('eu_vhf', { grid: 'JN58', exch: { grid6: ' io85tk ' } });
    const r = addContestEntry(s, { timeMs: T0, call: 'DL1ABC', band: '6m', freqKhz: 50_150, mode: 'CW', rcvdExch: '59001 JO62QM' });
    // IO85TK to JO62QM is 1077.04 km.
    expect(r.entry).toMatchObject({ sentExch: '590001 IO85TK', points: 1077 });
  });
});

describe('ARRL Field Day', () => {
  const fd = () => session('field_day', { grid: '', exch: { fd_class: '3a', fd_section: 'ema' } });

  it('counts sections per band, two points a contact, and does not multiply', () => {
    const s = play(fd(), [
      ['W1AW', '20m', '2b ct', { sent: '3A EMA', grid: '', mult: 'CT', points: 2, newMult: true }],
      ['K1ABC', '20m', '1D  CT', { sent: '3A EMA', grid: '', mult: 'CT', points: 2, newMult: false }],
      ['N2XX', '40m', '5A "NNY"', 'The exchange is at most two words of letters, digits and / (20 characters each), for example 2B EMA.'],
      ['N2XX', '40m', '5A NNY', { sent: '3A EMA', grid: '', mult: 'NNY', points: 2, newMult: true }],
      ['W1AW', '40m', '2B CT', { sent: '3A EMA', grid: '', mult: 'CT', points: 2, newMult: true }],
      ['W1AW', '20m', '2B CT', 'W1AW is already in the log on 20m.'],
    ]);
    expect(s.nextSerial).toBe(1);
    expect(contestScore(s)).toEqual({
      qsos: 4,
      points: 8,
      mults: 3,
      total: 8,
      byBand: [
        { band: '20m', qsos: 2, mults: 1 },
        { band: '40m', qsos: 2, mults: 2 },
      ],
    });
  });

  it('20 contacts score 40 whatever the number of sections', () => {
    const rows: Row[] = arrlSections.slice(0, 20).map((sec, i) => [`W${i}AA`, '20m', `1A ${sec}`, { sent: '3A EMA', grid: '', mult: sec, points: 2, newMult: true }]);
    expect(contestScore(play(fd(), rows))).toMatchObject({ qsos: 20, points: 40, mults: 20, total: 40 });
  });
});

describe('ARRL RTTY Roundup', () => {
  it('outside the US and Canada sends a counting serial; states and provinces are the multipliers, per band', () => {
    const s = play(session('rtty_ru', { grid: '' }), [
      ['W1AW', '20m', '599 ct', { sent: '599 0001', grid: '', mult: 'CT', points: 1, newMult: true }],
      // A serial number received carries no multiplier, wherever the station is.
      ['DL1ABC', '20m', '599 0012', { sent: '599 0002', grid: '', mult: null, points: 1, newMult: false }],
      ['VE3XYZ', '40m', '579 ON', { sent: '599 0003', grid: '', mult: 'ON', points: 1, newMult: true }],
      ['DL1ABC', '40m', '599 0013', { sent: '599 0004', grid: '', mult: null, points: 1, newMult: false }],
      ['JA1ABC', '15m', '599 0345', { sent: '599 0005', grid: '', mult: null, points: 1, newMult: false }],
      ['W1AW', '20m', '599 CT', 'W1AW is already in the log on 20m.'],
      // The same state on another band counts again.
      ['W1AW', '40m', '599 CT', { sent: '599 0006', grid: '', mult: 'CT', points: 1, newMult: true }],
    ]);
    expect(s.nextSerial).toBe(7);
    expect(contestScore(s)).toEqual({
      qsos: 6,
      points: 6,
      mults: 3,
      total: 18,
      byBand: [
        { band: '20m', qsos: 2, mults: 1 },
        { band: '40m', qsos: 3, mults: 2 },
        { band: '15m', qsos: 1, mults: 0 },
      ],
    });
  });

  it('with a state set, sends it and keeps the serial at 1', () => {
    const s = play(session('rtty_ru', { exch: { ru_state: ' ma ' } }), [
      ['W1AW', '20m', '599 CT', { sent: '599 MA', grid: '', mult: 'CT', points: 1, newMult: true }],
      ['K2XX', '20m', '599 NY', { sent: '599 MA', grid: '', mult: 'NY', points: 1, newMult: true }],
    ]);
    expect(s.nextSerial).toBe(1);
  });
});

describe('removing a contact', () => {
  const three = () =>
    play(session('rtty_ru'), [
      ['K1ABC', '20m', '599 MA', { sent: '599 0001', grid: '', mult: 'MA', points: 1, newMult: true }],
      ['W1AW', '20m', '599 CT', { sent: '599 0002', grid: '', mult: 'CT', points: 1, newMult: true }],
      ['N1XX', '20m', '599 CT', { sent: '599 0003', grid: '', mult: 'CT', points: 1, newMult: false }],
    ]);

  it('renumbers the rest, can make a later multiplier new again, and gives no serial back', () => {
    const before = three();
    const s = removeContestEntry(before, 2);
    expect(s.entries.map((e) => [e.n, e.call, e.sentExch, e.newMult])).toEqual([
      [1, 'K1ABC', '599 0001', true],
      [2, 'N1XX', '599 0003', true],
    ]);
    expect(s.nextSerial).toBe(4);
    expect(before.entries).toHaveLength(3);
    expect(isContestDupe(s, 'w1aw', '20m')).toBe(false);
    expect(isContestDupe(s, 'n1xx', '20m')).toBe(true);
    expect(isContestDupe(s, 'N1XX', '40m')).toBe(false);
  });

  it('a number not in the log changes nothing', () => {
    const s = three();
    expect(removeContestEntry(s, 9)).toBe(s);
  });

  it('markNewMults walks band and multiplier pairs in order', () => {
    const e = (n: number, band: string, mult: string | null) => ({ ...three().entries[0], n, band, mult, newMult: false });
    expect(markNewMults([e(1, '20m', 'MA'), e(2, '40m', 'MA'), e(3, '20m', 'MA'), e(4, '20m', null), e(5, '', 'MA')]).map((x) => x.newMult)).toEqual([
      true,
      true,
      false,
      false,
      true,
    ]);
  });
});

describe('the checks a contact passes before it is logged', () => {
  const ONE = 'The exchange is one word of letters, digits and / (at most 20 characters), for example FN42.';
  const TWO = (example: string) => `The exchange is at most two words of letters, digits and / (20 characters each), for example ${example}.`;
  it.each<[string, string, string | null]>([
    ['ww_digi', 'fn42', null],
    ['ww_digi', 'FN42ab', null],
    // Whatever was copied is logged: a grid out of range, a word of another shape.
    ['na_vhf', 'SS42', null],
    ['na_vhf', 'FN4', null],
    ['eu_vhf', '59001 jo62qm', null],
    ['eu_vhf', '590001', null],
    ['eu_vhf', '590001 JO70', null],
    ['eu_vhf', '59ABC JO62QM/P', null],
    ['field_day', '2B', null],
    ['field_day', '33A WMA', null],
    ['rtty_ru', '599', null],
    ['rtty_ru', '599 EMA', null],
    ['rtty_ru', '599 ' + 'A'.repeat(20), null],
    // More words than the form has.
    ['ww_digi', 'FN42 FN43', ONE],
    ['ww_digi', 'FN42 QSO: 14000 DG 2024-01-01 0000 FAKE', ONE],
    ['eu_vhf', '59 001 JO62QM', TWO('590012 JO55AA')],
    ['field_day', '2B EMA\nQSO:', TWO('2B EMA')],
    // Characters other than letters, digits and "/", and overlong words.
    ['ww_digi', 'FN31,FN32', ONE],
    ['ww_digi', 'A'.repeat(21), ONE],
    ['ww_digi', 'FN\u000042', ONE],
    ['ww_digi', '\u202eFN42', ONE],
    ['ww_digi', 'FN42\u202e', ONE],
    ['ww_digi', 'FN-42', ONE],
    ['rtty_ru', '599 "MA"', TWO('579 MA')],
    ['rtty_ru', '599 <B>MA', TWO('579 MA')],
    ['rtty_ru', '599 MA\u0000', TWO('579 MA')],
    ['rtty_ru', '599 Müller', TWO('579 MA')],
  ])('%s %j', (type, rcvd, want) => {
    expect(checkExchange(type, rcvd)).toBe(want);
  });

  // A contact made and half copied is logged with what was copied; the
  // missing words stay empty.
  it.each<[string, string, string, { grid: string; mult: string | null; points: number; newMult: boolean }]>([
    ['eu_vhf', 'DL1ABC', '590001', { grid: '', mult: null, points: 1, newMult: false }],
    // A four-character square is measured to its centre: JN58TD to JO70 is 358 km.
    ['eu_vhf', 'DL1ABC', '590001 jo70', { grid: 'JO70', mult: 'JO70', points: 358, newMult: true }],
    ['eu_vhf', 'DL1ABC', '590001 XX99', { grid: 'XX99', mult: 'XX99', points: 1, newMult: true }],
    ['field_day', 'W1AW', '2b', { grid: '', mult: null, points: 2, newMult: false }],
    ['rtty_ru', 'K1ABC', '599', { grid: '', mult: null, points: 1, newMult: false }],
    ['ww_digi', 'W1AW', 'SS42', { grid: 'SS42', mult: 'SS42', points: 1, newMult: true }],
  ])('%s: %s %j is logged', (type, call, rcvd, want) => {
    const s = session(type, { grid: 'JN58TD', exch: { fd_class: '3A', fd_section: 'EMA' } });
    const r = addContestEntry(s, { timeMs: T0, call, band: '6m', freqKhz: 50_313, mode: 'FT8', rcvdExch: rcvd, grid: exchangeGrid(type, rcvd) });
    expect(r.error).toBeUndefined();
    expect(r.entry).toMatchObject({ ...want, call, rcvdExch: rcvd.toUpperCase(), sentExch: sentExchange(s, 1) });
  });

  it.each<[string, boolean]>([
    ['w1aw', true],
    [' KP4/W1ABCDEF/P ', true],
    ['4X4AA', true],
    ['K5<B>X', false],
    ['W1AW QSO:', false],
    ['W1AW//P', false],
    ['/W1AW', false],
    ['W1\u0000AW', false],
    ['WAW', false],
    ['1234', false],
    ['W1ABCDEFGHIJKLMNOPQRS', false],
  ])('callsign %j: %s', (call, want) => {
    expect(isCallsign(call)).toBe(want);
  });

  it('a call of the wrong shape is refused like any other fault, and the session stays', () => {
    const s = session('ww_digi');
    const r = addContestEntry(s, { timeMs: T0, call: 'K5<B>X', band: '20m', freqKhz: 14_074, mode: 'FT8', rcvdExch: 'FN31' });
    expect(r).toEqual({ session: s, error: 'A callsign must be letters and digits (and /), for example W1AW or KP4/W1AW.' });
  });
});

describe('contest bands', () => {
  it.each<[number, string]>([
    [14_074, '20m'],
    [50_313, '6m'],
    [70_200, '4m'],
    [144_174, '2m'],
    [222_100, '1.25m'],
    [432_174, '70cm'],
    [903_100, '33cm'],
    [1_296_200, '23cm'],
    [10_368_100, '3cm'],
    [60_000, ''],
    [Number.NaN, ''],
  ])('%d kHz is on %j', (khz, band) => {
    expect(contestBandOf(khz)).toBe(band);
  });

  it('a station is a dupe on 2 m only, and multipliers count per VHF band', () => {
    const s = play(session('na_vhf'), [
      ['F1ABC', '2m', 'JN18', { sent: 'FN42', grid: 'JN18', mult: 'JN18', points: 1, newMult: true }],
      ['F1ABC', '2m', 'JN18', 'F1ABC is already in the log on 2m.'],
      ['F1ABC', '70cm', 'JN18', { sent: 'FN42', grid: 'JN18', mult: 'JN18', points: 1, newMult: true }],
    ]);
    expect(contestScore(s).byBand).toEqual([
      { band: '2m', qsos: 1, mults: 1 },
      { band: '70cm', qsos: 1, mults: 1 },
    ]);
  });
});
