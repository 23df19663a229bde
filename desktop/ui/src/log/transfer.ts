// The Log view's file work: loading a picked log file into the store,
// merging the dashboard's log, and exporting ADIF. Each reports by toasts and
// keeps the header's counts; none runs twice at once.
import { errorText, type Backend } from '../backend/api';
import type { StoreState } from '../store/slice';
import { sessionAdif } from '../domain/adif';
import { ImportStopped, type ImportResult } from './importAdif';
import { exportName, isStoreFile } from './logList';

export interface TransferContext {
  backend: Backend;
  get: () => StoreState;
  /** Imports ADIF text into the store with "i / total" progress (`importAdifText`). */
  importText: (text: string, progress: (t: string) => void) => Promise<ImportResult>;
  /** Imports a log file read in pieces, with the growing count as progress. */
  importFile: (path: string, progress: (t: string) => void) => Promise<ImportResult>;
  /** Asks the QRZ logbook's count again, when a key is set. */
  checkQrz: () => Promise<void>;
}

/** What "Upload Log" says of a file in which the reader finds no contact. */
export const NO_RECORDS = 'the file holds no ADIF records.';

/** What "Upload Log" shows from the moment a file is chosen until its first contacts are stored. */
export const READING_FILE = 'Reading file…';

/**
 * A failure's text for the operator; after an import that stopped part way,
 * with how many of its contacts are in the store (they stay), unless the
 * failure says that itself (a merge ended by a switch of the log names the
 * log they went into).
 */
export function failureText(e: unknown): string {
  const text = errorText(e);
  if (!(e instanceof ImportStopped)) return text;
  const end = /[.!?]$/.test(text) ? '' : '.';
  if (new RegExp(`(^|[^\\d])${e.stored} contacts\\b`).test(text)) return `${text}${end}`;
  return `${text}${end} ${e.stored} contacts were stored before the import stopped.`;
}

/** The records an import left out, in one sentence or a few. */
export function refusedText(refused: readonly string[]): string {
  const shown = refused.slice(0, 3).join(' ');
  return refused.length > 3 ? `${shown} ${refused.length - 3} more records were not loaded for the same reason.` : shown;
}

/** "Upload Log": a picked .adi file, another program's store, or a sibling's log, into the open store. */
export async function uploadLog(ctx: TransferContext): Promise<void> {
  const { backend, get } = ctx;
  if (get().logCounts.busy) return;
  get().setLogCounts({ busy: true, err: '' });
  let stored = false;
  try {
    if (backend.demo) throw new Error('Loading a log file works in the desktop app only.');
    const path = await backend.pickLog();
    if (path === null) return;
    // From here on the store may change, even when a later step fails.
    stored = true;
    let loaded: number;
    let added: number;
    let refused: string[] = [];
    get().setLogCounts({ prog: READING_FILE });
    if (isStoreFile(path)) {
      loaded = added = await mergeStore(backend, path, (p) => get().setLogCounts({ prog: p }));
    } else {
      const r = await ctx.importFile(path, (p) => get().setLogCounts({ prog: p }));
      if (r.total === 0 && r.refused.length === 0) throw new Error(NO_RECORDS);
      loaded = r.total;
      added = r.added;
      refused = r.refused;
    }
    const count = await get().loadOwnCount();
    await ctx.checkQrz();
    get().toast(
      'ok',
      `Loaded ${loaded} contacts from the file: ${added} added, ${loaded - added} already in the ZOR Log. ZOR Log now holds ${count}.`,
    );
    if (refused.length > 0) get().toast('warn', refusedText(refused));
  } catch (e) {
    const text = failureText(e);
    get().setLogCounts({ err: text });
    get().toast('error', `Could not load the log: ${text}`);
  } finally {
    get().setLogCounts({ busy: false, prog: '' });
    if (stored) void get().contactsChanged({});
  }
}

/**
 * Merges another store (the dashboard's log when `path` is null) into the
 * open one a step at a time, so that the core writes in between; answers how
 * many contacts it added. The progress receiver gets "merged / total" before
 * each step. A step that fails ends the merge with `ImportStopped`: the
 * contacts added before it stay.
 */
export async function mergeStore(
  backend: Pick<Backend, 'qsoMergeOpen' | 'qsoMergeBatch'>,
  path: string | null,
  progress?: (text: string) => void,
): Promise<number> {
  const { merge, total } = await backend.qsoMergeOpen(path);
  let added = 0;
  let merged = 0;
  try {
    for (;;) {
      progress?.(`${merged} / ${total}`);
      const step = await backend.qsoMergeBatch(merge);
      added += step.added;
      if (step.merged <= merged && step.merged < step.total) throw `the merge stopped at ${step.merged} of ${step.total} rows`;
      merged = step.merged;
      if (merged >= step.total) return added;
    }
  } catch (e) {
    throw new ImportStopped(e, added);
  }
}

/** "Import Dashboard log": merges the dashboard's own store; answers whether it did. */
export async function importDashboard(ctx: Pick<TransferContext, 'backend' | 'get'>): Promise<boolean> {
  const { backend, get } = ctx;
  let stored = false;
  try {
    const n = await mergeStore(backend, null, () => (stored = true));
    get().toast('ok', n > 0 ? `Imported ${n} contacts from Morvane Dashboard` : 'Nothing new to import from Morvane Dashboard');
    return true;
  } catch (e) {
    get().toast('error', failureText(e));
    return false;
  } finally {
    if (stored) void get().contactsChanged({});
  }
}

/** "Export ADIF": the whole store in the All scope on the desktop, else the session log. */
export async function exportAdif(ctx: Pick<TransferContext, 'backend' | 'get'>, scope: 'session' | 'all'): Promise<void> {
  const { backend, get } = ctx;
  try {
    const whole = scope === 'all' && !backend.demo;
    const name = exportName(Date.now());
    // The whole store's text is written by the core: it never comes to the page.
    const path = whole ? await backend.qsoExportAdif(name) : await backend.writeTextFile(name, sessionAdif(get().log), null, false);
    const n = whole ? (get().logCounts.zor ?? (await get().loadOwnCount())) : get().log.length;
    get().toast('ok', `Exported ${n} contacts (${path})`);
  } catch (e) {
    get().toast('error', `Could not export: ${errorText(e)}`);
  }
}
