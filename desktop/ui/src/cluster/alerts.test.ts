// The spot alert check with its limiter, and the activation lists read from
// the feeds' answers.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { ClusterSpot } from '../backend/types';
import { defaultSettings, type SettingsDocument } from '../settings';
import { filterActivations, parsePotaSpots, parseSotaSpots } from './activations';
import { AlertLimiter, matchWanted, pickSpotAlert, spotAlertFor } from './spotAlert';

const MIN = 60_000;
const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);
const fixture = (p: string) => readFileSync(resolve(__dirname, '../../../../tests/fixtures', p), 'utf8');

const spot = (dx_call: string, freq_khz: number | null = 14025): ClusterSpot => ({
  seq: 1,
  spotter: 'G4ABC',
  freq_khz,
  dx_call,
  comment: '',
  time_utc: '1200',
  source: 'a:23',
  got_ms: T0,
});

function settings(change: (a: SettingsDocument['alerts']) => void = () => {}): SettingsDocument {
  const s = defaultSettings();
  s.alerts.wanted = ['VK9*', 'K1ABC'];
  change(s.alerts);
  return s;
}

describe('the alert limiter', () => {
  it.each([
    [
      'two a calendar minute; the third waits for a later minute',
      [
        [T0, 'a', true],
        [T0 + 1000, 'b', true],
        [T0 + 2000, 'c', false],
        [T0 + MIN, 'c', true],
      ],
    ],
    [
      'minutes are calendar minutes: 12:00:59 and 12:01:00 are in two',
      [
        [T0 + 58_000, 'a', true],
        [T0 + 59_000, 'b', true],
        [T0 + MIN, 'c', true],
        [T0 + MIN + 1, 'd', true],
      ],
    ],
    [
      'one alert per key in 15 minutes',
      [
        [T0, 'a', true],
        [T0 + 14 * MIN, 'a', false],
        [T0 + 15 * MIN, 'a', true],
      ],
    ],
    [
      'a refused alert is not recorded',
      [
        [T0, 'a', true],
        [T0, 'b', true],
        [T0, 'c', false],
        [T0 + MIN, 'c', true],
        [T0 + MIN, 'd', true],
      ],
    ],
  ] as const)('%s', (_l, steps) => {
    const l = new AlertLimiter();
    expect(steps.map(([t, key]) => l.allow(Math.floor(t / MIN), key, t))).toEqual(steps.map((s) => s[2]));
  });
});

describe('the wanted list', () => {
  it.each([
    [['VK9*'], ['vk9x'], 'VK9X'],
    [['VK9*'], ['VK9XX'], 'VK9XX'],
    [['K1ABC'], ['K1ABC/P'], null],
    [['*'], ['W1AW'], 'W1AW'],
    [[' k1abc '], ['K1ABC'], 'K1ABC'],
    [['', '  '], ['W1AW'], null],
    [[], ['W1AW'], null],
  ])('%j matches %j: %s', (list, calls, want) => {
    expect(matchWanted(list, calls)).toBe(want);
  });
});

describe('the alert check of a new spot', () => {
  const inputs = (s: SettingsDocument, worked: Record<string, number> = { W1AW: 1 }, dxccBands: Record<string, string[]> = {}) => ({
    settings: s,
    worked,
    dxccBands,
  });

  it('three wanted spots in one minute give two alerts; a new country on two bands is two keys', () => {
    const l = new AlertLimiter();
    const s = settings();
    const got = ['VK9XA', 'VK9XB', 'VK9XC'].map((c) => spotAlertFor(spot(c), l, { ...inputs(s), nowMs: T0 })?.values.call ?? null);
    expect(got).toEqual(['VK9XA', 'VK9XB', null]);
    const l2 = new AlertLimiter();
    const de20 = spotAlertFor(spot('DL1ABC', 14025), l2, { ...inputs(s), nowMs: T0 });
    const de40 = spotAlertFor(spot('DL1ABC', 7025), l2, { ...inputs(s), nowMs: T0 + 1000 });
    expect([de20, de40]).toEqual([
      { id: 'new_dxcc', key: 'dxcc:Germany:20m', values: { call: 'DL1ABC', band: '20m', country: 'Germany' } },
      { id: 'new_dxcc', key: 'dxcc:Germany:40m', values: { call: 'DL1ABC', band: '40m', country: 'Germany' } },
    ]);
  });

  it('the same wanted call 14 minutes later raises nothing, 15 minutes later it alerts again', () => {
    const l = new AlertLimiter();
    const s = settings();
    const at = (m: number) => spotAlertFor(spot('k1abc'), l, { ...inputs(s), nowMs: T0 + m * MIN })?.key ?? null;
    expect([at(0), at(14), at(15)]).toEqual(['wanted:K1ABC', null, 'wanted:K1ABC']);
  });

  it('with sound and desktop notices off no spot is checked and the limiter is untouched', () => {
    const l = new AlertLimiter();
    const off = settings((a) => {
      a.sound = false;
      a.desktop_notify = false;
    });
    expect(spotAlertFor(spot('K1ABC'), l, { ...inputs(off), nowMs: T0 })).toBeNull();
    const s = settings();
    expect([spotAlertFor(spot('K1ABC'), l, { ...inputs(s), nowMs: T0 })?.id, spotAlertFor(spot('VK9XA'), l, { ...inputs(s), nowMs: T0 })?.id]).toEqual([
      'wanted',
      'wanted',
    ]);
  });

  it('an empty log raises no new-country alert; a wanted call wins over a new country; events switched off raise nothing', () => {
    const s = settings();
    expect(spotAlertFor(spot('DL1ABC'), new AlertLimiter(), { ...inputs(s, {}), nowMs: T0 })).toBeNull();
    expect(pickSpotAlert('VK9XA', 'Christmas Island', 'VK9XA', '20m', s)?.id).toBe('wanted');
    const noWanted = settings((a) => (a.events = { ...a.events, wanted: { ...a.events.wanted, on: false } }));
    expect(pickSpotAlert('VK9XA', 'Christmas Island', 'VK9XA', '20m', noWanted)?.key).toBe('dxcc:Christmas Island:20m');
    const none = settings((a) => (a.events = { ...a.events, wanted: { ...a.events.wanted, on: false }, new_dxcc: { ...a.events.new_dxcc, on: false } }));
    expect(pickSpotAlert('VK9XA', 'Christmas Island', 'VK9XA', '20m', none)).toBeNull();
  });

  it('a spot without a frequency keys its new-country alert with an empty band', () => {
    expect(spotAlertFor(spot('DL1ABC', null), new AlertLimiter(), { ...inputs(settings()), nowMs: T0 })?.key).toBe('dxcc:Germany:');
  });
});

describe('activation lists', () => {
  it('reads the park feed', () => {
    const rows = parsePotaSpots(fixture('pota/spot-activator.json'));
    expect(rows.map((r) => [r.call, r.freqKhz, r.mode, r.ref])).toEqual([
      ['W1AW/P', 14062, 'CW', 'US-9901'],
      ['K1ABC', 7185, 'SSB', 'US-9902'],
      ['G4ABC/P', 14074, 'FT8', 'GB-9903'],
      ['VK2ABC', 28485.5, 'SSB', 'AU-9904'],
    ]);
    expect(rows[0]).toMatchObject({ kind: 'pota', place: 'Example Mountain State Park', where: 'US-CT', time: '2024-05-15T18:31:07' });
    expect(parsePotaSpots(fixture('pota/spot-activator-empty.json'))).toEqual([]);
  });

  it('reads the summit feed: frequencies in MHz as numbers or texts', () => {
    // the default host's shape: the frequency as a text
    const classic = parseSotaSpots(fixture('sota/spots-api2.json'));
    expect(classic.length).toBeGreaterThan(0);
    expect(classic[0]).toMatchObject({ call: 'W1AW/P', freqKhz: 14062 });
    const rows = parseSotaSpots(fixture('sota/spots-db2.json'));
    expect(rows.map((r) => [r.call, r.freqKhz, r.ref, r.place, r.where])).toEqual([
      ['W1AW/7', 14062, 'W7O/WV-999', 'Example, Mount', '1 pt'],
      ['W1AW/7', 14062, 'W7O/WV-999', 'Example, Mount', '1 pt'],
    ]);
  });

  it.each([
    ['pota', '[{"activator":"k1abc","frequency":"14250.0"}]', [['K1ABC', 14250]]],
    ['pota', '[{"activator":"K1ABC","frequency":""},{"activator":"K1ABC"},{"activator":"","frequency":"7000"}]', []],
    ['pota', '[{"activator":"K1ABC","frequency":"7032.5 kHz","mode":null}]', [['K1ABC', 7032.5]]],
    ['sota', '[{"activatorCallsign":"W1AW/P","frequency":7.032,"points":10}]', [['W1AW/P', 7032]]],
    ['sota', '[{"activatorCallsign":"W1AW/P","frequency":"7.032"}]', [['W1AW/P', 7032]]],
    ['sota', '[{"activatorCallsign":"W1AW/P","frequency":""},{"activatorCallsign":"W1AW/P","frequency":null},{"activatorCallsign":"W1AW/P","frequency":true}]', []],
    ['pota', '{"error":"busy"}', []],
    ['sota', 'not json', []],
    ['pota', '[null, 3, "x", [1]]', []],
  ])('%s answer %s', (kind, text, want) => {
    const rows = kind === 'pota' ? parsePotaSpots(text) : parseSotaSpots(text);
    expect(rows.map((r) => [r.call, r.freqKhz])).toEqual(want);
  });

  it('turns every field into text and builds the points column', () => {
    const [a, b] = parseSotaSpots('[{"activatorCallsign":"W1AW/P","frequency":7.032,"points":10,"mode":"CW"},{"activatorCallsign":"G4X","frequency":7.1,"points":"8","comments":5}]');
    expect([a.where, a.mode, a.comment, b.where, b.comment]).toEqual(['10 pt', 'CW', '', '', '5']);
    expect(a.freqKhz).toBeCloseTo(7032, 6);
  });

  it('searches call, reference and place in any letter case, keeping the feed order', () => {
    const rows = parsePotaSpots(fixture('pota/spot-activator.json'));
    expect(filterActivations(rows, 'us-99').map((r) => r.call)).toEqual(['W1AW/P', 'K1ABC']);
    expect(filterActivations(rows, ' g4a ').map((r) => r.call)).toEqual(['G4ABC/P']);
    expect(filterActivations(rows, 'state park').length).toBeGreaterThan(0);
    expect(filterActivations(rows, '')).toBe(rows);
  });
});
