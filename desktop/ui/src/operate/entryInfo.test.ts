import { describe, expect, it } from 'vitest';
import type { QrzInfo } from '../backend/types';
import { defaultSettings } from '../settings';
import { entryInfo, lookupFill, NO_LOOKUP, qthFromAddress, type EntryFields } from './entryInfo';
import { absorbWorked, emptyWorkedMaps } from '../log';

const settings = (grid = 'JO01') => {
  const d = defaultSettings();
  d.station.call = 'g4abc';
  d.station.grid = grid;
  return d;
};
const entry = (over: Partial<EntryFields> = {}): EntryFields => ({ call: '', grid: '', name: '', qth: '', ...over });
const info = (over: Partial<QrzInfo> = {}): QrzInfo => ({
  call: 'W1AW',
  name: 'Hiram Percy Maxim',
  address: '225 Main St\nNewington, CT 06111\nUnited States',
  country: 'United States',
  grid: 'fn31pr',
  image_url: null,
  ...over,
});
const lookup = (i: QrzInfo | null) => ({ ...NO_LOOKUP, info: i, configured: true, enabled: true });
const op = { khz: 14074 };
const maps = absorbWorked(emptyWorkedMaps(), [{ call: 'DL1ABC', band: '40m', grid: 'JO62', timeMs: 5 }]);

describe('entryInfo', () => {
  it('takes the position from the bar grid, then the lookup, then the entity centre (approximate)', () => {
    const fromGrid = entryInfo(settings(), entry({ call: 'w1aw', grid: 'fn31' }), op, maps, lookup(info()));
    expect(fromGrid).toMatchObject({ dx: 'W1AW', dxGrid: 'FN31', country: 'USA', approx: false, band: '20m' });
    expect(fromGrid.km).toBeGreaterThan(5000);
    const fromLookup = entryInfo(settings(), entry({ call: 'W1AW' }), op, maps, lookup(info()));
    expect([fromLookup.dxGrid, fromLookup.approx]).toEqual(['FN31PR', false]);
    const latLon = entryInfo(settings(), entry({ call: 'W1AW' }), op, maps, lookup(info({ grid: '', lat: 41.7, lon: -72.7 })));
    expect([latLon.dxGrid, latLon.approx, Math.abs(latLon.km! - fromLookup.km!) < 30]).toEqual(['', false, true]);
    const centre = entryInfo(settings(), entry({ call: 'W1AW' }), op, maps);
    expect(centre.approx).toBe(true);
    expect(centre.km).not.toBeNull();
  });

  it('shows no distance without a valid own locator', () => {
    const e = entryInfo(settings('JO0'), entry({ call: 'W1AW', grid: 'FN31' }), op, maps);
    expect([e.km, e.brg, e.approx]).toEqual([null, null, false]);
  });

  it("one's own call, in any case, is no station: no country, lookup or badges but a typed grid's", () => {
    const e = entryInfo(settings(), entry({ call: ' G4ABC', grid: 'IO91' }), op, maps, lookup(info({ call: 'G4ABC' })));
    expect(e).toMatchObject({ dx: '', country: null, approx: false, newCountry: false, workedBefore: false, newCall: false, newGrid: true });
    expect(e.qrz.info).toBeNull();
    expect(e.km).not.toBeNull();
  });

  it.each([
    ['a new country', 'W1AW', { newCountry: true, newCall: false }],
    ['a worked country on a new band', 'DL2XYZ', { newBand: true, newCall: true }],
    ['a worked call', 'DL1ABC', { workedBefore: true, newBand: true, newCall: false }],
  ])('badges: %s', (_, call, flags) => {
    expect(entryInfo(settings(), entry({ call }), op, maps)).toMatchObject(flags);
  });
});

describe('lookupFill', () => {
  it('fills only empty fields, in capitals for the grid, and only for the answer of dx', () => {
    expect(lookupFill(entry(), 'W1AW', info(), qthFromAddress)).toEqual({ name: 'Hiram', qth: 'Newington', grid: 'FN31PR' });
    expect(lookupFill(entry({ name: 'Bob', grid: 'FN31' }), 'W1AW', info(), qthFromAddress)).toEqual({ qth: 'Newington' });
    expect(lookupFill(entry({ name: 'a', qth: 'b', grid: 'c' }), 'W1AW', info(), qthFromAddress)).toBeNull();
    expect(lookupFill(entry(), 'K1ABC', info(), qthFromAddress)).toBeNull();
  });

  it.each([
    ['street, town with postcode, country', '225 Main St\nNewington, CT 06111\nUnited States', 'United States', 'Newington'],
    ['one piece', 'Tokyo', 'Japan', 'Tokyo'],
    ['a postcode after the town', 'Hauptstr. 1\nBerlin 10115 Mitte', 'Germany', 'Berlin'],
    ['only the country', 'Germany', 'Germany', ''],
    ['long text is cut to 40', 'x\n' + 'y'.repeat(50), '', 'y'.repeat(40)],
  ])('qthFromAddress: %s', (_, address, country, want) => {
    expect(qthFromAddress({ address, country })).toBe(want);
  });
});
