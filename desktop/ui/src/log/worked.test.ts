import { describe, expect, it } from 'vitest';
import { entityOf } from '../domain/entities';
import {
  absorbWorked,
  badgeFlags,
  badgesFor,
  emptyWorkedMaps,
  entriesSince,
  isNeeded,
  keyCount,
  loadWorkedSummary,
  mergeWorkedSummary,
  refreshWorked,
  plainOf,
  withEntries,
  workedEntities,
  type LogWhere,
  type WorkedAccess,
  type WorkedGroup,
  type WorkedMaps,
} from './worked';

// Each call once, followed by band, square and newest time of each entry.
const summary: WorkedGroup[] = [
  ['DL1ABC', '20m', 'JO62', 1000, '40m', 'JO62', 3000, '20m', 'JO62', 2000],
  ['DL/G4ABC', '15m', '', 0],
  ['K1ABC', '', 'FN42', 500],
  ['QQ9XYZ', '20m', 'SS01', 700], // no entity; letters beyond R are no square
];

/** The three maps as plain objects, as another window receives them. */
const plainMaps = (m: WorkedMaps): WorkedMaps => ({ worked: plainOf(m.worked), dxccBands: plainOf(m.dxccBands), workedGrids: plainOf(m.workedGrids) });

/** A store stand-in: get and set the three maps, counting the sets. */
function store(initial: WorkedMaps = emptyWorkedMaps()) {
  let maps = initial;
  const access: WorkedAccess & { sets: number } = {
    sets: 0,
    get: () => maps,
    set: (m) => {
      maps = m;
      access.sets++;
    },
  };
  return access;
}

const sortedBands = (m: WorkedMaps) => Object.fromEntries(Object.entries(m.dxccBands).map(([k, v]) => [k, [...v].sort()]));

describe('the maps from a summary', () => {
  const maps = mergeWorkedSummary(emptyWorkedMaps(), summary);

  it('keep the newest time per call and base call, 1 for a time of 0', () => {
    expect(maps.worked).toEqual({ DL1ABC: 3000, 'DL/G4ABC': 1, DL: 1, K1ABC: 500, QQ9XYZ: 700 });
  });

  it('list each band once per entity, in the order first seen', () => {
    expect(maps.dxccBands).toEqual({ Germany: ['20m', '40m', '15m'] });
  });

  it('keep only real four-character squares with their newest time', () => {
    expect(maps.workedGrids).toEqual({ JO62: 3000, FN42: 500 });
  });

  it('leave plain maps they started from as they were', () => {
    // Maps a merge handed back are filled in place by the next merge; plain ones are copied.
    const before = structuredClone(plainMaps(mergeWorkedSummary(emptyWorkedMaps(), [['G4ABC', '20m', 'IO91', 5]])));
    const copy = structuredClone(before);
    mergeWorkedSummary(before, summary);
    absorbWorked(before, [{ call: 'G4ABC', band: '40m', grid: 'IO92', timeMs: 9 }]);
    expect(before).toEqual(copy);
  });
});

describe('absorbWorked', () => {
  it('decides the entity by DXCC number, then call, then country field', () => {
    const m = absorbWorked(emptyWorkedMaps(), [
      { call: 'DL1ABC', band: '20m', dxcc: 291 }, // the number wins over the call
      { call: 'QQ9XYZ', band: '40m', country: '  Rotuma Island ' }, // no entity by call
      { call: 'G4ABC', band: '15m', dxcc: '0', country: 'England' }, // 0: no entity at all
      { call: 'F1ABC', band: '', grid: 'JN18' }, // no band, nothing to add
    ]);
    expect(m.dxccBands).toEqual({ USA: ['20m'], 'Rotuma Island': ['40m'] });
    expect(Object.keys(m.worked)).toEqual(['DL1ABC', 'QQ9XYZ', 'G4ABC', 'F1ABC']);
  });

  it('turns a record grid into its square and raises times only', () => {
    const start = mergeWorkedSummary(emptyWorkedMaps(), [['G4ABC', '20m', 'IO91', 5000]]);
    const m = absorbWorked(start, [
      { call: 'G4ABC', band: '20m', grid: ' io91wm ', timeMs: 4000 },
      { call: 'G4XYZ', band: '20m', grid: 'IO9', timeMs: 0 },
      { call: 'G4XYZ', band: '20m', grid: 'JS01', timeMs: null },
      { call: 'F1ABC', band: '40m', grid: 'jn18', timeMs: 0 },
    ]);
    expect(m.workedGrids).toEqual({ IO91: 5000, JN18: 1 });
    expect(m.worked).toMatchObject({ G4ABC: 5000, G4XYZ: 1, F1ABC: 1 });
    expect(m.dxccBands).toEqual({ England: ['20m'], France: ['40m'] });
  });

  it('adds nothing under an empty base call or an empty call', () => {
    expect(absorbWorked(emptyWorkedMaps(), [{ call: '/', band: '20m', timeMs: 7 }]).worked).toEqual({ '/': 7 });
    const none = absorbWorked(emptyWorkedMaps(), [{ call: '', band: '20m', grid: 'JO62', dxcc: 230, timeMs: 7 }]);
    expect(none.worked).toEqual({});
    expect(none.dxccBands).toEqual({ Germany: ['20m'] });
  });

  it('gives the same maps whatever the order of merges', () => {
    const rec = [{ call: 'VK2ABC', band: '10m', grid: 'QF56', timeMs: 9000 }];
    const second: WorkedGroup[] = [['DL1ABC', '10m', 'JO62', 8000], ['VK2ABC', '20m', 'QF56', 100]];
    const a = absorbWorked(mergeWorkedSummary(mergeWorkedSummary(emptyWorkedMaps(), summary), second), rec);
    const b = mergeWorkedSummary(absorbWorked(mergeWorkedSummary(emptyWorkedMaps(), second), rec), summary);
    const c = mergeWorkedSummary(mergeWorkedSummary(absorbWorked(emptyWorkedMaps(), rec), summary), second);
    for (const m of [b, c]) {
      expect(m.worked).toEqual(a.worked);
      expect(m.workedGrids).toEqual(a.workedGrids);
      expect(sortedBands(m)).toEqual(sortedBands(a));
    }
  });
});

describe('loading and refreshing', () => {
  it('merges into the maps as they are when the summary answers', async () => {
    const s = store();
    let answer!: (rows: WorkedGroup[]) => void;
    const pending = loadWorkedSummary(s, () => new Promise((r) => (answer = r)));
    // A contact logged while the request is out must survive the merge.
    s.set(absorbWorked(s.get(), [{ call: 'JA1ABC', band: '20m', timeMs: 50 }]));
    answer(summary);
    await pending;
    expect(s.get().worked).toMatchObject({ JA1ABC: 50, DL1ABC: 3000 });
    expect(s.get().dxccBands).toMatchObject({ Japan: ['20m'], Germany: ['20m', '40m', '15m'] });
  });

  it('leaves the maps alone on an empty summary', async () => {
    const s = store();
    const before = s.get();
    await loadWorkedSummary(s, async () => []);
    expect(s.sets).toBe(0);
    expect(s.get()).toBe(before);
  });

  const where = (): { get: () => LogWhere | null; set: (w: LogWhere) => void; value: LogWhere | null } => {
    const box = {
      value: { path: '/tmp/qso_log.sqlite3', shared: false, count: 3 } as LogWhere | null,
      get: () => box.value,
      set: (w: LogWhere) => (box.value = w),
    };
    return box;
  };

  /** Refresh dependencies over a store stand-in, counting what the refresh asks for. */
  function refreshing(s: ReturnType<typeof store>, groups: WorkedGroup[] = summary) {
    const w = where();
    const r = {
      w,
      stamp: 'a' as string | null,
      total: 42 as number | null,
      loads: 0,
      lists: [] as unknown[],
      run: () =>
        refreshWorked(s, {
          logStamp: async () => (r.stamp === null ? Promise.reject('database is locked') : r.stamp),
          loadSummary: () => (r.loads++, loadWorkedSummary(s, async () => groups)),
          qsoList: async (args) => (r.lists.push(args), r.total === null ? Promise.reject('no such table') : { total: r.total }),
          getLogWhere: w.get,
          setLogWhere: w.set,
        }),
    };
    return r;
  }

  it('loads the summary and brings the log count up to date', async () => {
    const s = store();
    const r = refreshing(s);
    await r.run();
    expect(r.lists).toEqual([{ search: '', limit: 1, offset: 0 }]);
    expect(r.w.value).toEqual({ path: '/tmp/qso_log.sqlite3', shared: false, count: 42 });
    expect(Object.keys(s.get().worked)).toContain('DL1ABC');
  });

  it('reads nothing again while the log keeps the stamp its maps were loaded at', async () => {
    const s = store();
    const r = refreshing(s);
    await r.run();
    const loaded = s.get();
    const sets = s.sets;
    await r.run();
    await r.run();
    expect([r.loads, r.lists.length, s.sets]).toEqual([1, 1, sets]);
    expect(s.get()).toBe(loaded);

    // A written log: read again, and the new count taken.
    r.stamp = 'b';
    r.total = 43;
    await r.run();
    expect([r.loads, r.w.value?.count]).toEqual([2, 43]);
    await r.run();
    expect(r.loads).toBe(2);

    // Maps put in place of the loaded ones (the log cleared, or built afresh)
    // are loaded again though the stamp stayed.
    s.set(emptyWorkedMaps());
    await r.run();
    expect(r.loads).toBe(3);
    expect(s.get().worked).toHaveProperty('DL1ABC', 3000);
    await r.run();
    expect(r.loads).toBe(3);
  });

  it('reads everything again when the stamp or the count could not be read', async () => {
    const s = store();
    const r = refreshing(s);
    r.stamp = null;
    await r.run();
    await r.run();
    expect([r.loads, r.lists.length, r.w.value?.count]).toEqual([2, 2, 42]);
    // The summary merged but no count: the maps hold the summary, the count is still to be had.
    r.stamp = 'a';
    r.total = null;
    await r.run();
    r.total = 44;
    await r.run();
    expect([r.loads, r.w.value?.count]).toEqual([4, 44]);
    await r.run();
    expect(r.loads).toBe(4);
  });

  it('fails quietly and keeps the maps and the count', async () => {
    const s = store(mergeWorkedSummary(emptyWorkedMaps(), summary));
    const before = s.get();
    const w = where();
    await expect(
      refreshWorked(s, {
        logStamp: async () => 'a',
        loadSummary: () => loadWorkedSummary(s, async () => Promise.reject('database is locked')),
        qsoList: async () => ({ total: 99 }),
        getLogWhere: w.get,
        setLogWhere: w.set,
      }),
    ).resolves.toBeUndefined();
    expect(s.get()).toBe(before);
    expect(w.value?.count).toBe(3);

    // The count alone failing keeps the merged summary.
    await refreshWorked(s, {
      logStamp: async () => 'a',
      loadSummary: () => loadWorkedSummary(s, async () => [['ZL1ABC', '20m', 'RF73', 10]]),
      qsoList: async () => Promise.reject('no such table'),
      getLogWhere: w.get,
      setLogWhere: w.set,
    });
    expect(s.get().worked).toHaveProperty('ZL1ABC', 10);
    expect(w.value?.count).toBe(3);
  });

  it('sets no count without an open log', async () => {
    const s = store();
    let set = 0;
    await refreshWorked(s, {
      logStamp: async () => 'a',
      loadSummary: () => loadWorkedSummary(s, async () => []),
      qsoList: async () => ({ total: 5 }),
      getLogWhere: () => null,
      setLogWhere: () => set++,
    });
    expect(set).toBe(0);
  });
});

describe('isNeeded', () => {
  const bands = { Germany: ['20m'], Japan: [] as string[] };
  const entities = new Set(['Germany', 'Japan']);
  it.each([
    ['France', '20m', 'any', true],
    ['France', '20m', 'band', true],
    ['France', '', 'band', true],
    ['Germany', '40m', 'any', false],
    ['Germany', '40m', 'band', true],
    ['Germany', '20m', 'band', false],
    ['Germany', '', 'band', false],
    ['Japan', '20m', 'band', false], // known only without a band
    ['Japan', '20m', 'any', false],
  ])('%s on %j with scope %s: %s', (entity, band, scope, needed) => {
    expect(isNeeded(entity, band, scope, entities, bands)).toBe(needed);
  });

  it('counts an entity with bands as worked even before its set knows it', () => {
    expect(isNeeded('Germany', '20m', 'any', new Set(), bands)).toBe(false);
  });
});

describe('workedEntities', () => {
  it('carries the set forward through merges as if resolved afresh', () => {
    let m = mergeWorkedSummary(emptyWorkedMaps(), summary);
    expect(workedEntities(m.worked)).toEqual(workedEntities({ ...m.worked }));
    m = absorbWorked(m, [
      { call: 'VK2/DL1ABC', band: '20m', timeMs: 5 }, // adds the key VK2 (Australia)
      { call: 'QQ9XYZ', band: '20m', dxcc: 339 }, // counts for Japan, but its key resolves to nothing
      { call: 'KG4AB', band: '20m', timeMs: 6 },
    ]);
    m = mergeWorkedSummary(m, [['UA9ABC', '20m', 'NO55', 7], ['UA9ABC', '40m', 'NO55', 8]]);
    const fresh = workedEntities({ ...m.worked });
    expect([...workedEntities(m.worked)].sort()).toEqual([...fresh].sort());
    expect(fresh.has('Australia') && fresh.has('Asiatic Russia') && !fresh.has('Japan')).toBe(true);
  });

  it('keeps the very same maps when a merge brings nothing new', () => {
    const m = mergeWorkedSummary(emptyWorkedMaps(), summary);
    expect(mergeWorkedSummary(m, summary)).toBe(m);
    expect(absorbWorked(m, [{ call: 'DL1ABC', band: '20m', grid: 'JO62', timeMs: 2000 }])).toBe(m);
    const later = absorbWorked(m, [{ call: 'DL1ABC', band: '20m', grid: 'JO62', timeMs: 4000 }]);
    expect(later.worked).not.toBe(m.worked);
    expect(later.dxccBands).toBe(m.dxccBands);
    expect(later.worked.DL1ABC).toBe(4000);
  });

  it('sends another window only what merges added, and that window reaches the same maps', () => {
    const m = mergeWorkedSummary(emptyWorkedMaps(), summary);
    const there = structuredClone(plainMaps(m));
    let now = m;
    for (let i = 0; i < 3; i++) now = absorbWorked(now, [{ call: `K${i}AB`, band: '10m', grid: `FN3${i}`, timeMs: 9000 + i }]);
    const sent = {
      worked: entriesSince(m.worked, now.worked),
      dxccBands: entriesSince(m.dxccBands, now.dxccBands),
      workedGrids: entriesSince(m.workedGrids, now.workedGrids),
    };
    expect(Object.keys(sent.worked ?? {}).sort()).toEqual(['K0AB', 'K1AB', 'K2AB']);
    const got = {
      worked: withEntries(there.worked, sent.worked ?? {}),
      dxccBands: withEntries(there.dxccBands, sent.dxccBands ?? {}),
      workedGrids: withEntries(there.workedGrids, sent.workedGrids ?? {}),
    };
    expect(plainMaps(got)).toEqual(plainMaps(now));
    expect(keyCount(got.worked)).toBe(keyCount(now.worked));
    // Maps not made from the one sent before cannot be sent in part.
    expect(entriesSince(there.worked, now.worked)).toBeNull();
    expect(entriesSince(m.worked, mergeWorkedSummary(emptyWorkedMaps(), summary).worked)).toBeNull();
  });

  it('resolves the keys once per map object', () => {
    const worked = { DL1ABC: 1, 'DL/G4ABC': 1, DL: 1, QQ9XYZ: 1, KG4AB: 2 };
    const set = workedEntities(worked);
    expect([...set].sort()).toEqual(['Germany', 'Guantanamo Bay']);
    expect(workedEntities(worked)).toBe(set);
    expect(workedEntities({ ...worked })).not.toBe(set);
  });
});

describe('badges', () => {
  // Germany worked on 20m only; one square; one call with a location prefix.
  const maps = mergeWorkedSummary(emptyWorkedMaps(), [
    ['DL1ABC', '20m', 'JO62', 1000],
    ['DL/G4ABC', '20m', '', 1000],
  ]);
  const texts = (dx: string, band: string, dxGrid = '', m = maps) =>
    badgesFor(badgeFlags({ dx, country: dx ? (entityOf(dx) ?? null) : null, band, dxGrid }, m), dx).map((b) => b.text);

  it.each([
    ['DL2XYZ', '40m', '', ['NEW BAND', 'NEW CALL']],
    ['DL2XYZ', '20m', '', ['NEW CALL']],
    ['DL1ABC', '20m', 'JO62', ['WORKED BEFORE']],
    ['DL1ABC/P', '20m', '', ['WORKED BEFORE']],
    ['DL/K1ABC', '20m', '', ['WORKED BEFORE']], // the prefix part is a key of its own
    ['JA1ABC', '20m', 'PM95', ['NEW DXCC', 'NEW GRID']],
    ['JA1ABC', '', '', ['NEW DXCC']],
    ['DL2XYZ', '', '', ['NEW CALL']],
    ['', '20m', 'PM95', ['NEW GRID']],
    ['', '20m', 'PM9', []],
    ['', '20m', 'PS95', []],
    ['QQ9XYZ', '20m', '', ['NEW CALL']],
  ])('%j on %j with grid %j shows %j', (dx, band, grid, shown) => {
    expect(texts(dx, band, grid)).toEqual(shown);
  });

  it('shows nothing while the log is empty, and shows them once a contact is merged in', () => {
    const empty = emptyWorkedMaps();
    expect(texts('JA1ABC', '20m', 'PM95', empty)).toEqual([]);
    // Asked again of the same (empty) maps, then of the maps a merge hands back.
    expect(texts('JA1ABC', '20m', 'PM95', empty)).toEqual([]);
    const one = absorbWorked(empty, [{ call: 'DL1ABC', band: '20m', grid: 'JO62', timeMs: 1000 }]);
    expect(texts('JA1ABC', '20m', 'PM95', one)).toEqual(['NEW DXCC', 'NEW GRID']);
    // A map that did not come from a merge (as a pop-out receives it).
    expect(texts('JA1ABC', '20m', 'PM95', { ...one, worked: { ...one.worked } })).toEqual(['NEW DXCC', 'NEW GRID']);
  });

  it('never shows NEW BAND for an entity known only without a band', () => {
    const noBand = mergeWorkedSummary(emptyWorkedMaps(), [['JA1ABC', '', '', 5]]);
    expect(texts('JA2XYZ', '40m', '', noBand)).toEqual(['NEW CALL']);
  });

  it('carry their tone and tooltip', () => {
    const all = badgesFor({ newCountry: true, newBand: true, newGrid: true, workedBefore: true, newCall: true }, 'X');
    expect(all).toEqual([
      { text: 'NEW DXCC', tone: 'bad', tooltip: 'You have not worked this country on any band' },
      { text: 'NEW BAND', tone: 'warn', tooltip: 'Worked on other bands, not this one' },
      { text: 'NEW GRID', tone: 'accent', tooltip: 'A grid square not in your log yet' },
      { text: 'WORKED BEFORE', tone: 'ok', tooltip: 'This call is already in your log' },
      { text: 'NEW CALL', tone: 'dim' },
    ]);
  });
});

