import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_RIG } from '../backend/types';
import { defaultSettings, type SettingsDocument } from '../settings';
import { svcSig } from '../services';
import { checkAllServices, integrationRows, loadRows, servicesPillText, type HealthInputs, type IntegrationRow } from './health';

const NOW = Date.UTC(2026, 5, 1, 12, 0, 0);

function inputs(over: Partial<HealthInputs> = {}, services: Partial<SettingsDocument['services']> = {}, radio: Partial<SettingsDocument['radio']> = {}): HealthInputs {
  const settings = defaultSettings();
  Object.assign(settings.services, services);
  Object.assign(settings.radio, radio);
  return {
    settings,
    rig: { ...DEFAULT_RIG },
    rigSince: null,
    net: { up: null, since: null, lastDrop: null, ms: null },
    svcStatus: {},
    confirmSync: null,
    clusterStatus: {},
    psk: null,
    solar: null,
    ...over,
  };
}

const row = (h: HealthInputs, name: string): Omit<IntegrationRow, 'name'> | undefined => {
  const r = integrationRows(h, NOW).find((x) => x.name === name);
  return r && { tone: r.tone, text: r.text };
};

describe('integration rows', () => {
  it('list every integration in order, with nothing set up', () => {
    expect(integrationRows(inputs(), NOW)).toEqual([
      { name: 'Radio', tone: null, text: 'No radio control set up (Settings, Radio & PTT)' },
      { name: 'Internet', tone: null, text: 'Checking…' },
      { name: 'QRZ lookup', tone: null, text: 'No login saved' },
      { name: 'QRZ Logbook', tone: null, text: 'No API key' },
      { name: 'QSL Master', tone: null, text: 'No key' },
      { name: 'LoTW', tone: null, text: 'No login saved' },
      { name: 'eQSL', tone: null, text: 'No login saved' },
      { name: 'DX cluster', tone: null, text: 'Off' },
      { name: 'PSK Reporter', tone: null, text: 'Not asked yet' },
      { name: 'Solar data', tone: 'warn', text: 'No data yet' },
    ]);
  });

  const rig = (connected: boolean, online: boolean, name = '', freq_hz = 0, detail = '') => ({ ...DEFAULT_RIG, connected, online, name, freq_hz, detail });
  const lost = 'lost rigctld at 127.0.0.1:4532: connection refused; trying again';
  it.each([
    ['rigctld, online', { rig: rig(true, true, 'rigctld 127.0.0.1:4532', 14_074_000), rigSince: NOW - 125_000 }, 'rigctld',
      { tone: 'ok', text: 'Connected through rigctld · rigctld 127.0.0.1:4532 · 14.0740 MHz · up 2 min' }],
    ['no name, no dial, no start time', { rig: rig(true, true) }, 'flex', { tone: 'ok', text: 'Connected through SmartSDR' }],
    ['link up, radio silent', { rig: rig(true, false), rigSince: NOW - 30_000 }, 'icom',
      { tone: 'warn', text: 'serial CI-V is running but the radio is not answering · link up 30 s' }],
    ['radio silent behind a working link', { rig: rig(true, false, '', 0, 'rigctld could not read the frequency (RPRT -11)'), rigSince: NOW - 30_000 }, 'rigctld',
      { tone: 'warn', text: 'rigctld is running but the radio is not answering · link up 30 s' }],
    // While the link is opened again the row says why it is down, as the
    // strip's pill does, and never that it is up.
    ['link lost, trying again', { rig: rig(true, false, '', 0, lost), rigSince: NOW - 87_000 }, 'rigctld', { tone: 'bad', text: lost }],
    ['link lost, no start time', { rig: rig(true, false, '', 0, 'lost the serial port /dev/ttyUSB0: no such file or directory; trying again') }, 'icom',
      { tone: 'bad', text: 'lost the serial port /dev/ttyUSB0: no such file or directory; trying again' }],
    ['not connected', {}, 'kenwood', { tone: 'bad', text: 'Not connected through serial CAT' }],
    ['an unknown connection is no radio control', { rig: rig(true, true) }, 'hamlib', { tone: null, text: 'No radio control set up (Settings, Radio & PTT)' }],
  ] as const)('radio: %s', (_l, over, connection, want) => {
    expect(row(inputs(over, {}, { connection }), 'Radio')).toEqual(want);
  });

  it.each([
    [{ up: true, since: NOW - 600_000, lastDrop: null, ms: 0 }, { tone: 'ok', text: 'Connected for 10 min · 0 ms · no drop-outs this session' }],
    [{ up: true, since: null, lastDrop: NOW - 120_000, ms: null }, { tone: 'ok', text: 'Connected · last dropped 2 min ago' }],
    [{ up: false, since: null, lastDrop: NOW - 30_000, ms: null }, { tone: 'bad', text: 'No connection since 30 s ago' }],
    [{ up: false, since: null, lastDrop: null, ms: null }, { tone: 'bad', text: 'No connection' }],
  ] as const)('internet %j', (net, want) => {
    expect(row(inputs({ net }), 'Internet')).toEqual(want);
  });

  it('a QRZ test result counts only for the credentials it was made with', () => {
    const creds = { qrz_user: ' zr1abc ', qrz_pass: 'old' };
    const svcStatus = { qrzxml: { sig: svcSig(' zr1abc ', 'old'), ok: false, msg: 'Password incorrect', at: NOW } };
    expect(row(inputs({ svcStatus }, creds), 'QRZ lookup')).toEqual({ tone: 'bad', text: 'Password incorrect' });
    expect(row(inputs({ svcStatus }, { ...creds, qrz_pass: 'new' }), 'QRZ lookup')).toEqual({ tone: 'ok', text: 'On for zr1abc' });
    expect(row(inputs({ svcStatus }, { ...creds, qrz_pass: 'new', qrz_lookup: false }), 'QRZ lookup')).toEqual({ tone: null, text: 'Set up but switched off' });
    // The first credential counts trimmed.
    expect(svcSig(' zr1abc ', 'old')).toBe(svcSig('zr1abc', 'old'));
  });

  it.each([
    [{ qrz_key: 'K', qrz_upload: true }, 'QRZ Logbook', { tone: 'ok', text: 'Uploading each QSO' }],
    [{ qrz_key: 'K' }, 'QRZ Logbook', { tone: null, text: 'Key saved, auto upload off' }],
    [{ qslmaster_key: 'Q', qslmaster_upload: true }, 'QSL Master', { tone: 'ok', text: 'Uploading each QSO' }],
    [{ qslmaster_key: '  ' }, 'QSL Master', { tone: null, text: 'No key' }],
  ] as const)('keys %j: %s', (services, name, want) => {
    expect(row(inputs({}, services), name)).toEqual(want);
  });

  it('LoTW: a failed test wins over confirmations fetched since; then busy, error, counts, not checked', () => {
    const services = { lotw_user: 'ZR1ABC', lotw_pass: 'pw' };
    const sync = (o: object) => ({ confirmSync: { at: NOW - 60_000, busy: false, counts: {}, errors: {}, ...o } });
    const failed = { svcStatus: { lotw: { sig: svcSig('ZR1ABC', 'pw'), ok: false, msg: 'Login refused', at: NOW } } };
    expect(row(inputs({ ...failed, ...sync({ counts: { lotw: 12 } }) }, services), 'LoTW')).toEqual({ tone: 'bad', text: 'Login refused' });
    expect(row(inputs(sync({ busy: true }), services), 'LoTW')).toEqual({ tone: 'warn', text: 'Checking…' });
    expect(row(inputs(sync({ errors: { lotw: 'timed out' } }), services), 'LoTW')).toEqual({ tone: 'bad', text: 'timed out' });
    expect(row(inputs(sync({ counts: { lotw: 12 } }), services), 'LoTW')).toEqual({ tone: 'ok', text: '12 confirmations · 60 s ago' });
    expect(row(inputs({}, services), 'LoTW')).toEqual({ tone: 'warn', text: 'Not checked yet this session' });
    expect(row(inputs({}, { eqsl_user: 'ZR1ABC' }), 'eQSL')).toEqual({ tone: null, text: 'No login saved' });
  });

  it('cluster nodes: a failed node is amber while another is connected, red when none is; disconnected has no colour', () => {
    const two = { 'a.example:23': 'connected 3 min', 'b.example:23': 'Connection refused' };
    expect(integrationRows(inputs({ clusterStatus: two }), NOW).filter((r) => r.name.startsWith('Cluster'))).toEqual([
      { name: 'Cluster a.example:23', tone: 'ok', text: 'connected 3 min' },
      { name: 'Cluster b.example:23', tone: 'warn', text: 'Connection refused' },
    ]);
    expect(row(inputs({ clusterStatus: { 'b.example:23': 'Connection refused' } }), 'Cluster b.example:23')?.tone).toBe('bad');
    expect(row(inputs({ clusterStatus: { 'c.example:23': 'disconnected', 'a.example:23': 'connected' } }), 'Cluster c.example:23')?.tone).toBeNull();
    expect(row(inputs({ clusterStatus: { 'c.example:23': 'connecting' } }), 'Cluster c.example:23')?.tone).toBe('warn');
    // The browser demo's connected node counts as connected too.
    const demo = { 'd.example:23': 'connected (demo spots)', 'b.example:23': 'Connection lost: reset' };
    expect([row(inputs({ clusterStatus: demo }), 'Cluster d.example:23')?.tone, row(inputs({ clusterStatus: demo }), 'Cluster b.example:23')?.tone]).toEqual(['ok', 'warn']);
    expect(row(inputs({}, { cluster_auto: true }), 'DX cluster')).toEqual({ tone: null, text: 'Not connected' });
  });

  it.each([
    [{ psk_on: false }, { psk: { at: NOW, reports: [], error: 'x' } }, { tone: null, text: 'Off' }],
    [{}, { psk: { at: NOW - 5000, reports: [], error: 'HTTP 503' } }, { tone: 'bad', text: 'HTTP 503' }],
    [{}, { psk: { at: NOW - 5000, reports: [{}, {}] as never, error: null } }, { tone: 'ok', text: '2 reports · 5 s ago' }],
  ] as const)('PSK Reporter %j %j', (services, over, want) => {
    expect(row(inputs(over as Partial<HealthInputs>, services), 'PSK Reporter')).toEqual(want);
  });

  it.each([
    [{ flux: 151, k_index: 0 }, { tone: 'ok', text: 'SFI 151 · K 0' }],
    [{ flux: 151, k_index: null }, { tone: 'ok', text: 'SFI 151' }],
    [{ flux: null, k_index: 2 }, { tone: 'warn', text: 'No data yet' }],
  ])('solar %j', (s, want) => {
    expect(row(inputs({ solar: { updated: null, a_index: null, sunspots: null, bands: [], ...s } }), 'Solar data')).toEqual(want);
  });
});

describe('load rows', () => {
  const stats = (cpu: number, used: number, total = 100) => ({ cpu, mem_used: used, mem_total: total, app_cpu: 2.25, app_mem: 163_400_000 });
  it.each([
    [75, 'ok', '75%'],
    [75.5, 'warn', '76%'],
    [90, 'warn', '90%'],
    [90.5, 'bad', '91%'],
  ])('CPU %s%% is %s', (cpu, tone, shown) => {
    expect(loadRows(stats(cpu, 1))[0]).toEqual({ name: 'CPU', tone, text: `${shown} of the whole PC` });
  });
  it.each([
    [80, 'ok'],
    [80.1, 'warn'],
    [92, 'warn'],
    [92.01, 'bad'],
  ])('memory %s%% is %s', (used, tone) => {
    expect(loadRows(stats(1, used))[1].tone).toBe(tone);
  });
  it('writes sizes and the program own load; no total memory reads 0%', () => {
    const [, mem, app] = loadRows({ cpu: 1, mem_used: 6_100_000_000, mem_total: 25_300_000_000, app_cpu: 2.25, app_mem: 163_400_000 });
    expect(mem.text).toBe('6.1 GB of 25.3 GB in use (24%)');
    expect(app).toEqual({ name: 'This program', tone: null, text: '2.3% CPU · 163 MB memory (the window itself is extra)' });
    expect(loadRows(stats(1, 5, 0))[1]).toMatchObject({ tone: 'ok', text: expect.stringContaining('(0%)') });
  });
});

describe('the Services pill', () => {
  it.each([
    [0, 'Services'],
    [1, 'Services · 1 problem'],
    [3, 'Services · 3 problems'],
  ])('%s → %s', (n, text) => expect(servicesPillText(n)).toBe(text));
});

describe('Check now', () => {
  afterEach(() => vi.useRealTimers());

  function fakeStore(h: HealthInputs) {
    const state = {
      ...h,
      results: {} as Record<string, unknown>,
      connects: [] as [string, number][],
      pskAsked: 0,
      setSvcStatus: (id: string, r: unknown) => void (state.results[id] = r),
      fetchPsk: async () => void (state.pskAsked += 1),
      clusterConnect: async (n: string) => void state.connects.push([n, Date.now()]),
    };
    return { state, store: { getState: () => state, setState: (p: { psk: null }) => Object.assign(state, p) } };
  }

  it('tests every service set up at once, stores each answer under its credentials, then reports and nodes', async () => {
    vi.useFakeTimers({ now: NOW });
    const h = inputs(
      {
        psk: { at: NOW, reports: [], error: null },
        clusterStatus: { 'a.example:23': 'connected', 'b.example:23': 'disconnected' },
      },
      {
        qrz_user: ' zr1abc ',
        qrz_pass: 'pw ',
        qslmaster_key: 'qk',
        eqsl_user: 'ZR1ABC',
        eqsl_pass: 'e',
        cluster_hosts: ['a.example:23', 'b.example:23', 'c.example:23'],
        cluster_auto_hosts: ['a.example:23', 'b.example:23', 'c.example:23'],
      },
    );
    h.settings.station.call = 'ZR1ABC';
    const { state, store } = fakeStore(h);
    const asked: unknown[][] = [];
    await checkAllServices(store, {
      svcTest: async (id, a, b) => {
        asked.push([id, a, b]);
        if (id === 'eqsl') throw 'Error: bad login';
        return `${id} ok`;
      },
    });
    expect(asked).toEqual([
      ['qrzxml', 'zr1abc', 'pw '],
      ['qslmaster', 'qk', ''],
      ['eqsl', 'ZR1ABC', 'e'],
    ]);
    expect(state.results).toEqual({
      qrzxml: { sig: svcSig('zr1abc', 'pw '), ok: true, msg: 'qrzxml ok' },
      qslmaster: { sig: svcSig('qk'), ok: true, msg: 'qslmaster ok' },
      eqsl: { sig: svcSig('ZR1ABC', 'e'), ok: false, msg: 'bad login' },
    });
    // The last reports are dropped so they are asked afresh.
    expect([state.psk, state.pskAsked]).toEqual([null, 1]);
    // The connected node is left alone but keeps its place in the spacing.
    await vi.advanceTimersByTimeAsync(5000);
    expect(state.connects).toEqual([
      ['b.example:23', NOW + 1200],
      ['c.example:23', NOW + 2400],
    ]);
  });

  it('with nothing set up and no callsign: no test, reports asked, no node dialled', async () => {
    vi.useFakeTimers({ now: NOW });
    const h = inputs({}, { cluster_auto: true });
    const { state, store } = fakeStore(h);
    const svcTest = vi.fn();
    await checkAllServices(store, { svcTest });
    await vi.advanceTimersByTimeAsync(10_000);
    expect([svcTest.mock.calls.length, state.pskAsked, state.connects]).toEqual([0, 1, []]);
  });
});
