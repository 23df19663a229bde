import { describe, expect, it } from 'vitest';
import type { ClusterSpot, PskReport } from '../backend/types';
import type { SessionQso } from '../domain/adif';
import { entityCentreOf } from '../domain/entities';
import { gridToLatLon } from '../domain/grid';
import {
  contactCounts,
  contactsFit,
  contactsScene,
  periodContacts,
  receiversHeard,
  reportsScene,
  spotsOnMapCount,
  spotsScene,
  workingOf,
  type SpotFilter,
} from './scene';

const NOW = Date.parse('2024-06-20T14:05:00Z');
const MIN = 60_000;
const HOME = 'JN58td';
const me = gridToLatLon(HOME)!;

let seq = 0;
const spot = (call: string, khz: number, minAgo: number, comment = '', spotter = 'W1AW'): ClusterSpot => ({
  seq: ++seq,
  spotter,
  freq_khz: khz,
  dx_call: call,
  comment,
  time_utc: '1400Z',
  source: 'node',
  got_ms: NOW - minAgo * MIN,
});
const filter = (p: Partial<SpotFilter> = {}): SpotFilter => ({ windowMin: 60, bandOnly: false, radioBand: '20m', now: NOW, ...p });

describe('spots scene', () => {
  it('places each call once per band at its newest spot, coloured by age, with paths only for the freshest', () => {
    // Newest first, as the store holds them.
    const spots = [
      spot('DL1ABC', 14025, 3, 'CW 599'),
      spot('DL1ABC', 14030, 8),
      spot('DL1ABC', 7020, 8),
      spot('JA1XYZ', 21074, 12, 'FT8'),
      spot('VK2AB', 14200, 20),
    ];
    const scene = spotsScene(spots, filter(), HOME, true);
    const dl = entityCentreOf('DL1ABC')!;
    expect(scene.me).toEqual(me);
    expect(scene.points.map((p) => [p.kind, p.col, p.r])).toEqual([
      ['me', '#2dd4bf', 7],
      ['contact', '#f5c542', 6],
      ['contact', '#2dd4bf', 4.5],
      ['contact', '#2dd4bf', 4.5],
      ['contact', '#7a8aa8', 4.5],
    ]);
    expect(scene.points[0].tip).toBe('You · JN58TD');
    expect(scene.points[1]).toMatchObject(dl);
    expect(scene.points[1].tip).toBe('DL1ABC · 14025.0 kHz 20m · spotted by W1AW · CW 599 · 3 min ago (position is the middle of the country)');
    expect(scene.points[2].tip).toBe('DL1ABC · 7020.0 kHz 40m · spotted by W1AW · 8 min ago (position is the middle of the country)');
    // Paths for spots younger than 10 minutes: the 3- and 8-minute ones.
    expect(scene.lines).toEqual([
      { a: me, b: dl, col: '#f5c542', w: 1, op: 0.35, dash: true },
      { a: me, b: dl, col: '#2dd4bf', w: 1, op: 0.35, dash: true },
    ]);
    expect(spotsOnMapCount(spots, filter())).toBe(4);
  });

  it('leaves out spots outside the window, on other bands with band only, and calls without a country', () => {
    const spots = [spot('DL1ABC', 14025, 1), spot('JA1XYZ', 7074, 2), spot('QQ0QQ', 14074, 1), spot('G4XYZ', 14010, 31)];
    expect(entityCentreOf('QQ0QQ')).toBeNull();
    expect(spotsOnMapCount(spots, filter())).toBe(3);
    expect(spotsOnMapCount(spots, filter({ windowMin: 30 }))).toBe(2);
    const bandOnly = filter({ bandOnly: true });
    expect(spotsOnMapCount(spots, bandOnly)).toBe(2);
    expect(spotsScene(spots, bandOnly, HOME, true).points.map((p) => p.tip.split(' ')[0])).toEqual(['You', 'DL1ABC', 'G4XYZ']);
    // The radio outside every band: band only shows nothing.
    expect(spotsOnMapCount(spots, filter({ bandOnly: true, radioBand: '' }))).toBe(0);
  });

  it('draws no own point and no paths without a valid locator, but still places the spots', () => {
    for (const locator of ['', 'JN5', 'ZZ99']) {
      const scene = spotsScene([spot('DL1ABC', 14025, 1)], filter(), locator, true);
      expect(scene.me).toBeNull();
      expect(scene.lines).toEqual([]);
      expect(scene.points.map((p) => p.kind)).toEqual(['contact']);
    }
  });

  it('draws no paths with paths off', () => {
    expect(spotsScene([spot('DL1ABC', 14025, 1)], filter(), HOME, false).lines).toEqual([]);
  });

  it('keeps the stranger comment as plain text in the tooltip', () => {
    const scene = spotsScene([spot('DL1ABC', 14025, 0, '<img src=x onerror=alert(1)>', '<b>X</b>')], filter(), HOME, true);
    expect(scene.points[1].tip).toBe(
      'DL1ABC · 14025.0 kHz 20m · spotted by <b>X</b> · <img src=x onerror=alert(1)> · 0 min ago (position is the middle of the country)',
    );
  });
});

const report = (receiver: string, locator: string, snr: number | null, minAgo: number, freq_hz = 14_074_000): PskReport => ({
  receiver,
  locator,
  freq_hz,
  time_s: Math.floor((NOW - minAgo * MIN) / 1000),
  mode: 'FT8',
  snr,
});

describe('reports scene', () => {
  it.each([
    [-10, '#3ddc84'],
    [-3, '#3ddc84'],
    [-18, '#2dd4bf'],
    [-19, '#f5c542'],
    [null, '#7a8aa8'],
  ])('colours an SNR of %s as %s', (snr, col) => {
    const scene = reportsScene([report('K1ABC', 'FN42', snr, 5)], 60, NOW, HOME, true);
    expect(scene.points[1]).toMatchObject({ col, r: 5, kind: 'contact' });
    expect(scene.lines[0]).toEqual({ a: me, b: gridToLatLon('FN42'), col, w: 1, op: 0.4, dash: true });
  });

  it('places one point per receiver and band, from the first report, and skips bad locators and old reports', () => {
    const reports = [
      report('K1ABC', 'FN42', -5, 2),
      report('K1ABC', 'FN43', -20, 1),
      report('K1ABC', 'FN42', -12, 3, 7_074_000),
      report('W6XYZ', 'CM87', null, 90),
      report('VE3AAA', 'nowhere', -1, 1),
    ];
    const scene = reportsScene(reports, 60, NOW, HOME, true);
    expect(scene.points.slice(1).map((p) => p.tip)).toEqual(['K1ABC heard you · 20m FT8 · -5 dB · 2 min ago', 'K1ABC heard you · 40m FT8 · -12 dB · 3 min ago']);
    expect(scene.points[1]).toMatchObject(gridToLatLon('FN42')!);
    // The count is of receivers in the window, whatever their locator.
    expect(receiversHeard(reports, 60, NOW)).toBe(2);
    expect(receiversHeard(reports, 360, NOW)).toBe(3);
    expect(reportsScene(reports, 360, NOW, HOME, true).points.map((p) => p.tip)).toContain('W6XYZ heard you · 20m FT8 · 90 min ago');
    expect(receiversHeard([], 60, NOW)).toBe(0);
  });
});

const qso = (call: string, grid: string, timeMs: number, mode = 'CW', band = '20m'): SessionQso => ({
  call,
  grid,
  timeMs,
  mode,
  band,
  rstSent: '599',
  rstRcvd: '599',
  freqKhz: 14025,
  myCall: 'ZR1TST',
  myGrid: HOME,
});

describe('contacts scene', () => {
  it('colours by age and writes call, band, mode and UTC time', () => {
    const log = [qso('G4ABC', 'IO91', NOW - 30 * MIN, ''), qso('JA1XYZ', 'PM95', NOW - 5 * 60 * MIN), qso('VK2AB', 'QF56', NOW - 30 * 60 * MIN, 'FT8', '15m')];
    const scene = contactsScene(log, NOW, HOME, true, null);
    expect(scene.points.slice(1).map((p) => [p.col, p.r, p.tip])).toEqual([
      ['#2dd4bf', 6, 'G4ABC · 20m SSB · 2024-06-20 13:35Z'],
      ['#3ddc84', 4, 'JA1XYZ · 20m CW · 2024-06-20 09:05Z'],
      ['#a78bfa', 4, 'VK2AB · 15m FT8 · 2024-06-19 08:05Z'],
    ]);
    expect(scene.lines.map((l) => [l.col, l.op, l.dash])).toEqual([
      ['#2dd4bf', 0.45, true],
      ['#3ddc84', 0.45, true],
      ['#a78bfa', 0.45, true],
    ]);
    expect(contactCounts(log, NOW)).toEqual({ lastHour: 1, today: 1, earlier: 1 });
  });

  it('takes the contacts of the period that have a locator', () => {
    const start = NOW - 2 * 60 * MIN;
    const lateYesterday = Date.parse('2024-06-19T23:50:00Z');
    const log = [qso('OLD1', 'IO91', NOW - 3 * 86_400_000), qso('LATE', 'IO91', lateYesterday), qso('NOGRID', '', NOW - MIN), qso('NEW1', 'IO91', NOW - MIN)];
    const calls = (p: 'all' | 'today' | 'session', now = NOW) => periodContacts(log, p, now, start).map((q) => q.call);
    expect(calls('all')).toEqual(['OLD1', 'LATE', 'NEW1']);
    expect(calls('session')).toEqual(['NEW1']);
    // At 23:55 the contact of 23:50 is today's; after midnight it is not.
    expect(calls('today', Date.parse('2024-06-19T23:55:00Z'))).toContain('LATE');
    expect(calls('today', Date.parse('2024-06-20T00:01:00Z'))).toEqual(['NEW1']);
  });

  it('draws a contact whose time cannot be shown without a time, as an earlier one, in the period "all" only', () => {
    const log = [qso('K1MAX', 'FN42', JSON.parse('9223372036854775807')), qso('K2BIG', 'FN42', 8.64e15), qso('K3MIN', 'FN42', -8640000000000001)];
    const scene = contactsScene(log, NOW, HOME, true, null);
    expect(scene.points.slice(1).map((p) => [p.col, p.r, p.tip])).toEqual([
      ['#a78bfa', 4, 'K1MAX · 20m CW'],
      ['#a78bfa', 4, 'K2BIG · 20m CW'],
      ['#a78bfa', 4, 'K3MIN · 20m CW'],
    ]);
    expect(contactCounts(log, NOW)).toEqual({ lastHour: 0, today: 0, earlier: 3 });
    expect((['all', 'today', 'session'] as const).map((p) => periodContacts(log, p, NOW, NOW - MIN).length)).toEqual([3, 0, 0]);
  });

  it('draws the newest 600 but counts them all', () => {
    const log = Array.from({ length: 750 }, (_, i) => qso(`K${i}AA`, 'FN42', NOW - (750 - i) * MIN));
    const scene = contactsScene(log, NOW, HOME, true, null);
    expect(scene.points).toHaveLength(601);
    expect(scene.points[1].tip.startsWith('K150AA ')).toBe(true);
    expect(scene.points[600].tip.startsWith('K749AA ')).toBe(true);
    const c = contactCounts(log, NOW);
    expect(c.lastHour + c.today + c.earlier).toBe(750);
  });

  it('adds the station being worked with a solid white path and fits both ends; home without one', () => {
    const working = workingOf('DL1ABC', 'JO62');
    expect(workingOf('DL1ABC', 'J062')).toBeNull();
    expect(workingOf('', 'JO62')).toBeNull();
    const scene = contactsScene([], NOW, HOME, true, working);
    const dl = gridToLatLon('JO62')!;
    expect(scene.points[scene.points.length - 1]).toEqual({ ...dl, col: '#f5c542', r: 9, kind: 'cur', tip: 'Working DL1ABC' });
    expect(scene.lines).toEqual([{ a: me, b: dl, col: '#ffffff', w: 2.2, op: 0.9, dash: false }]);
    expect(contactsFit(scene.me, working)).toEqual({ key: 'cur:DL1ABC', points: [me, dl] });
    expect(contactsFit(scene.me, null)).toEqual({ key: 'home', points: [], home: me });
    // Without an own position: the station is placed, but no path and no fit.
    const lost = contactsScene([], NOW, '', true, working);
    expect(lost.lines).toEqual([]);
    expect(lost.points.map((p) => p.kind)).toEqual(['cur']);
    expect(contactsFit(lost.me, working)).toBeNull();
  });
});
