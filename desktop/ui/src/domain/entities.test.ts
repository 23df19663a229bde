import { describe, expect, it } from 'vitest';
import {
  baseCall,
  entityByNumber,
  entityCentreOf,
  entityNames,
  entityOf,
  flagCodeOf,
  flagFor,
  flagUrl,
  longestPrefix,
  portableSuffixes,
  prefixMap,
} from './entities';
import { ENTITY_CENTRES, ENTITY_TABLE, EXTRA_PREFIXES, FLAG_CODES, PREFIX_TABLE } from './entityData';

describe('entity tables', () => {
  it('hold the stated numbers of rows, names and keys', () => {
    expect(ENTITY_TABLE).toHaveLength(340);
    expect(new Set(entityNames).size).toBe(340);
    expect(PREFIX_TABLE.split('\n').filter((l) => l.includes(':'))).toHaveLength(207);
    expect(EXTRA_PREFIXES).toHaveLength(188);
    expect(prefixMap.size).toBe(1040);
    expect(longestPrefix).toBe(6);
    expect(portableSuffixes).toHaveLength(13);
    expect(Object.keys(ENTITY_CENTRES)).toHaveLength(342);
  });

  it('list entities by ascending number', () => {
    const nums = ENTITY_TABLE.map(([n]) => n);
    expect(nums.every((n, i) => i === 0 || n > nums[i - 1])).toBe(true);
    expect(entityNames[0]).toBe('Canada');
    expect(entityNames[339]).toBe('Kosovo');
  });

  it('name only entities of the entity table, plus Russia', () => {
    const known = new Set([...entityNames, 'Russia']);
    const lines = PREFIX_TABLE.split('\n').filter((l) => l.includes(':'));
    expect(lines.map((l) => l.slice(0, l.indexOf(':'))).filter((n) => !known.has(n))).toEqual([]);
    expect(EXTRA_PREFIXES.filter(([, n]) => !known.has(n))).toEqual([]);
  });

  it('leave exactly the 26 entities that no prefix leads to', () => {
    const reached = new Set([...prefixMap.values(), 'European Russia', 'Asiatic Russia', 'Franz Josef Land']);
    expect(entityNames.filter((n) => !reached.has(n)).sort()).toEqual(
      [
        'Amsterdam and Saint-Paul Islands', 'Austral Islands', 'Chesterfield Islands', 'Clipperton Island', 'Conway Reef',
        'Crozet Islands', 'Desventuradas Islands', 'Ducie Island', 'Glorioso Islands', 'Juan Fernández Islands',
        'Kerguelen Islands', 'Macquarie Island', 'Marquesas Islands', 'Mount Athos', 'Ogasawara Islands', 'Peter I Island',
        'Rotuma Island', 'San Andrés and Providencia', 'South Cook Islands', 'South Georgia Island', 'South Orkney Islands',
        'South Sandwich Islands', 'Spratly Islands', 'Swains Island', 'Tromelin Island', 'United Nations Headquarters',
      ].sort(),
    );
  });

  it('expand ranges and let the first line win', () => {
    expect([prefixMap.get('AA'), prefixMap.get('AK'), prefixMap.get('AL')]).toEqual(['USA', 'USA', 'Alaska']);
    expect([prefixMap.get('DA'), prefixMap.get('DR'), prefixMap.get('DS')]).toEqual(['Germany', 'Germany', 'South Korea']);
    expect([prefixMap.get('Y2'), prefixMap.get('Y9'), prefixMap.get('KL'), prefixMap.get('VP8')]).toEqual([
      'Germany', 'Germany', 'Alaska', 'Falkland Is',
    ]);
    expect(prefixMap.has('AA-AK')).toBe(false);
  });

  it('give every entity, Russia and Sicily a centre in range and a flag code', () => {
    for (const name of [...entityNames, 'Russia', 'Sicily']) {
      const c = ENTITY_CENTRES[name];
      expect(c, name).toBeDefined();
      const [lat, lon] = c;
      expect(Math.abs(lat) <= 90 && Math.abs(lon) <= 180, name).toBe(true);
      expect(Math.round(lat * 100) / 100 === lat && Math.round(lon * 100) / 100 === lon, name).toBe(true);
      expect(flagCodeOf(name), name).toMatch(/^([A-Z]{2}|GB-(ENG|SCT|WLS|NIR))$/);
    }
    expect(ENTITY_CENTRES['Kaliningrad']).toEqual([54.7, 20.5]);
    expect(ENTITY_CENTRES['Guantanamo Bay']).toEqual([19.9, -75.2]);
    expect(ENTITY_CENTRES['United Nations Headquarters']).toEqual([40.75, -73.97]);
    // The country file the rest came from counts longitudes to the west; spot-check the sign.
    expect(ENTITY_CENTRES['Japan'][1]).toBeGreaterThan(120);
    expect(ENTITY_CENTRES['Brazil'][1]).toBeLessThan(-35);
  });

  it('give each name one flag code', () => {
    const seen = FLAG_CODES.flatMap(([, names]) => names);
    expect(new Set(seen).size).toBe(seen.length);
    expect(seen).toHaveLength(342);
  });
});

describe('baseCall', () => {
  it.each([
    ['G4ABC', 'G4ABC'],
    [' <g4abc> ', 'G4ABC'],
    ['DL/G4ABC', 'DL'],
    ['G4ABC/DL', 'DL'],
    ['G4ABC/P', 'G4ABC'],
    ['G4ABC//QRP', 'G4ABC'],
    ['W1AW/7', 'W1AW'],
    ['W1AW/123W', 'W1AW'],
    ['W1AW/1234', 'W1AW'], // four digits are no call area: the shorter part, the first on a tie
    ['MM/DL1ABC', 'MM'],
    ['MM/K1A', 'K1A'],
    ['P/G4ABC', 'G4ABC'],
    ['AB1C/CD2E', 'AB1C'],
    ['DL/G4ABC/P', 'DL'],
    ['/G4ABC/', 'G4ABC'],
    ['/', ''],
    ['///', ''],
    ['', ''],
  ])('%j gives %j', (call, base) => {
    expect(baseCall(call)).toBe(base);
  });
});

describe('entityOf', () => {
  it.each([
    // Guantanamo Bay: two letters after KG4, or a six-character US call
    ['KG4AB', 'Guantanamo Bay'],
    ['KG4ABC', 'USA'],
    ['KG4AB/P', 'Guantanamo Bay'],
    ['KG4ABC/P', 'USA'],
    // Russia by call area
    ['UA9ABC', 'Asiatic Russia'],
    ['UA0ABC', 'Asiatic Russia'],
    ['RA8TA', 'Asiatic Russia'],
    ['UA3ABC', 'European Russia'],
    ['RA2ABC', 'Kaliningrad'],
    ['R2FAB', 'Kaliningrad'],
    ['R2KAB', 'Kaliningrad'],
    ['RI1FJ', 'Franz Josef Land'],
    ['RABC', null],
    // Perm and Komi are European
    ['UA9FGR', 'European Russia'],
    ['RA9XA', 'European Russia'],
    ['R8GA', 'European Russia'],
    ['RA9XA/P', 'European Russia'],
    // long prefixes and lines that win
    ['4U1VIC', 'Austria'],
    ['4U1VICX', 'Austria'],
    ['4U1UN', 'International Telecommunication Union Headquarters'],
    ['VP8ABC', 'Falkland Is'],
    ['KL7AB', 'Alaska'],
    ['NL7AB', 'Alaska'],
    ['WL7AB', 'Alaska'],
    ['EA8AB', 'Canary Is'],
    ['IT9ABC', 'Italy'],
    ['2S0ABC', 'Scotland'],
    ['2S1ABC', 'England'],
    ['E9AB', 'Juan de Nova and Europa Islands'],
    ['EA1AB', 'Spain'],
    ['E21AB', 'Thailand'],
    ['E71A', 'Bosnia-Herzegovina'],
    ['KH7KA', 'Kure Atoll'],
    ['KH7AA', 'Hawaii'],
    // portable forms
    ['DL/G4ABC', 'Germany'],
    ['G4ABC/P', 'England'],
    ['G4ABC/MM', 'England'],
    ['G4ABC/QRP', 'England'],
    ['W1AW/7', 'USA'],
    ['W1AW/123W', 'USA'],
    ['MM/DL1ABC', 'Scotland'],
    ['DL1ABC/MM', 'Germany'],
    ['DL/G4ABC/P', 'Germany'],
    // cleaning and refusals
    ['dl1abc', 'Germany'],
    ['<DL1ABC>', 'Germany'],
    ['DL1ABC-2', null],
    ['DLABC', null],
    ['', null],
    ['/', null],
    ['Q1AB', null],
  ])('%j is %j', (call, entity) => {
    expect(entityOf(call)).toBe(entity);
  });

  // Prefixes the tables give to a rare entity although most of their calls are ordinary.
  it.each([
    ['KC4AAA', 'Antarctica'],
    ['KC4AAF', 'Antarctica'],
    ['KC4USV', 'Antarctica'],
    ['KC4USV/P', 'Antarctica'],
    ['KC4AAG', 'USA'],
    ['KC4AB', 'USA'],
    ['KC4ABC', 'USA'],
    ['KC4AAAA', 'USA'],
    ['KG6AB', 'USA'],
    ['KG6ABC', 'USA'],
    ['KH2AB', 'Guam'],
    ['DP0GVN', 'Antarctica'],
    ['DP0ABC', 'Germany'],
    ['8J1RL', 'Antarctica'],
    ['8J1RF', 'Antarctica'],
    ['8J1ABC', 'Japan'],
    ['CE9AB', 'Antarctica'],
    ['B1Z', 'China'],
    ['B4T', 'China'],
    ['B1', null],
    ['BY1AB', 'China'],
    ['9W6ABC', 'East Malaysia'],
    ['9W8AB', 'East Malaysia'],
    ['9M6AB', 'East Malaysia'],
    ['9W2AB', 'Malaysia'],
  ])('%j is %j', (call, entity) => {
    expect(entityOf(call)).toBe(entity);
  });

  it('never answers the bare Russia name', () => {
    for (const c of ['R1A', 'U1A', 'UA', 'R0A', 'RV2ZZ']) expect(entityOf(c)).not.toBe('Russia');
  });
});

describe('entityByNumber and entityCentreOf', () => {
  it.each([
    [291, 'USA'],
    ['291', 'USA'],
    [230, 'Germany'],
    [522, 'Kosovo'],
    [0, null],
    [2, null],
    [-291, null],
    [291.5, null],
    ['abc', null],
    ['', null],
    [null, null],
    [undefined, null],
    [true, null],
  ])('%j gives %j', (value, entity) => {
    expect(entityByNumber(value)).toBe(entity);
  });

  it('places a call at its entity', () => {
    expect(entityCentreOf('K1ABC')).toEqual({ lat: 39, lon: -98 });
    expect(entityCentreOf('UA9ABC')).toEqual({ lat: 60, lon: 95 });
    expect(entityCentreOf('RI1FJ')).toEqual({ lat: 80.5, lon: 54 });
    expect(entityCentreOf('Q1AB')).toBeNull();
    expect(entityCentreOf('')).toBeNull();
  });
});

describe('flagFor', () => {
  // The address of a picture file of the set (a build names it with a hash, the test server adds a query).
  const file = (name: string) => new RegExp(`/${name}(-[\\w-]+)?\\.svg(\\?[\\w&-]*)?$`);

  it('answers the address of the picture file, not the picture inlined', () => {
    expect(flagFor('Germany')).toMatch(file('de'));
    expect(flagFor('Germany')).not.toMatch(/^data:/);
  });

  it('finds the UK nations and the St Helena dependencies', () => {
    expect(flagFor('Scotland')).toMatch(file('gb-sct'));
    expect(flagFor('Ascension I')).toMatch(file('sh-ac'));
    expect(flagFor('Tristan da Cunha')).toMatch(file('sh-ta'));
  });

  it('has a picture for every code but ZZ', () => {
    const codes = FLAG_CODES.map(([c]) => c);
    expect(codes.filter((c) => flagUrl(c) === null)).toEqual(['ZZ']);
  });

  it('gives none without a flag', () => {
    expect(flagFor('Märket Island')).toBeNull(); // ZZ
    expect(flagFor('Atlantis')).toBeNull();
    expect(flagFor('')).toBeNull();
    expect(flagFor(null)).toBeNull();
  });
});
