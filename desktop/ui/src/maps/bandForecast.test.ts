import { describe, expect, it } from 'vitest';
import type { SolarData } from '../backend/types';
import { bandForecast, forecastBar, solarFigures } from './bandForecast';

const solar: SolarData = {
  updated: '20 Jun 2024 1400 GMT',
  flux: 143,
  a_index: 5,
  k_index: 2.33,
  sunspots: null,
  bands: [
    { name: '80m-40m', day: 'Poor', night: 'Good' },
    { name: '30m-20m', day: 'Good', night: 'Fair' },
    { name: '17m-15m', day: 'Fair', night: null },
    { name: '12m-10m', day: 'Band closed', night: 'Poor' },
  ],
};

describe('bandForecast', () => {
  it.each([
    // band, day?, forecast
    ['80m', true, { v: 0.2, word: 'Poor' }],
    ['40m', false, { v: 0.85, word: 'Good' }],
    ['30m', true, { v: 0.85, word: 'Good' }],
    ['20m', false, { v: 0.55, word: 'Fair' }],
    ['15m', true, { v: 0.55, word: 'Fair' }],
    ['17m', false, null],
    ['10m', true, null],
    ['12m', false, { v: 0.2, word: 'Poor' }],
    ['160m', true, null],
    ['60m', true, null],
    ['6m', false, null],
  ])('%s by %s', (band, day, want) => {
    expect(bandForecast(band, solar, day)).toEqual(want);
  });

  it('gives nothing without solar data or without the group', () => {
    expect(bandForecast('20m', null, true)).toBeNull();
    expect(bandForecast('20m', { ...solar, bands: [] }, true)).toBeNull();
  });

  it.each([
    [null, 4, 'none'],
    [{ v: 0.2, word: 'Poor' }, 20, 'bad'],
    [{ v: 0.55, word: 'Fair' }, 55, 'warn'],
    [{ v: 0.85, word: 'Good' }, 85, 'ok'],
  ])('draws %j as a bar of %i % in %s', (f, width, tone) => {
    const bar = forecastBar(f);
    expect(bar.width).toBeCloseTo(width, 9);
    expect(bar.tone).toBe(tone);
  });

  it('shows only the figures the feed gave', () => {
    expect(solarFigures(solar)).toEqual(['SFI 143', 'K 2.33', 'A 5']);
    expect(solarFigures({ ...solar, flux: null, a_index: null, k_index: null, sunspots: 0 })).toEqual(['SSN 0']);
  });
});
