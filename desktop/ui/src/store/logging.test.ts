import { afterEach, describe, expect, it, vi } from 'vitest';
import { demoBackend } from '../backend/demo';
import { TestCore, type Handler } from '../test/testCore';
import type { ClusterSpot, QsoAddBatch, QsoAddItem, QsoDto } from '../backend/types';
import { spotRows } from '../cluster';
import type { SessionQso } from '../domain/adif';
import { FIELD_LIMIT, parseAdif } from '../domain/adifRead';
import { IMPORT_BATCH, importAdifText, badgeFlags } from '../log';
import { loadWorkedMaps } from '../log/slice';
import { defaultSettings, type SettingsDocument } from '../settings';
import { PERIOD } from './core';
import { createAppStore, type StoreDeps } from './store';

const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);
const BACKUP = '/data/zor_ze_riruru.adi';

interface Opts {
  settings?: (d: SettingsDocument) => void;
  handlers?: Record<string, Handler>;
  deps?: Partial<StoreDeps>;
}

/** A store on a scripted core holding a store of rows, ready to log. */
async function start(opts: Opts = {}) {
  vi.useFakeTimers({ now: T0 });
  const rows: QsoDto[] = [];
  const add = (q: QsoDto, nth: number | null) => {
    const same = rows.filter((r) => r.call === q.call && r.band === q.band && r.time_ms === q.time_ms);
    if (nth === null ? same.length > 0 : same.filter((r) => r.mode === q.mode).length >= Math.max(nth, 1)) return null;
    rows.push({ ...q, id: rows.length + 1 });
    return rows.length;
  };
  const doc = defaultSettings();
  doc.station.call = 'zr1x ';
  doc.station.grid = 'jn58td';
  opts.settings?.(doc);
  const core = new TestCore({
    load_settings: () => JSON.stringify(doc),
    save_settings: () => null,
    contest_load: () => ({ sessions: [], kept: [] }),
    qso_use_path: () => ({ path: '/data/qso_log.sqlite3', shared: false, count: 0 }),
    qso_list: () => ({ total: rows.length, rows: [] }),
    qso_worked_summary: () => [],
    // The store's two duplicate rules: without nth by call, band and time;
    // with nth only when it already holds nth such contacts of that mode.
    qso_add: (a) => add(a!.qso as QsoDto, a!.nth as number | null),
    qso_add_batch: (a) => ({ ids: (a!.items as QsoAddItem[]).map((i) => add(i.qso, i.nth ?? null)), error: null }),
    log_qso: () => BACKUP,
    play_alert: () => null,
    qso_clear: () => rows.splice(0).length,
    ...opts.handlers,
  });
  const notices: [string, string][] = [];
  const store = createAppStore({ backend: core.backend(), notifyDesktop: (t, b) => void notices.push([t, b]), ...opts.deps });
  await store.getState().init();
  await vi.advanceTimersByTimeAsync(0);
  core.calls.length = 0;
  const texts = () => store.getState().toasts.map((t) => `${t.kind}: ${t.text}`);
  return { core, store, rows, notices, texts, s: () => store.getState() };
}

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe('the entry bar', () => {
  it.each([
    ['SSB', '59'],
    ['CW', '599'],
    ['RTTY', '599'],
    ['PSK31', '599'],
    ['FT8', '-10'],
    ['FT4', '-10'],
  ])('typing a call in %s stamps the start and fills the reports with %s', async (mode, rst) => {
    const { store, s } = await start();
    store.setState({ op: { khz: 14074, mode } });
    s().setEntry({ call: 'k1-a b.c' });
    expect(s().entry).toMatchObject({ call: 'K1ABC', startMs: T0, rstSent: rst, rstRcvd: rst });
  });

  it('keeps typed reports and the start while the call changes; an empty call clears the start', async () => {
    const { s } = await start();
    s().setEntry({ rstRcvd: '55' });
    s().setEntry({ call: 'k1' });
    vi.advanceTimersByTime(5000);
    s().setEntry({ call: 'k1ab/p' });
    expect(s().entry).toMatchObject({ call: 'K1AB/P', startMs: T0, rstSent: '59', rstRcvd: '55' });
    s().setEntry({ call: '' });
    expect(s().entry.startMs).toBeNull();
    s().setEntry({ call: 'W1AW' });
    expect(s().entry.startMs).toBe(T0 + 5000);
  });

  it('fills no report with auto_rst off', async () => {
    const { s } = await start({ settings: (d) => void (d.logger.auto_rst = false) });
    s().setEntry({ call: 'W1AW' });
    expect(s().entry).toMatchObject({ rstSent: '', rstRcvd: '' });
  });

  it('keep_rst keeps the reports after logging; Escape and selectCall always empty them', async () => {
    const { s } = await start({ settings: (d) => void (d.logger.keep_rst = true) });
    s().setEntry({ call: 'W1AW', rstSent: '57', name: 'Hiram' });
    expect(await s().logEntry()).toBe(true);
    expect(s().entry).toEqual({ call: '', rstSent: '57', rstRcvd: '59', name: '', qth: '', grid: '', comment: '', startMs: null });
    s().clearEntry(true);
    expect(s().entry.rstSent).toBe('');
    s().setEntry({ rstSent: '33' });
    s().selectCall('dl1abc');
    expect(s().entry).toMatchObject({ call: 'DL1ABC', rstSent: '59', startMs: T0 });
  });
});

describe('logging a contact', () => {
  it('adds it to the store, the session log, the worked maps and the backup file, toasts and alerts', async () => {
    const { core, s, texts, notices } = await start();
    s().setEntry({ call: 'k1abc', grid: ' fn42ab ', name: ' Ann ', qth: '', comment: ' tnx ' });
    vi.advanceTimersByTime(30_000);
    expect(await s().logEntry()).toBe(true);

    expect(core.named('qso_add')[0].argsJson).toBe(
      '{"qso":{"id":0,"call":"K1ABC","grid":"FN42AB","band":"20m","mode":"SSB","freq_hz":14200000,"time_ms":' +
        T0 +
        ',"rst_sent":"59","rst_rcvd":"59","comment":"tnx","my_call":"ZR1X","my_grid":"JN58TD","name":"Ann","qth":""},"nth":null}',
    );
    const logged: SessionQso = {
      call: 'K1ABC',
      grid: 'FN42AB',
      rstSent: '59',
      rstRcvd: '59',
      timeMs: T0,
      comment: 'tnx',
      name: 'Ann',
      mode: 'SSB',
      freqKhz: 14200,
      band: '20m',
      myCall: 'ZR1X',
      myGrid: 'JN58TD',
    };
    // The session record keeps the store's row id, by which an edit or delete finds it.
    expect(s().log).toEqual([{ ...logged, id: 1 }]);
    const backup = core.named('log_qso')[0].args!;
    expect(backup.dir).toBeNull();
    expect(parseAdif(backup.adif as string)[0]).toMatchObject({ call: 'K1ABC', grid: 'FN42AB', name: 'Ann', comment: 'tnx', freqHz: 14_200_000 });
    expect(s().logWhere?.count).toBe(1);
    expect(s().worked).toMatchObject({ K1ABC: T0 });
    expect(s().dxccBands).toEqual({ USA: ['20m'] });
    expect(s().workedGrids).toEqual({ FN42: T0 });
    expect(texts()).toEqual([`ok: Logged K1ABC (${BACKUP})`]);
    expect(s().entry.call).toBe('');

    await vi.advanceTimersByTimeAsync(0);
    expect(notices).toEqual([['QSO logged', 'K1ABC · USA · 20m']]);
    expect(core.named('play_alert')[0].args).toEqual({ req: { sound: 'rise', volume: 60, rate: 0 }, wait: false });
  });

  it('refuses an empty call and a missing own call before any command', async () => {
    const { core, s, texts } = await start({ settings: (d) => void (d.station.call = '  ') });
    expect(await s().logEntry()).toBe(false);
    s().setEntry({ call: 'W1AW' });
    expect(await s().logEntry()).toBe(false);
    expect(texts()).toEqual(['warn: Type the callsign first.', 'warn: Set your callsign in Settings > Station first.']);
    expect([s().settingsOpen, s().settingsSection]).toEqual([true, 'station']);
    expect(core.named('qso_add')).toHaveLength(0);
    expect(s().entry.call).toBe('W1AW');
  });

  it('refuses the same call, band and mode within two minutes of start time, either side', async () => {
    const { core, s, texts } = await start();
    const c = { call: 'W1AW', grid: '', rstSent: '59', rstRcvd: '59', timeMs: T0 };
    expect(await s().logQso(c)).toBe(true);
    expect(await s().logQso({ ...c, timeMs: T0 + 119_999 })).toBe(false);
    expect(await s().logQso({ ...c, timeMs: T0 - 119_999 })).toBe(false);
    expect(texts()[1]).toBe('info: W1AW was already logged a moment ago, so it was not logged twice.');
    expect(core.named('qso_add')).toHaveLength(1);
    // Another band, another mode, or two minutes apart is another contact.
    expect(await s().logQso({ ...c, freqKhz: 7074 })).toBe(true);
    expect(await s().logQso({ ...c, mode: 'CW', timeMs: T0 + 1000 })).toBe(true);
    expect(await s().logQso({ ...c, timeMs: T0 + 120_000 })).toBe(true);
    expect(s().log.map((q) => `${q.band} ${q.mode} ${q.timeMs - T0}`)).toEqual(['20m SSB 0', '40m SSB 0', '20m CW 1000', '20m SSB 120000']);
  });

  it('a contact the store already holds is refused and the bar keeps its contents', async () => {
    const { core, rows, s, texts } = await start();
    rows.push({ id: 9, call: 'W1AW', band: '20m', time_ms: T0 } as QsoDto);
    s().setEntry({ call: 'W1AW', name: 'Hiram' });
    expect(await s().logEntry()).toBe(false);
    expect(texts()).toEqual(['info: W1AW on 20m at that time is already in the log.']);
    expect(s().entry).toMatchObject({ call: 'W1AW', name: 'Hiram' });
    expect([s().log, core.named('log_qso')]).toEqual([[], []]);
  });

  it('a failed qso_add logs nothing', async () => {
    const { core, s, texts } = await start({ handlers: { qso_add: () => Promise.reject('disk I/O error') } });
    s().setEntry({ call: 'W1AW' });
    expect(await s().logEntry()).toBe(false);
    expect(texts()).toEqual(['error: Could not write to the contact log: disk I/O error']);
    expect([s().log.length, core.named('log_qso').length, s().entry.call]).toEqual([0, 0, 'W1AW']);
  });

  it('a failed backup still logs the contact: the warning first, then the contact log named', async () => {
    const { s, texts } = await start({
      settings: (d) => void (d.reporting.adif_dir = '/ro'),
      handlers: { log_qso: () => Promise.reject('Error: /ro: Permission denied (os error 13)') },
    });
    s().setEntry({ call: 'W1AW' });
    expect(await s().logEntry()).toBe(true);
    expect(texts()).toEqual([
      'warn: Logged, but the backup ADIF file could not be written: /ro: Permission denied (os error 13)',
      'ok: Logged W1AW (the contact log)',
    ]);
    expect(s().log).toHaveLength(1);
  });

  it('reports a failed backup each time it happens, and no more once the file takes records again', async () => {
    let full = true;
    const { s, texts } = await start({
      handlers: {
        log_qso: () => (full ? Promise.reject('No space left on device (os error 28)') : '/data/zor_ze_riruru.adi'),
      },
    });
    // (At most four toasts are shown: each contact's two are read right away.)
    const lastTwo = () => texts().slice(-2);
    for (const call of ['W1AW', 'K1ABC']) {
      s().setEntry({ call });
      expect(await s().logEntry()).toBe(true);
      expect(lastTwo()).toEqual([
        'warn: Logged, but the backup ADIF file could not be written: No space left on device (os error 28)',
        `ok: Logged ${call} (the contact log)`,
      ]);
    }
    full = false;
    s().setEntry({ call: 'G4XYZ' });
    expect(await s().logEntry()).toBe(true);
    expect(lastTwo()).toEqual([
      'ok: Logged K1ABC (the contact log)',
      'ok: Logged G4XYZ (/data/zor_ze_riruru.adi)',
    ]);
  });

  it('a frequency outside the band table logs with an empty band', async () => {
    const { core, s } = await start();
    expect(await s().logQso({ call: 'W1AW', grid: '', rstSent: '59', rstRcvd: '59', timeMs: T0, freqKhz: 144300 })).toBe(true);
    expect(core.named('qso_add')[0].args!.qso).toMatchObject({ band: '', freq_hz: 144_300_000 });
  });

  it('keeps the newest 2,000 contacts of the session', async () => {
    const { s, store } = await start();
    const old = Array.from({ length: 2000 }, (_, i) => ({ call: `OLD${i}` }) as SessionQso);
    store.setState({ log: old });
    await s().logQso({ call: 'W1AW', grid: '', rstSent: '59', rstRcvd: '59', timeMs: T0 });
    expect(s().log).toHaveLength(2000);
    expect([s().log[0].call, s().log[1999].call]).toEqual(['OLD1', 'W1AW']);
  });

  it('hands the contact to the uploads on the desktop only, after the store answered', async () => {
    const uploads: [string, QsoDto][] = [];
    const uploadLogged = (sv: SettingsDocument['services'], q: QsoDto) => void uploads.push([sv.qrz_key, q]);
    const { s } = await start({ settings: (d) => void (d.services.qrz_key = 'k'), deps: { uploadLogged } });
    await s().logQso({ call: 'W1AW', grid: '', rstSent: '59', rstRcvd: '59', timeMs: T0 });
    await s().logQso({ call: 'W1AW', grid: '', rstSent: '59', rstRcvd: '59', timeMs: T0 });
    expect(uploads).toEqual([['k', expect.objectContaining({ id: 0, call: 'W1AW', freq_hz: 14_200_000 })]]);

    const demo = createAppStore({ backend: demoBackend({ storage: null }), uploadLogged });
    demo.getState().update((d) => ({ ...d, station: { ...d.station, call: 'ZR1X' } }));
    expect(await demo.getState().logQso({ call: 'K2AA', grid: '', rstSent: '59', rstRcvd: '59', timeMs: T0 })).toBe(true);
    expect(uploads).toHaveLength(1);
  });

  it('resetLog empties the session and the maps but only after the store was cleared', async () => {
    let fail = true;
    const { s, texts } = await start({ handlers: { qso_clear: () => (fail ? Promise.reject('database is locked') : 3) } });
    await s().logQso({ call: 'W1AW', grid: 'FN31', rstSent: '59', rstRcvd: '59', timeMs: T0 });
    await s().resetLog();
    expect(texts()[1]).toBe('error: Could not clear the log: database is locked');
    expect(s().log).toHaveLength(1);
    fail = false;
    await s().resetLog();
    expect([s().log, s().worked, s().dxccBands, s().workedGrids, s().logWhere?.count]).toEqual([[], {}, {}, {}, 0]);
    expect(texts()[2]).toBe('ok: Log reset. Your backup .adi file was not touched.');
  });
});

describe('the minute\'s refresh of the worked-before maps', () => {
  it('reads the summary and the count again only once the log was written, here or elsewhere', async () => {
    let stamp = 'a';
    const { s, rows, core } = await start({
      deps: { loadWorked: loadWorkedMaps },
      handlers: {
        qso_log_stamp: () => stamp,
        qso_worked_summary: () => rows.map((r) => [r.call, r.band, r.grid.slice(0, 4), r.time_ms]),
      },
    });
    const reads = () => [core.named('qso_worked_summary').length, core.named('qso_list').length];
    // The first minute loads the maps (the start's own refresh came before this scripted log was there).
    await vi.advanceTimersByTimeAsync(PERIOD.worked);
    expect(reads()).toEqual([1, 1]);
    await vi.advanceTimersByTimeAsync(3 * PERIOD.worked);
    expect(core.named('qso_log_stamp')).toHaveLength(4);
    expect(reads()).toEqual([1, 1]);
    const maps = s().worked;

    // Another program stores a contact in the shared log.
    rows.push({
      id: 1, call: 'JA1ABC', grid: 'PM95', band: '20m', mode: 'FT8', freq_hz: 14_074_000, time_ms: T0, rst_sent: '-10',
      rst_rcvd: '-12', comment: '', my_call: 'JA0ZZ', my_grid: 'PM96', name: '', qth: '',
    });
    stamp = 'b';
    await vi.advanceTimersByTimeAsync(PERIOD.worked);
    expect(reads()).toEqual([2, 2]);
    expect(s().worked).toHaveProperty('JA1ABC', T0);
    expect(s().logWhere?.count).toBe(1);
    expect(s().worked).not.toBe(maps);
    await vi.advanceTimersByTimeAsync(PERIOD.worked);
    expect(reads()).toEqual([2, 2]);

    // A contact logged here is a write too.
    await s().logQso({ call: 'W1AW', grid: 'FN31', rstSent: '59', rstRcvd: '59', timeMs: T0 + 60_000 });
    stamp = 'c';
    await vi.advanceTimersByTimeAsync(PERIOD.worked);
    expect(reads()).toEqual([3, 3]);
  });
});

describe('a change of stored contacts', () => {
  it('reaches the session log, the worked-before maps and the counts at once', async () => {
    const { s, rows, core } = await start({
      deps: { loadWorked: loadWorkedMaps },
      handlers: { qso_worked_summary: () => rows.map((r) => [r.call, r.band, r.grid.slice(0, 4), r.time_ms]) },
    });
    const log = (call: string, grid: string, khz: number) =>
      s().logQso({ call, grid, rstSent: '59', rstRcvd: '59', timeMs: T0 + rows.length * 600_000, freqKhz: khz });
    await log('W1AW', 'FN31', 14_074);
    await log('DL1ABC', 'JO62', 7_074);
    await log('G4XYZ', 'IO91', 3_573);
    expect(Object.keys(s().dxccBands).sort()).toEqual(['England', 'Germany', 'USA']);
    const rev = s().logRev;

    // The core deleted G4XYZ and changed DL1ABC's name; the page is told.
    const [, dl, g4] = rows;
    rows.splice(2, 1);
    const edited = { ...dl, name: 'Hans' };
    rows[1] = edited;
    await s().contactsChanged({ edited: [edited], deleted: [g4.id] });

    expect(s().log.map((q) => [q.call, q.name ?? ''])).toEqual([
      ['W1AW', ''],
      ['DL1ABC', 'Hans'],
    ]);
    expect(Object.keys(s().worked).sort()).toEqual(['DL1ABC', 'W1AW']);
    expect(Object.keys(s().dxccBands).sort()).toEqual(['Germany', 'USA']);
    expect(Object.keys(s().workedGrids).sort()).toEqual(['FN31', 'JO62']);
    expect([s().logCounts.zor, s().logWhere?.count]).toEqual([2, 2]);
    expect(s().logRev).toBeGreaterThan(rev);

    // The last contact deleted: the maps empty though the summary is empty.
    rows.splice(0);
    await s().contactsChanged({ deleted: [1, 2] });
    expect([s().log, s().worked, s().dxccBands, s().workedGrids, s().logCounts.zor]).toEqual([[], {}, {}, {}, 0]);
    expect(core.named('qso_worked_summary').length).toBeGreaterThan(0);
  });

  it('a contact logged over a loaded summary reaches the badges and the spot need column', async () => {
    const { s } = await start({
      deps: { loadWorked: loadWorkedMaps },
      handlers: { qso_worked_summary: () => [['W1AW', '20m', 'FN31', T0 - 1000]] },
    });
    await s().refreshWorked();
    const spot: ClusterSpot = { seq: 1, spotter: 'K1XX', freq_khz: 7074, dx_call: 'DL1ABC', comment: 'FT8', time_utc: '1200Z', source: 'n', got_ms: T0 };
    const need = () => {
      const { worked, dxccBands, workedGrids } = s();
      const flags = badgeFlags({ dx: 'DL1ABC', country: 'Germany', band: '40m', dxGrid: 'JO62' }, { worked, dxccBands, workedGrids });
      const [row] = spotRows([spot], { bands: [], modes: [], newOnly: false, hideWorked: false, search: '' }, { worked, dxccBands, scope: 'any' });
      return [flags.newCountry, flags.newGrid, flags.workedBefore, row.isNew, row.worked];
    };
    expect(need()).toEqual([true, true, false, true, false]);
    const before = s().worked;
    await s().logQso({ call: 'DL1ABC', grid: 'JO62', rstSent: '59', rstRcvd: '59', timeMs: T0, freqKhz: 7_074 });
    // A new map object, so every reader selecting it runs again.
    expect(s().worked).not.toBe(before);
    expect(need()).toEqual([false, false, true, false, true]);
  });
});

describe('importAdifText', () => {
  const file = (n: number) =>
    'hdr <EOH>\n' +
    Array.from({ length: n }, (_, i) => `<CALL:5>K${String(i % 60).padStart(2, '0')}AB <QSO_DATE:8>20250301 <TIME_ON:4>1405 <BAND:3>20m <EOR>\n`).join('');

  /** A batch answered as the core answers it: record by record, stopping at the first failure. */
  const oneByOne =
    (add: (q: QsoDto, nth: number) => Promise<number | null>) =>
    async (items: QsoAddItem[]): Promise<QsoAddBatch> => {
      const ids: (number | null)[] = [];
      for (const i of items) {
        try {
          ids.push(await add(i.qso, i.nth!));
        } catch (e) {
          return { ids, error: String(e) };
        }
      }
      return { ids, error: null };
    };

  it('adds in file order with occurrence counts, reports progress every 25 records, then merges the maps', async () => {
    const adds: [string, number][] = [];
    const progress: string[] = [];
    const absorbed: number[] = [];
    const r = await importAdifText(file(70), (t) => progress.push(t), {
      qsoAddBatch: oneByOne(async (q, nth) => {
        adds.push([q.call, nth]);
        expect(q).toMatchObject({ id: 0, mode: 'SSB', my_call: ' zr1x', my_grid: 'jn58' });
        return nth === 1 ? adds.length : null;
      }),
      station: () => ({ call: ' zr1x', grid: 'jn58' }),
      absorbWorked: (recs) => void absorbed.push(recs.length),
    });
    expect(r).toEqual({ added: 60, total: 70, refused: [] });
    expect(progress).toEqual(['0 / 70', '25 / 70', '50 / 70']);
    expect(adds[0]).toEqual(['K00AB', 1]);
    expect(adds[60]).toEqual(['K00AB', 2]);
    expect(absorbed).toEqual([70]);
  });

  it('stops at the first failure and leaves the maps to the periodic refresh', async () => {
    let n = 0;
    const absorb = vi.fn();
    const ctx = {
      qsoAddBatch: oneByOne(async () =>
        ++n === 3 ? Promise.reject('invalid args `qso` for command `qso_add`: invalid type: null, expected i64') : n,
      ),
      station: () => ({ call: '', grid: '' }),
      absorbWorked: absorb,
      importEnded: vi.fn(async () => null),
    };
    // The failure, and the two contacts stored before it.
    await expect(importAdifText(file(5), null, ctx)).rejects.toMatchObject({
      reason: 'invalid args `qso` for command `qso_add`: invalid type: null, expected i64',
      stored: 2,
    });
    expect([n, absorb.mock.calls.length]).toEqual([3, 0]);
    // A failed import has ended too: nothing is left for the next start to report.
    expect(ctx.importEnded).toHaveBeenCalledTimes(1);
  });

  it('sends batches in file order and, when a record fails, sends nothing after it', async () => {
    const total = 2 * IMPORT_BATCH + 130;
    const failAt = IMPORT_BATCH + 75;
    const sent: number[] = [];
    const progress: string[] = [];
    const stored: string[] = [];
    const text = Array.from({ length: total }, (_, i) => `<CALL:${String(i).length + 1}>K${i} <BAND:3>20m <EOR>`).join('\n');
    const run = importAdifText(text, (t) => progress.push(t), {
      qsoAddBatch: async (items) => {
        sent.push(items.length);
        return oneByOne(async (q) => {
          if (q.call === `K${failAt}`) throw 'disk I/O error';
          stored.push(q.call);
          return stored.length;
        })(items);
      },
      station: () => ({ call: '', grid: '' }),
      absorbWorked: () => {},
    });
    await expect(run).rejects.toMatchObject({ reason: 'disk I/O error', stored: failAt });
    expect(sent).toEqual([IMPORT_BATCH, IMPORT_BATCH]);
    expect(stored).toEqual(Array.from({ length: failAt }, (_, i) => `K${i}`));
    // The texts of adding one record at a time: up to the failing record.
    const oneAtATime = Array.from({ length: failAt + 1 }, (_, i) => i)
      .filter((i) => i % 25 === 0)
      .map((i) => `${i} / ${total}`);
    expect(progress).toEqual(oneAtATime);
  });

  it('leaves out a record with a value over the limit, names it, imports the rest and tells the core its count', async () => {
    const long = 'x'.repeat(FIELD_LIMIT + 1);
    const rec = (i: number, extra = '') => `<CALL:${String(i).length + 1}>K${i} <BAND:3>20m ${extra}<EOR>\n`;
    const records = Array.from({ length: IMPORT_BATCH + 5 }, (_, i) =>
      i === 1
        ? rec(i, `<COMMENT:${long.length}>${long} `)
        : i === 2
          ? rec(i, `<NAME:${FIELD_LIMIT}>${long.slice(1)} `)
          : i === 7
            ? rec(i, `<QTH:${long.length}>${long} `)
            : rec(i),
    );
    const stored: string[] = [];
    const counts: number[] = [];
    const ended = vi.fn(async () => null);
    const r = await importAdifText(records.join(''), null, {
      qsoAddBatch: async (items, before) => {
        counts.push(before);
        return oneByOne(async (q) => (stored.push(q.call), stored.length))(items);
      },
      station: () => ({ call: '', grid: '' }),
      absorbWorked: () => {},
      importEnded: ended,
    });
    expect(r.refused).toEqual([
      'Record 2 (K1) was not loaded: its COMMENT field is longer than 65,536 characters.',
      'Record 8 (K7) was not loaded: its QTH field is longer than 65,536 characters.',
    ]);
    expect([r.total, r.added]).toEqual([IMPORT_BATCH + 3, IMPORT_BATCH + 3]);
    expect(stored.slice(0, 3)).toEqual(['K0', 'K2', 'K3']);
    expect(stored).not.toContain('K7');
    // Before each batch, what this import had stored so far; then the end.
    expect(counts).toEqual([0, IMPORT_BATCH]);
    expect(ended).toHaveBeenCalledTimes(1);
  });

  it('two identical records are both added; the same file again adds nothing', async () => {
    const { core, s } = await start();
    const backend = core.backend();
    const ctx = {
      qsoAddBatch: (items: QsoAddItem[]) => backend.qsoAddBatch(items),
      station: () => s().settings.station,
      absorbWorked: s().absorbWorked,
    };
    const rec = '<CALL:4>W1AW <QSO_DATE:8>20250301 <BAND:3>20m <COUNTRY:3>USA <EOR>\n';
    const text = rec + rec + '<CALL:4>W1AW <QSO_DATE:8>20250301 <BAND:3>20m <MODE:2>CW <EOR>';
    expect(await importAdifText(text, null, ctx)).toEqual({ added: 3, total: 3, refused: [] });
    expect(await importAdifText(text, null, ctx)).toEqual({ added: 0, total: 3, refused: [] });
    const nths = core.named('qso_add_batch').flatMap((c) => (c.args!.items as QsoAddItem[]).map((i) => i.nth));
    expect(nths).toEqual([1, 2, 1, 1, 2, 1]);
    expect(s().dxccBands).toEqual({ USA: ['20m'] });
  });
});
