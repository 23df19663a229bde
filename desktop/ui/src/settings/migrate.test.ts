import { describe, expect, it } from 'vitest';
import { DEFAULT_EVENTS, GROUPS, defaultSettings } from './defaults';
import { dropRetired, exportSettingsText, importSettingsText, migrateSettings, parseStoredSettings } from './migrate';

const D = defaultSettings();

describe('defaults', () => {
  it('hold the twelve groups in order, with a few keys checked by value', () => {
    expect(Object.keys(D)).toEqual([...GROUPS]);
    expect(Object.keys(D.radio)).toEqual([
      'connection', 'flex_host', 'flex_slice', 'flex_dax', 'flrig_host', 'flrig_port', 'civ_address', 'serial_ptt',
      'omnirig_rig', 'auto_connect', 'follow_rig', 'rigctld_host', 'rigctld_port', 'serial_port', 'baud', 'poll_s',
    ]);
    expect(D.contest.exch).toEqual({ fd_class: '1A', fd_section: '', ru_state: '', grid6: '', serial_digits: 4 });
    expect(D.alerts.events.new_dxcc).toEqual({ on: true, sound: 'fanfare', file: '', speak: true, text: 'New D X C C. {country}', device: '' });
    expect(D.services.cluster_hosts).toHaveLength(1);
    expect(D.services.cluster_hosts[0]).toMatch(/:23$/);
  });

  it('are a fresh copy each time', () => {
    const a = defaultSettings();
    a.station.call = 'X';
    a.alerts.events.wanted.on = false;
    expect(defaultSettings().station.call).toBe('');
    expect(DEFAULT_EVENTS.wanted.on).toBe(true);
  });
});

describe('migrateSettings', () => {
  it.each([null, 42, 'text', [], true])('gives the defaults for a stored %j', (v) => {
    expect(migrateSettings(v)).toEqual(D);
  });

  it('lays one stored key over the defaults, keeping key order and unknown keys of a group', () => {
    const m = migrateSettings({ station: { extra: 1, call: 'DL1ABC' }, nonsense: { a: 1 } });
    expect(m).toEqual({ ...D, station: { ...D.station, call: 'DL1ABC', extra: 1 } });
    expect(Object.keys(m.station)).toEqual(['call', 'grid', 'name', 'qth', 'power_w', 'extra']);
    expect('nonsense' in m).toBe(false);
  });

  it.each([
    ['poll_s 1', { radio: { poll_s: 1 } }, (m: typeof D) => m.radio.poll_s, 0.3],
    ['poll_s 2', { radio: { poll_s: 2 } }, (m: typeof D) => m.radio.poll_s, 0.3],
    ['poll_s 0.5 stays', { radio: { poll_s: 0.5 } }, (m: typeof D) => m.radio.poll_s, 0.5],
    ['dial digits 5', { display: { dial_mhz_digits: 5 } }, (m: typeof D) => m.display.dial_mhz_digits, 6],
    ['dial digits 4 stays', { display: { dial_mhz_digits: 4 } }, (m: typeof D) => m.display.dial_mhz_digits, 4],
    ['unknown connection', { radio: { connection: 'hamlib' } }, (m: typeof D) => m.radio.connection, 'none'],
    ['known connection stays', { radio: { connection: 'yaesu_legacy' } }, (m: typeof D) => m.radio.connection, 'yaesu_legacy'],
    ['serial_ptt upper case', { radio: { serial_ptt: 'RTS' } }, (m: typeof D) => m.radio.serial_ptt, 'cat'],
    ['op khz 0 and empty mode', { op: { khz: 0, mode: '' } }, (m: typeof D) => m.op, { khz: 14200, mode: 'SSB' }],
    ['op khz negative', { op: { khz: -5, mode: 'CW' } }, (m: typeof D) => m.op, { khz: 14200, mode: 'CW' }],
    ['op kept', { op: { khz: 7074.5, mode: 'FT8' } }, (m: typeof D) => m.op, { khz: 7074.5, mode: 'FT8' }],
  ])('mends %s', (_l, stored, pick, want) => {
    expect(pick(migrateSettings(stored))).toEqual(want);
  });

  it('completes the default alert events from their stored keys and keeps other events', () => {
    const custom = { on: true, sound: 'blip', file: '', speak: false, text: 'x', device: '' };
    const m = migrateSettings({ alerts: { events: { new_dxcc: { on: false }, my_event: custom } } });
    expect(m.alerts.events).toEqual({ ...DEFAULT_EVENTS, new_dxcc: { ...DEFAULT_EVENTS.new_dxcc, on: false }, my_event: custom });
  });

  it('takes a stored contest exchange whole and drops skip_dupes', () => {
    const m = migrateSettings({ contest: { type: 'field_day', exch: { fd_class: '2A' }, skip_dupes: true } });
    expect(m.contest).toEqual({ type: 'field_day', exch: { fd_class: '2A' }, export_dir: '' });
  });

  it('removes retired nodes in any letter case and keeps cluster_auto as stored', () => {
    expect(dropRetired(['A.example:23', 'b.example:7300', 'DEAD.example:8000'], ['dead.example:8000', 'a.example:23'])).toEqual([
      'b.example:7300',
    ]);
    const m = migrateSettings({ services: { cluster_hosts: ['x.example:23'], cluster_auto_hosts: ['x.example:23'], cluster_auto: true } });
    expect([m.services.cluster_hosts, m.services.cluster_auto]).toEqual([['x.example:23'], true]);
  });

  // A broken document must never stop the page from starting.
  it.each([
    ['a group that is an array', { radio: [1, 2], station: { call: 'K1ABC' } }, (m: typeof D) => [m.radio, m.station.call], [D.radio, 'K1ABC']],
    ['a group that is null', { radio: null }, (m: typeof D) => m.radio, D.radio],
    ['a number for the call', { station: { call: 42 } }, (m: typeof D) => m.station.call, '42'],
    ['an object for the call', { station: { call: { a: 1 } } }, (m: typeof D) => m.station.call, ''],
    ['null for a node list', { services: { cluster_hosts: null, cluster_auto_hosts: 'x' } }, (m: typeof D) => [m.services.cluster_hosts, m.services.cluster_auto_hosts], [D.services.cluster_hosts, []]],
    ['non-texts inside a list', { alerts: { wanted: ['K1ABC', null, 7, {}] } }, (m: typeof D) => m.alerts.wanted, ['K1ABC', '7']],
    ['text for a number', { radio: { rigctld_port: '4533', baud: 'fast' } }, (m: typeof D) => [m.radio.rigctld_port, m.radio.baud], [4533, 38400]],
    ['a text for a switch', { radio: { auto_connect: 'no' } }, (m: typeof D) => m.radio.auto_connect, true],
    ['a text for op.khz', { op: { khz: 'abc' } }, (m: typeof D) => m.op.khz, 14200],
    ['events that are not objects', { alerts: { events: { new_dxcc: 5, x: 'y' } } }, (m: typeof D) => m.alerts.events, DEFAULT_EVENTS],
    ['events as an array', { alerts: { events: [1] } }, (m: typeof D) => m.alerts.events, DEFAULT_EVENTS],
    ['a wrong type inside the exchange', { contest: { exch: { serial_digits: 'x', fd_class: '3A' } } }, (m: typeof D) => m.contest.exch, { serial_digits: 4, fd_class: '3A' }],
    ['an exchange that is null', { contest: { exch: null } }, (m: typeof D) => m.contest.exch, D.contest.exch],
  ])('survives %s', (_l, stored, pick, want) => {
    expect(pick(migrateSettings(stored))).toEqual(want);
  });

  it('does not let a stored "__proto__" reach the prototype', () => {
    const m = migrateSettings(JSON.parse('{"station":{"__proto__":{"polluted":1},"call":"K1ABC"}}'));
    expect(m.station.call).toBe('K1ABC');
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect((m.station as Record<string, unknown>).polluted).toBeUndefined();
  });

  it.each([null, '', 'not json', '{"station":{"call":"K1ABC"}'])('loads the defaults from stored text %j', (t) => {
    expect(parseStoredSettings(t)).toEqual(D);
  });
});

describe('import and export', () => {
  it('round-trips an export, credentials included', () => {
    const doc = migrateSettings({ station: { call: 'K1ABC' }, services: { qrz_pass: 'secret' } });
    const text = exportSettingsText(doc);
    expect(text.split('\n')[1]).toBe('  "station": {');
    expect(importSettingsText(text)).toEqual({ ok: true, doc });
  });

  it.each(['42', '[]', '{"foo":1}', 'null', '"text"', 'not json', '{"station":{"call":"K1ABC"},"radio":null}', '{"radio":[]}'])(
    'refuses %s',
    (text) => {
      expect(importSettingsText(text)).toEqual({ ok: false, error: 'That file is not a valid settings export.' });
    },
  );

  it('takes a partial export over the defaults', () => {
    const r = importSettingsText('{"display":{"theme":"neon"}}');
    expect(r.ok && r.doc.display.theme).toBe('neon');
    expect(r.ok && r.doc.station).toEqual(D.station);
  });
});

describe('reading an import file', () => {
  it('refuses a file that cannot be read and takes a good one', async () => {
    const { readSettingsFile } = await import('./transfer');
    const broken = { text: () => Promise.reject(new Error('NotReadableError')) } as unknown as Blob;
    expect(await readSettingsFile(broken)).toEqual({ ok: false, error: 'That file is not a valid settings export.' });
    const good = await readSettingsFile(new Blob(['{"station":{"call":"K1ABC"}}']));
    expect(good.ok && good.doc.station.call).toBe('K1ABC');
  });
});
