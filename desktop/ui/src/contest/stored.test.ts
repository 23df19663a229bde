import { describe, expect, it } from 'vitest';
import { addContestEntry, contestScore, newContestSession, sentExchange, type ContestSession } from './engine';
import { cabrilloLog, contestCsv } from './exports';
import { isSessionId, readSession } from './stored';

const T0 = Date.UTC(2026, 5, 27, 18, 0, 0);

function whole(): ContestSession {
  let s = newContestSession('eu_vhf', 'ZR1X', 'JN58TD', { serial_digits: 3 }, T0);
  for (const [call, rcvd] of [
    ['DL1AA', '59001 JO62QM'],
    ['OK1BB', '59002 JN79AB'],
  ]) {
    const r = addContestEntry(s, { timeMs: T0 + 60_000, call, band: '2m', freqKhz: 144_300, mode: 'SSB', rcvdExch: rcvd });
    s = r.session;
  }
  return s;
}

describe('readSession', () => {
  it('gives back a whole session as it is', () => {
    const s = whole();
    expect(readSession(JSON.parse(JSON.stringify(s)), s.id)).toEqual({ session: s, repaired: false });
  });

  it.each([
    ['not an object', 42],
    ['a list', [whole()]],
    ['null', null],
  ])('cannot read %s', (_, v) => {
    expect(readSession(v, 'x')).toBeNull();
  });

  // Each damaged shape: the session still works in every place that reads it.
  it.each([
    ['fields missing', { id: 'd', contest: 'ww_digi', name: 'Old', entries: [] }, { name: 'Old', myGrid: '', endedMs: null, nextSerial: 1 }],
    ['the name and times wrongly typed', { ...whole(), name: 42, startedMs: 'x', endedMs: 'soon' }, { name: 'EU VHF Contest 2026-06-27', startedMs: T0 + 60_000, endedMs: T0 + 60_000 }],
    ['the entries not a list', { ...whole(), entries: { a: 1 } }, { entries: [] }],
    ['the exchange wrongly typed', { ...whole(), exch: { grid6: 7, serial_digits: '3', keep: 'x' } }, { exch: { keep: 'x' } }],
    ['no exchange', { ...whole(), exch: 'none' }, { exch: {} }],
    ['another id inside', { ...whole(), id: 'other' }, { id: whole().id }],
  ])('%s: defaults fill in, noted as repaired', (_, v, expected) => {
    const read = readSession(JSON.parse(JSON.stringify(v)), (v as { id?: string }).id === 'd' ? 'd' : whole().id);
    expect(read?.repaired).toBe(true);
    const s = read!.session;
    expect(s).toMatchObject(expected);
    expect(() => [sentExchange(s, s.nextSerial), contestScore(s), cabrilloLog(s, '1', { name: '', qth: '' })]).not.toThrow();
  });

  // A number outside what a session can hold is as damaged as a wrong type: every
  // time within the years 1900-9999, points and serial numbers whole and below
  // what any contest reaches, frequencies at or above 0 and below any radio's.
  // A present end that is no time ends the session at its last contact, never
  // making it the running one.
  const points = whole().entries[0].points;
  it.each([
    ['a start far in the future', { startedMs: 9e15 }, { startedMs: T0 + 60_000 }],
    ['a start far in the past', { startedMs: -9e15 }, { startedMs: T0 + 60_000 }],
    ['a start at the last instant a date holds', { startedMs: 8.64e15 }, { startedMs: T0 + 60_000 }],
    ['a start before 1900', { startedMs: Date.UTC(1899, 11, 31, 23, 59) }, { startedMs: T0 + 60_000 }],
    ['a start after 9999', { startedMs: Date.UTC(10000, 0, 1) }, { startedMs: T0 + 60_000 }],
    ['a start that overflowed', '"startedMs":1e999', { startedMs: T0 + 60_000 }],
    ['an end out of range', { endedMs: 9e15 }, { endedMs: T0 + 60_000 }],
    ['an end far in the past', { endedMs: -9e15 }, { endedMs: T0 + 60_000 }],
    ['an end no date holds', { endedMs: 1e300 }, { endedMs: T0 + 60_000 }],
    ['an end of a log without contacts', { endedMs: 1e300, entries: [] }, { endedMs: T0 }],
    ['a contact time out of range', { entry: { timeMs: 9e15 } }, { startedMs: T0, entries: [{ timeMs: T0 }, { timeMs: T0 + 60_000 }] }],
    ['a contact time at the first instant a date holds', { entry: { timeMs: -8.64e15 } }, { startedMs: T0, entries: [{ timeMs: T0 }, { timeMs: T0 + 60_000 }] }],
    ['a contact time that overflowed', '"timeMs":-1e999', { entries: [{ timeMs: T0 }, { timeMs: T0 + 60_000 }] }],
    ['points no contest reaches', { entry: { points: 1e308 } }, { entries: [{ points }, { points: whole().entries[1].points }] }],
    ['negative points', { entry: { points: -3 } }, { entries: [{ points }, {}] }],
    ['points not whole', { entry: { points: 2.5 } }, { entries: [{ points }, {}] }],
    ['a frequency no radio reaches', { entry: { freqKhz: 1e300 } }, { entries: [{ freqKhz: 0, band: '2m' }, { freqKhz: 144_300 }] }],
    ['a negative frequency', { entry: { freqKhz: -144_300 } }, { entries: [{ freqKhz: 0, band: '2m' }, {}] }],
    ['a serial number no contest reaches', { nextSerial: 1e300 }, { nextSerial: 3 }],
    ['a serial width no number has', { exch: { serial_digits: 1e300 } }, { exch: {} }],
  ])('%s is repaired and the session works everywhere', (_, change, expected) => {
    const s = whole();
    let raw: Record<string, unknown>;
    if (typeof change === 'string') {
      // Overflowing numbers reach the page only as JSON text.
      const [key] = change.slice(1).split('"');
      const text = JSON.stringify(s).replace(new RegExp(`"${key}":\\d+`), change);
      expect(text).toContain(change);
      raw = JSON.parse(text);
    } else {
      raw = JSON.parse(JSON.stringify(s));
      const { entry, ...fields } = change as { entry?: object };
      Object.assign(raw, fields);
      if (entry) Object.assign((raw.entries as object[])[0], entry);
    }
    const read = readSession(raw, s.id)!;
    expect(read.repaired).toBe(true);
    expect(read.session).toMatchObject(expected);
    expect(read.session.exch.serial_digits).not.toBe(1e300);
    const times = [read.session.startedMs, read.session.endedMs ?? 0, ...read.session.entries.map((e) => e.timeMs)];
    expect(times.map((t) => new Date(t).getUTCFullYear()).every((y) => y >= 1900 && y <= 9999)).toBe(true);
    const files = cabrilloLog(read.session, '1', { name: '', qth: '' }) + contestCsv(read.session);
    expect(files).not.toMatch(/NaN|Infinity|e\+|"-/);
    expect(contestScore(read.session).total).toBeLessThan(1e9);
  });

  it.each([
    ['a start on the first day of 1900', { startedMs: Date.UTC(1900, 0, 1) }],
    ['a contact in the last minute of 9999', { entry: { timeMs: Date.UTC(9999, 11, 31, 23, 59) } }],
    ['an end before the start', { endedMs: T0 - 1 }],
    ['no points', { entry: { points: 0 } }],
    ['no frequency', { entry: { freqKhz: 0 } }],
    ['the 4-digit serial width', { exch: { serial_digits: 4 } }],
  ])('%s is a value a session can hold', (_, change) => {
    const s = whole();
    const { entry, ...fields } = change as { entry?: object };
    const raw = { ...JSON.parse(JSON.stringify(s)), ...fields };
    if (entry) Object.assign(raw.entries[0], entry);
    const read = readSession(raw, s.id)!;
    expect(read.repaired).toBe(false);
    expect(read.session).toEqual(raw);
  });

  it('entries: a non-object is dropped, wrong fields get defaults, numbers and new multipliers are worked out again', () => {
    const s = whole();
    const raw = JSON.parse(JSON.stringify(s));
    raw.entries = ['junk', { ...raw.entries[0], call: null, points: 'many', newMult: 'yes' }, { ...raw.entries[1], n: 9, mult: 5 }];
    const read = readSession(raw, s.id)!;
    expect(read.repaired).toBe(true);
    expect(read.session.entries.map((e) => [e.n, e.call, e.points, e.mult, e.newMult])).toEqual([
      [1, '', s.entries[0].points, 'JO62', true],
      [2, 'OK1BB', s.entries[1].points, null, false],
    ]);
  });

  it('lost EU VHF points are measured again from the locator the station sent, as when the contact was logged', () => {
    let s = newContestSession('eu_vhf', 'ZR1X', 'JN58TD', { grid6: 'JO62QM', serial_digits: 3 }, T0);
    s = addContestEntry(s, { timeMs: T0, call: 'OK1BB', band: '2m', freqKhz: 144_300, mode: 'SSB', rcvdExch: '59001 JN79AB' }).session;
    const raw = JSON.parse(JSON.stringify(s));
    delete raw.entries[0].points;
    const read = readSession(raw, s.id)!;
    expect(read.repaired).toBe(true);
    expect(read.session.entries[0].points).toBe(s.entries[0].points);
  });

  it('a Roundup contact that sent a serial number loses the DX entity an earlier version stored as its multiplier', () => {
    let s = newContestSession('rtty_ru', 'ZR1X', 'JN58TD', {}, T0);
    for (const [call, rcvd] of [
      ['W1AW', '599 CT'],
      ['DL1ABC', '599 0012'],
    ])
      s = addContestEntry(s, { timeMs: T0, call, band: '20m', freqKhz: 14_080, mode: 'RTTY', rcvdExch: rcvd }).session;
    const raw = JSON.parse(JSON.stringify(s));
    raw.entries[1] = { ...raw.entries[1], mult: 'Germany', newMult: true };
    const read = readSession(raw, s.id)!;
    expect(read.session.entries.map((e) => [e.mult, e.newMult])).toEqual([
      ['CT', true],
      [null, false],
    ]);
    expect(contestScore(read.session).mults).toBe(1);
  });

  it('contacts above 6 m that an earlier version left without a band get it from their frequency, without being called damaged', () => {
    const s = whole();
    const raw = JSON.parse(JSON.stringify(s));
    raw.entries[1] = { ...raw.entries[1], freqKhz: 432_200 };
    for (const e of raw.entries) e.band = '';
    const read = readSession(raw, s.id)!;
    expect(read.repaired).toBe(false);
    expect(read.session.entries.map((e) => [e.band, e.newMult])).toEqual([
      ['2m', true],
      ['70cm', true],
    ]);
    // The same call on 2 m again is now a dupe.
    expect(addContestEntry(read.session, { timeMs: T0 + 120_000, call: 'DL1AA', band: '2m', freqKhz: 144_310, mode: 'SSB', rcvdExch: '59003 JO62QM' }).error).toMatch(/already in the log on 2m/);
  });
});

it('a session id names a file and nothing more', () => {
  expect(['ww_digi-1782583200000', 'a', 'A-b_9'].every(isSessionId)).toBe(true);
  expect(['', '../x', 'a.json', 'a b', 'x'.repeat(101), 5, null].some(isSessionId)).toBe(false);
});
