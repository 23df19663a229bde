import { afterEach, describe, expect, it, vi } from 'vitest';
import { TestCore, type Handler } from '../test/testCore';
import type { ConfirmedQso, QsoDto } from '../backend/types';
import { defaultSettings, type SettingsDocument } from '../settings';
import { createAppStore, type StoreDeps } from '../store/store';
import { mergeConfirmations, pairCount, readListMap } from './confirm';
import { US_STATE_CODES, usStates } from './usStates';

const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);

type Services = SettingsDocument['services'];

async function start(services: Partial<Services> = {}, handlers: Record<string, Handler> = {}, deps: Partial<StoreDeps> = {}) {
  vi.useFakeTimers({ now: T0 });
  const doc = defaultSettings();
  Object.assign(doc.services, services);
  const core = new TestCore({
    load_settings: () => JSON.stringify(doc),
    save_settings: () => null,
    contest_load: () => ({ sessions: [], kept: [] }),
    qso_use_path: () => ({ path: '/data/qso_log.sqlite3', shared: false, count: 0 }),
    qso_list: () => ({ total: 0, rows: [] }),
    qso_add: () => 7,
    log_qso: () => '/data/zor_ze_riruru.adi',
    svc_upload: (a) => (a?.target === 'qrz' ? '1300123456' : 'queued'),
    ...handlers,
  });
  const notices: [string, string][] = [];
  const alerts: string[] = [];
  const store = createAppStore({
    backend: core.backend(),
    notifyDesktop: (t, b) => void notices.push([t, b]),
    uploadLogged: (sv, q) => store.getState().sendUploads(sv, q),
    dispatchAlert: (_s, id) => void alerts.push(id),
    ...deps,
  });
  await store.getState().init();
  await vi.advanceTimersByTimeAsync(0);
  const toasts = () => store.getState().toasts.map((t) => `${t.kind}: ${t.text}`);
  return { core, store, notices, alerts, toasts, s: () => store.getState() };
}

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

const contact = { call: 'K1ABC', grid: '', rstSent: '59', rstRcvd: '59', timeMs: T0 };

describe('uploads after logging', () => {
  const on = { qrz_upload: true, qrz_key: ' QK ', qslmaster_upload: true, qslmaster_key: ' MK ' };
  it.each([
    ['both switched on', on, [['qrz', 'QK'], ['qslmaster', 'MK']]],
    ['only QRZ', { ...on, qslmaster_upload: false }, [['qrz', 'QK']]],
    ['QRZ with a key of blanks', { ...on, qrz_key: '   ' }, [['qslmaster', 'MK']]],
    ['keys without the switches', { ...on, qrz_upload: false, qslmaster_upload: false }, []],
    ['switches without keys', { ...on, qrz_key: '', qslmaster_key: ' ' }, []],
  ] as const)('%s: sends the logged contact to the right logbooks, trimmed keys', async (_, services, want) => {
    const { core, s, toasts } = await start(services);
    expect(await s().logQso(contact)).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    const sent = core.named('svc_upload').map((c) => [c.args!.target, c.args!.key]);
    expect(sent).toEqual(want);
    for (const c of core.named('svc_upload')) expect((c.args!.qso as QsoDto).call).toBe('K1ABC');
    // A blank key is skipped without a word.
    expect(toasts().filter((t) => t.startsWith('error'))).toEqual([]);
  });

  it('counts and announces what QRZ took, and says nothing for QSL Master', async () => {
    const { s, toasts, notices } = await start(on, { svc_upload: (a) => (a?.target === 'qrz' ? 'already in QRZ' : 'queued') });
    await s().logQso(contact);
    await vi.advanceTimersByTimeAsync(0);
    expect(toasts()).toEqual(['ok: Logged K1ABC (/data/zor_ze_riruru.adi)', 'ok: QRZ Logbook accepted K1ABC']);
    expect(notices).toEqual([['QRZ Logbook', 'K1ABC accepted']]);
    expect(s().qrzPushed).toBe(1);
  });

  it.each([
    [{ qrz_notify: false, desktop_notify: true }, [], []],
    [{ qrz_notify: true, desktop_notify: false }, ['ok: QRZ Logbook accepted K1ABC'], []],
  ])('with the alert switches %j', async (alerts, toastsWanted, noticesWanted) => {
    const { s, store, toasts, notices } = await start({ qrz_upload: true, qrz_key: 'QK' });
    store.getState().update((d) => ({ ...d, alerts: { ...d.alerts, ...alerts } }));
    await s().logQso(contact);
    await vi.advanceTimersByTimeAsync(0);
    expect(toasts().slice(1)).toEqual(toastsWanted);
    expect(notices).toEqual(noticesWanted);
    expect(s().qrzPushed).toBe(1);
  });

  it('reports each failure by service and contact, keeps it for later and counts nothing', async () => {
    const { s, toasts } = await start(on, {
      svc_upload: (a) => Promise.reject(a?.target === 'qrz' ? 'Error: QRZ Logbook: invalid api key' : '500: Internal error'),
    });
    await s().logQso(contact);
    await vi.advanceTimersByTimeAsync(0);
    expect(toasts().slice(1)).toEqual([
      'error: QRZ Logbook did not take K1ABC: QRZ Logbook: invalid api key',
      'error: QSL Master did not take K1ABC: 500: Internal error',
    ]);
    expect(s().uploadFailures.map((f) => [f.call, f.label, f.error])).toEqual([
      ['K1ABC', 'QRZ Logbook', 'QRZ Logbook: invalid api key'],
      ['K1ABC', 'QSL Master', '500: Internal error'],
    ]);
    expect(s().qrzPushed).toBe(0);
  });

  it('uploads nothing for a contact the store refused as already logged', async () => {
    const { core, s } = await start(on, { qso_add: () => null });
    expect(await s().logQso(contact)).toBe(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(core.named('svc_upload')).toEqual([]);
  });
});

const row = (call: string, band: string, state = ''): ConfirmedQso => ({ call, band, state, mode: 'FT8', grid: '', country: '' });

describe('the confirmation merge', () => {
  it('lower-cases bands, writes "?" for none, counts a pair once and keeps what it had', () => {
    const had = { G4XYZ: ['40m'] };
    const { confirmed, states } = mergeConfirmations(had, {}, [
      row('K1ABC', ''),
      row('K1ABC', '20M'),
      row('K1ABC', '20m', ' tx '),
      row('W3DC', '20m', 'DC'),
      row('KP4AA', '10m', 'PR'),
    ]);
    expect(confirmed).toEqual({ G4XYZ: ['40m'], K1ABC: ['?', '20m'], W3DC: ['20m'], KP4AA: ['10m'] });
    expect(states).toEqual({ TX: ['K1ABC'] });
    expect(had).toEqual({ G4XYZ: ['40m'] });
    expect(pairCount(confirmed)).toBe(5);
  });

  it('holds the 50 states, alphabetical by name, without DC and the territories', () => {
    expect(usStates).toHaveLength(50);
    const names = usStates.map(([, n]) => n);
    expect([...names].sort()).toEqual(names);
    expect(['DC', 'PR', 'GU', 'VI'].some((c) => US_STATE_CODES.has(c))).toBe(false);
  });

  it.each([['not json {'], ['[1,2]'], ['"text"'], ['{"K1ABC":"20m","W1AW":["20m",3]}']])('reads storage holding %s without failing', (stored) => {
    const mem = new Map([['divev.confirmed', stored]]);
    vi.stubGlobal('localStorage', { getItem: (k: string) => mem.get(k) ?? null, setItem: () => {} });
    try {
      const m = readListMap('divev.confirmed');
      expect(Object.values(m).every((l) => Array.isArray(l) && l.every((b) => typeof b === 'string'))).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('syncConfirmations', () => {
  const sources = { qrz_key: ' KEY ', lotw_user: ' op ', lotw_pass: ' pw ', eqsl_user: 'OP', eqsl_pass: 'pw' };

  it('asks each source in order with its trimmed name and the password as typed, and merges them all', async () => {
    const answers: Record<string, ConfirmedQso[]> = {
      qrz: [row('K1ABC', '20m')],
      lotw: [row('K1ABC', '20M'), row('G4XYZ', '40m', 'xx')],
      eqsl: [row('W1AW', '', 'CT')],
    };
    const { core, s, toasts, alerts } = await start(sources, { svc_confirmed: (a) => answers[String(a!.source)] });
    await s().syncConfirmations();
    expect(core.named('svc_confirmed').map((c) => c.args)).toEqual([
      { source: 'qrz', a: 'KEY', b: '', since: null },
      { source: 'lotw', a: 'op', b: ' pw ', since: null },
      { source: 'eqsl', a: 'OP', b: 'pw', since: null },
    ]);
    expect(s().confirmed).toEqual({ K1ABC: ['20m'], G4XYZ: ['40m'], W1AW: ['?'] });
    expect(s().confirmedStates).toEqual({ CT: ['W1AW'] });
    expect(s().confirmSync).toEqual({ at: T0, busy: false, counts: { qrz: 1, lotw: 2, eqsl: 1 }, errors: {} });
    expect(toasts()).toEqual(['ok: Confirmations updated (QRZ 1, LOTW 2, EQSL 1)']);
    // Filling an empty store is no news.
    expect(alerts).toEqual([]);
  });

  it('raises the alert only when a store that held pairs gains one, and never shrinks', async () => {
    let rows = [row('K1ABC', '20m')];
    const { s, alerts } = await start({ qrz_key: 'K' }, { svc_confirmed: () => rows });
    await s().syncConfirmations(true);
    await s().syncConfirmations(true);
    expect(alerts).toEqual([]);
    rows = [row('G4XYZ', '15m')];
    await s().syncConfirmations(true);
    expect(alerts).toEqual(['confirmed']);
    expect(s().confirmed).toEqual({ K1ABC: ['20m'], G4XYZ: ['15m'] });
    rows = [];
    await s().syncConfirmations(true);
    expect(s().confirmed).toEqual({ K1ABC: ['20m'], G4XYZ: ['15m'] });
    expect(alerts).toEqual(['confirmed']);
  });

  it('ignores a second request while one runs', async () => {
    let release = () => {};
    const { core, s } = await start({ qrz_key: 'K' }, { svc_confirmed: () => new Promise((r) => (release = () => r([])) ) });
    const first = s().syncConfirmations(true);
    expect(s().confirmSync?.busy).toBe(true);
    await s().syncConfirmations(false);
    release();
    await first;
    expect(core.named('svc_confirmed')).toHaveLength(1);
    expect(s().confirmSync?.busy).toBe(false);
  });

  it('with an LoTW name but no password has no source', async () => {
    const { core, s, toasts } = await start({ lotw_user: 'op' });
    await s().syncConfirmations(true);
    await s().syncConfirmations();
    expect(core.named('svc_confirmed')).toEqual([]);
    expect(toasts()).toEqual(['info: No confirmation service is set up. Add QRZ, LoTW or eQSL in Settings, Online services.']);
  });
});
