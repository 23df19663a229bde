import { afterEach, describe, expect, it, vi } from 'vitest';
import { demoBackend } from '../backend/demo';
import { TestCore, type Handler } from '../test/testCore';
import { checkQrz, getFromQrz } from './qrzLog';
import { defaultSettings } from '../settings';
import { createAppStore } from '../store/store';
import { IMPORT_BATCH, importAdifRecords, type ImportResult } from './importAdif';
import { logFileRecords } from './readerWorker';
import { exportAdif, importDashboard, uploadLog, type TransferContext } from './transfer';

interface Opts {
  handlers?: Record<string, Handler>;
  pick?: string | null;
  key?: string;
  demo?: boolean;
  /** What the stand-in import answers: two of three records new. */
  result?: ImportResult;
}

/** A store on a scripted core whose own log holds `size` contacts. */
async function start(opts: Opts = {}) {
  let size = 40;
  let merged = 0;
  const doc = defaultSettings();
  doc.services.qrz_key = opts.key ?? '';
  const core = new TestCore({
    load_settings: () => JSON.stringify(doc),
    save_settings: () => null,
    contest_load: () => ({ sessions: [], kept: [] }),
    qso_use_path: () => ({ path: '/data/qso_log.sqlite3', shared: false, count: size }),
    qso_list: () => ({ total: size, rows: [] }),
    qso_worked_summary: () => [],
    log_file_open: () => null,
    // A store of 4,500 rows merged in steps of 2,000, of which 7 are new.
    qso_merge_open: () => ({ merge: 3, total: 4500 }),
    qso_merge_batch: () => {
      merged = Math.min(merged + 2000, 4500);
      const added = merged === 4500 ? 7 : 0;
      size += added;
      return { added, merged, total: 4500 };
    },
    svc_qrz_count: () => 1234,
    svc_qrz_fetch_all: () => {
      core.emit('qrz-fetch', 250);
      return 'qrz adif';
    },
    write_text_file: (a) => `/exports/${String(a!.name)}`,
    qso_export_adif: (a) => `/exports/${String(a!.name)}`,
    ...opts.handlers,
  });
  core.pickAnswer = opts.pick ?? null;
  const backend = opts.demo ? demoBackend({ storage: null }) : core.backend();
  const store = createAppStore({ backend });
  await store.getState().init();
  const progress: string[] = [];
  const imported: string[] = [];
  store.subscribe((s) => {
    if (s.logCounts.prog && progress.at(-1) !== s.logCounts.prog) progress.push(s.logCounts.prog);
  });
  const ctx: TransferContext = {
    backend,
    get: store.getState,
    // Stands in for the ADIF import.
    importText: async (text, p) => {
      imported.push(text);
      p('0 / 3');
      const r = opts.result ?? { total: 3, added: 2, refused: [] };
      size += r.added;
      return r;
    },
    // Stands in for the file's import, after the core has opened the file.
    importFile: async (path, p) => {
      await backend.logFileOpen(path);
      imported.push(path);
      p('0 / 3');
      const r = opts.result ?? { total: 3, added: 2, refused: [] };
      size += r.added;
      return r;
    },
    checkQrz: () => checkQrz({ backend, get: store.getState }),
  };
  const texts = () => store.getState().toasts.map((t) => `${t.kind}: ${t.text}`);
  return { core, store, ctx, texts, progress, imported, s: () => store.getState() };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('Upload Log', () => {
  it('reads an ADIF file, imports it with progress and reports the counts', async () => {
    const { core, ctx, texts, progress, imported, s } = await start({ pick: '/home/op/old.adi', key: 'k' });
    await uploadLog(ctx);
    expect(core.named('log_file_open')[0].args).toEqual({ path: '/home/op/old.adi' });
    expect(imported).toEqual(['/home/op/old.adi']);
    // At once, before anything has been read.
    expect(progress).toEqual(['Reading file…', '0 / 3']);
    expect(texts()).toContain('ok: Loaded 3 contacts from the file: 2 added, 1 already in the ZOR Log. ZOR Log now holds 42.');
    expect(s().logCounts).toEqual({ zor: 42, qrz: 1234, err: '', busy: false, prog: '' });
  });

  it.each([
    ['a file without records fails', { total: 0, added: 0, refused: [] }, ['error: Could not load the log: the file holds no ADIF records.']],
    [
      'records left out are named after the counts',
      { total: 1, added: 1, refused: ['Record 1 (K1AB) was not loaded.'] },
      ['ok: Loaded 1 contacts from the file: 1 added, 0 already in the ZOR Log. ZOR Log now holds 41.', 'warn: Record 1 (K1AB) was not loaded.'],
    ],
    [
      'a file of which every record is left out says so',
      { total: 0, added: 0, refused: ['Record 1 (K1AB) was not loaded.', 'Record 2 (K2AB) was not loaded.'] },
      [
        'ok: Loaded 0 contacts from the file: 0 added, 0 already in the ZOR Log. ZOR Log now holds 40.',
        'warn: Record 1 (K1AB) was not loaded. Record 2 (K2AB) was not loaded.',
      ],
    ],
  ])('%s', async (_, result, want) => {
    const { ctx, texts } = await start({ pick: '/home/op/x.adi', result });
    await uploadLog(ctx);
    expect(texts()).toEqual(want);
  });

  it('merges a store file in steps with progress and reports loaded and added alike', async () => {
    const { core, ctx, texts, progress } = await start({ pick: '/home/op/other.DB' });
    await uploadLog(ctx);
    expect(core.named('qso_merge_open')[0].args).toEqual({ path: '/home/op/other.DB' });
    expect(core.named('qso_merge_batch').map((c) => c.args)).toEqual([{ merge: 3 }, { merge: 3 }, { merge: 3 }]);
    expect(core.named('log_file_open')).toEqual([]);
    expect(progress).toEqual(['Reading file…', '0 / 4500', '2000 / 4500', '4000 / 4500']);
    expect(texts()).toContain('ok: Loaded 7 contacts from the file: 7 added, 0 already in the ZOR Log. ZOR Log now holds 47.');
  });

  it.each([
    [
      'a step that fails says how many contacts stayed',
      (n: number) => (n === 1 ? { added: 5, merged: 2000, total: 4500 } : Promise.reject('Error: database or disk is full')),
      'database or disk is full. 5 contacts were stored before the import stopped.',
    ],
    [
      'a step after a switch of the log says once where the contacts went',
      (n: number) =>
        n === 1
          ? { added: 2000, merged: 2000, total: 4500 }
          : Promise.reject('Error: the merge stopped because another log was opened: 2000 contacts went into /data/qso_log.sqlite3 and none into the log now open'),
      'the merge stopped because another log was opened: 2000 contacts went into /data/qso_log.sqlite3 and none into the log now open.',
    ],
    [
      'a step that goes no further ends the merge',
      () => ({ added: 0, merged: 0, total: 4500 }),
      'the merge stopped at 0 of 4500 rows. 0 contacts were stored before the import stopped.',
    ],
  ])('%s', async (_, step, error) => {
    let n = 0;
    const { ctx, texts, s } = await start({ pick: '/home/op/other.sqlite3', handlers: { qso_merge_batch: () => step(++n) } });
    await uploadLog(ctx);
    expect(texts()).toEqual([`error: Could not load the log: ${error}`]);
    expect(s().logCounts).toMatchObject({ busy: false, prog: '' });
  });

  it('does nothing when no file is picked', async () => {
    const { core, ctx, texts, s } = await start({ pick: null });
    await uploadLog(ctx);
    expect(core.named('log_file_open')).toEqual([]);
    expect(texts()).toEqual([]);
    expect(s().logCounts.busy).toBe(false);
  });

  it('shows a failure, keeps its text and clears busy', async () => {
    const { ctx, texts, s } = await start({
      pick: '/x/broken.adi',
      handlers: { log_file_open: () => Promise.reject('Error: /x/broken.adi: Permission denied') },
    });
    await uploadLog(ctx);
    expect(texts()).toEqual(['error: Could not load the log: /x/broken.adi: Permission denied']);
    expect(s().logCounts).toMatchObject({ err: '/x/broken.adi: Permission denied', busy: false, prog: '' });
  });

  it('reads the file in pieces as its contacts are stored, and after a failure says how many stayed', async () => {
    // Three pieces: a record cut in two, then the rest; the store fills up in the second batch.
    const rec = (i: number) => `<CALL:${String(i).length + 1}>K${i} <BAND:3>20m <EOR>\n`;
    const text = 'hdr <EOH>\n' + Array.from({ length: IMPORT_BATCH + 30 }, (_, i) => rec(i)).join('');
    const bytes = new TextEncoder().encode(text);
    const cuts = [0, 17, 9000, bytes.length, bytes.length];
    let piece = 0;
    const stored: number[] = [];
    const { core, ctx, texts, progress, s } = await start({
      pick: '/home/op/full.adi',
      handlers: {
        log_file_piece: () => bytes.slice(cuts[piece], cuts[++piece]).buffer,
        qso_add_batch: (a) => {
          stored.push(a!.import_stored as number);
          const n = (a!.items as unknown[]).length;
          return stored.length === 1 ? { ids: Array.from({ length: n }, (_, i) => i + 1), error: null } : { ids: [], error: 'database or disk is full' };
        },
        qso_import_end: () => null,
      },
    });
    ctx.importFile = async (path, p) =>
      importAdifRecords(await logFileRecords(ctx.backend, path), p, {
        qsoAddBatch: (items, before) => ctx.backend.qsoAddBatch(items, before),
        importEnded: () => ctx.backend.qsoImportEnd(),
        station: () => ({ call: 'ZR1X', grid: 'JN58' }),
        absorbWorked: () => {},
      });
    await uploadLog(ctx);
    // The first batch went while the file was still being read: no total yet.
    expect(progress.slice(0, 3)).toEqual(['Reading file…', '0', '25']);
    expect(progress).toContain(`${IMPORT_BATCH} / ${IMPORT_BATCH + 30}`);
    expect(stored).toEqual([0, IMPORT_BATCH]);
    expect(texts()).toEqual([`error: Could not load the log: database or disk is full. ${IMPORT_BATCH} contacts were stored before the import stopped.`]);
    expect(core.named('qso_import_end')).toHaveLength(1);
    expect(s().logCounts).toMatchObject({ busy: false, prog: '' });
  });

  it('says that only the desktop loads files in the browser demo', async () => {
    const { ctx, texts } = await start({ demo: true });
    await uploadLog(ctx);
    expect(texts()).toContain('error: Could not load the log: Loading a log file works in the desktop app only.');
  });
});

describe('Get from QRZ', () => {
  it('downloads with progress, imports and reports', async () => {
    const { core, ctx, texts, progress, imported, s } = await start({ key: ' key1 ' });
    await getFromQrz(ctx);
    expect(core.named('svc_qrz_fetch_all')[0].args).toEqual({ key: 'key1' });
    expect(progress).toEqual(['asking QRZ…', '250 downloaded', '0 / 3']);
    expect(imported).toEqual(['qrz adif']);
    expect(texts()).toContain('ok: Got 3 contacts from QRZ: 2 added, 1 already in the ZOR Log. ZOR Log now holds 42.');
    expect(s().logCounts).toMatchObject({ zor: 42, qrz: 1234, busy: false, prog: '' });
    expect(core.listeners.get('qrz-fetch')?.size ?? 0).toBe(0);
  });

  it('keeps the QRZ count and shows the error when counting fails', async () => {
    const { ctx, s } = await start({ key: 'k', handlers: { svc_qrz_count: () => Promise.reject('Error: QRZ refused the key') } });
    s().setLogCounts({ qrz: 9 });
    await ctx.checkQrz();
    expect(s().logCounts).toMatchObject({ qrz: 9, err: 'QRZ refused the key' });
  });
});

describe('Import Dashboard log', () => {
  it.each([
    ['merges with no path and says how many', {}, 'ok: Imported 7 contacts from Morvane Dashboard', true],
    [
      'nothing new',
      { qso_merge_batch: () => ({ added: 0, merged: 4500, total: 4500 }) },
      'ok: Nothing new to import from Morvane Dashboard',
      true,
    ],
    [
      'no dashboard log',
      { qso_merge_open: () => Promise.reject("Error: Morvane Dashboard's log was not found on this PC") },
      "error: Morvane Dashboard's log was not found on this PC",
      false,
    ],
    [
      'a step that fails says how many contacts stayed',
      { qso_merge_batch: () => Promise.reject('Error: database is locked') },
      'error: database is locked. 0 contacts were stored before the import stopped.',
      false,
    ],
  ] as const)('%s', async (_, handlers, text, done) => {
    const { core, ctx, texts } = await start({ handlers: handlers as Record<string, Handler> });
    expect(await importDashboard(ctx)).toBe(done);
    expect(core.named('qso_merge_open')[0].args).toEqual({ path: null });
    expect(texts()).toEqual([text]);
  });
});

describe('Export ADIF', () => {
  it('writes the whole store in the core in the All scope', async () => {
    vi.useFakeTimers({ now: Date.UTC(2026, 2, 4, 10), toFake: ['Date'] });
    const { core, ctx, texts, s } = await start();
    await s().loadOwnCount();
    await exportAdif(ctx, 'all');
    expect(core.named('qso_export_adif').map((c) => c.args)).toEqual([{ name: 'zor-ze-riruru-2026-03-04.adi' }]);
    expect(core.named('write_text_file')).toEqual([]);
    expect(texts()).toContain('ok: Exported 40 contacts (/exports/zor-ze-riruru-2026-03-04.adi)');
  });

  it('writes the session log from the page in the Session scope', async () => {
    vi.useFakeTimers({ now: Date.UTC(2026, 2, 4, 10), toFake: ['Date'] });
    const { core, ctx, texts } = await start();
    await exportAdif(ctx, 'session');
    const w = core.named('write_text_file')[0].args!;
    expect(w).toMatchObject({ name: 'zor-ze-riruru-2026-03-04.adi', dir: null, append: false });
    expect(String(w.content).startsWith('ZOR ZE Riruru log')).toBe(true);
    expect(core.named('qso_export_adif')).toEqual([]);
    expect(texts()).toContain('ok: Exported 0 contacts (/exports/zor-ze-riruru-2026-03-04.adi)');
  });

  it('shows a failure of the core\'s export', async () => {
    const { ctx, texts } = await start({ handlers: { qso_export_adif: () => Promise.reject('Error: No space left on device (os error 28)') } });
    await exportAdif(ctx, 'all');
    expect(texts()).toContain('error: Could not export: No space left on device (os error 28)');
  });
});
