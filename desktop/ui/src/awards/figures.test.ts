import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { parseAdif } from '../domain/adifRead';
import { entityOf } from '../domain/entities';
import { absorbWorked } from '../log';
import { awardConfirmations, awardFigures, closestToFiveBand, nextWabLevel, wabSquares, type AwardInput } from './figures';

const FIXTURE = new URL('../../../../tests/fixtures/awards/small-log.adi', import.meta.url).pathname;

/** The store's worked-before maps after importing the fixture log, and the given confirmations. */
function fromFixture(confirmed: Record<string, string[]>, confirmedStates: Record<string, string[]>): AwardInput {
  const maps = absorbWorked({ worked: {}, dxccBands: {}, workedGrids: {} }, parseAdif(readFileSync(FIXTURE, 'utf8')));
  return {
    worked: maps.worked as Record<string, number>,
    dxccBands: maps.dxccBands as Record<string, string[]>,
    workedGrids: maps.workedGrids as Record<string, number>,
    log: [],
    confirmations: awardConfirmations({ confirmed, confirmedStates }),
  };
}

const USA = entityOf('K1ABC')!;
const JAPAN = entityOf('JA1XYZ')!;
const GERMANY = entityOf('DL1ABC')!;
const UK = entityOf('G4ABC')!;

describe('award progress on a small log', () => {
  it('counts worked and confirmed figures apart', () => {
    const f = awardFigures(
      fromFixture(
        // Two calls of one country, a call confirmed on a band it was not worked on, and a call without a country.
        { K1ABC: ['20m'], W6XYZ: ['20m'], DL1ABC: ['80m'], Q0: ['20m'] },
        { CT: ['K1ABC'], CA: ['W6XYZ'], NY: [], XX: ['K9ZZZ'] },
      ),
    );
    expect(f).toMatchObject({
      countries: 4,
      // USA 20 40, Japan 20 15, Germany 80 40 20 15 10, England 40.
      bandSlots: 2 + 2 + 5 + 1,
      fiveBand: 1,
      // FN31, CM87, PM95, JO62, IO91: the contact without a grid adds none.
      grids: 5,
      fields: 5,
      confirmedCountries: 2,
      states: 2,
    });
    expect(f.perBand).toMatchObject({ '160m': 0, '80m': 1, '40m': 3, '20m': 3, '15m': 2, '10m': 1 });
    expect(closestToFiveBand(f.fiveBandGaps, '', 'en')).toEqual([
      { country: JAPAN, bands: ['20m', '15m'] },
      { country: USA, bands: ['40m', '20m'] },
      { country: UK, bands: ['40m'] },
    ]);
    expect(f.fiveBandGaps.map((r) => r.country)).not.toContain(GERMANY);
  });

  it.each<[string, Record<string, string[]>, Record<string, string[]>, number, number]>([
    ['nothing confirmed', {}, {}, 0, 0],
    ['only calls without a country', { Q0: ['20m'], '': ['40m'] }, {}, 0, 0],
    ['a portable call counts for its country', { 'JA1XYZ/P': ['15m'] }, {}, 1, 0],
    ['states with empty lists do not count', { K1ABC: ['20m'] }, { CT: [], MA: ['K1ABC'] }, 1, 1],
  ])('%s', (_, confirmed, states, countries, stateCount) => {
    const f = awardFigures(fromFixture(confirmed, states));
    expect([f.confirmedCountries, f.states]).toEqual([countries, stateCount]);
  });

  it('a country known only from a call has no bands and counts as worked', () => {
    const f = awardFigures({ worked: { VK9X: 1 }, dxccBands: {}, workedGrids: {}, log: [], confirmations: awardConfirmations({}) });
    expect([f.countries, f.bandSlots, f.fiveBandGaps]).toEqual([1, 0, [{ country: entityOf('VK9X'), bands: [] }]]);
  });

  it('the filter keeps matching names only, and can empty the list', () => {
    const f = awardFigures(fromFixture({}, {}));
    expect(closestToFiveBand(f.fiveBandGaps, ` ${JAPAN.slice(0, 3).toLowerCase()} `).map((r) => r.country)).toEqual([JAPAN]);
    expect(closestToFiveBand(f.fiveBandGaps, 'nowhere at all')).toEqual([]);
  });
});

describe('Worked All Britain', () => {
  it("counts one square per grid, and this run's six-character locators on their own", () => {
    // IO91 (worked) lies in SU67; this run's IO91WM in TQ38; a simulated contact and a bad locator add nothing.
    const log = [{ grid: 'io91wm' }, { grid: 'IO91WM' }, { grid: 'IO91AA', simulated: true }, { grid: 'ZZ99' }, {}];
    expect([...wabSquares({ IO91: 1, JO01: 1, IN69: 1 }, log)].sort()).toEqual(['SU67', 'TQ38', 'TR08'].sort());
  });

  it.each<[number, string | null]>([
    [0, 'Basic'],
    [299, 'Basic'],
    [300, 'Bronze'],
    [1799, 'Sapphire'],
    [1800, null],
    [2400, null],
  ])('%d squares: next level %s', (count, next) => expect(nextWabLevel(count)?.name ?? null).toBe(next));
});
