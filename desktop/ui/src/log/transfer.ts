// The Log view's file work: loading a picked log file into the store,
// merging the dashboard's log, and exporting ADIF. Each reports by toasts and
// keeps the header's counts; none runs twice at once.
import { errorText, type Backend } from '../backend/api';
import type { StoreState } from '../store/slice';
import { sessionAdif } from '../domain/adif';
import type { ImportResult } from './importAdif';
import { exportName, isStoreFile } from './logList';

export interface TransferContext {
  backend: Backend;
  get: () => StoreState;
  /** Imports ADIF text into the store with "i / total" progress (`importAdifText`). */
  importText: (text: string, progress: (t: string) => void) => Promise<ImportResult>;
  /** Asks the QRZ logbook's count again, when a key is set. */
  checkQrz: () => Promise<void>;
}

/** What "Upload Log" says of a file in which the reader finds no contact. */
export const NO_RECORDS = 'the file holds no ADIF records.';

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
    if (isStoreFile(path)) {
      loaded = added = await backend.qsoImportDashboard(path);
    } else {
      const file = await backend.readLogFile(path, null);
      const r = await ctx.importText(file.content, (p) => get().setLogCounts({ prog: p }));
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
    const text = errorText(e);
    get().setLogCounts({ err: text });
    get().toast('error', `Could not load the log: ${text}`);
  } finally {
    get().setLogCounts({ busy: false, prog: '' });
    if (stored) void get().contactsChanged({});
  }
}

/** "Import Dashboard log": merges the dashboard's own store; answers whether it did. */
export async function importDashboard(ctx: Pick<TransferContext, 'backend' | 'get'>): Promise<boolean> {
  const { backend, get } = ctx;
  try {
    const n = await backend.qsoImportDashboard(null);
    get().toast('ok', n > 0 ? `Imported ${n} contacts from Morvane Dashboard` : 'Nothing new to import from Morvane Dashboard');
    void get().contactsChanged({});
    return true;
  } catch (e) {
    get().toast('error', errorText(e));
    return false;
  }
}

/** "Export ADIF": the whole store in the All scope on the desktop, else the session log. */
export async function exportAdif(ctx: Pick<TransferContext, 'backend' | 'get'>, scope: 'session' | 'all'): Promise<void> {
  const { backend, get } = ctx;
  try {
    const whole = scope === 'all' && !backend.demo;
    const content = whole ? await backend.qsoAdif() : sessionAdif(get().log);
    const path = await backend.writeTextFile(exportName(Date.now()), content, null, false);
    const n = whole ? (get().logCounts.zor ?? (await get().loadOwnCount())) : get().log.length;
    get().toast('ok', `Exported ${n} contacts (${path})`);
  } catch (e) {
    get().toast('error', `Could not export: ${errorText(e)}`);
  }
}
