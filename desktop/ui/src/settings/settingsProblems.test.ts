import { describe, expect, it } from 'vitest';
import { defaultSettings } from './defaults';
import { settingsProblems } from './settingsProblems';

const withGrid = (grid: unknown) => {
  const doc = defaultSettings();
  (doc.station as Record<string, unknown>).grid = grid;
  return doc;
};

describe('values a save is refused for', () => {
  it.each([
    ['', []],
    ['  ', []],
    ['JN58', []],
    ['jn58td', []],
    [' IO84 ', []],
    ['JO6', ['station.grid']],
    ['JO62Q', ['station.grid']],
    ['JN58TD42', ['station.grid']],
    ['ZZ00', ['station.grid']],
  ])('grid %j', (grid, want) => {
    expect(settingsProblems(withGrid(grid)).map((p) => `${p.group}.${p.key}`)).toEqual(want);
  });

  it('names the page that shows the key', () => {
    expect(settingsProblems(withGrid('JO6'))).toEqual([{ section: 'station', group: 'station', key: 'grid' }]);
  });
});
