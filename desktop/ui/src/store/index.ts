// The page's store, bound to the page's back end.
import { backend } from '../backend';
import { loadWorkedMaps } from '../log/slice';
import { importAdifRecords, importAdifText as importInto, logFileRecords, readerInWorker, type ImportContext, type ImportResult } from '../log';

import { createAppStore } from './store';

export const useStore = createAppStore({
  backend,
  // Each stored contact goes to the online logbooks that are switched on.
  uploadLogged: (services, qso) => useStore.getState().sendUploads(services, qso),
  // The worked-before maps of the open log.
  loadWorked: loadWorkedMaps,
});

export type { StoreState, Toast, ToastKind, NetState, Entry } from './store';
export { formatAgo, formatSpan, formatGB, formatMB } from './format';
export { readStored, writeStored } from './storage';

// The store's side of an import: batches to the core, the own call and
// locator, the worked-before maps, and the reader in a worker.
const importContext = (): ImportContext => ({
  qsoAddBatch: (items, stored) => backend.qsoAddBatch(items, stored),
  importEnded: () => backend.qsoImportEnd(),
  station: () => {
    const { call, grid } = useStore.getState().settings.station;
    return { call, grid };
  },
  absorbWorked: (records) => useStore.getState().absorbWorked(records),
  reader: readerInWorker,
});

/**
 * Imports ADIF text into the open store, reporting "i / total" every 25
 * records; the contacts also enter the worked-before maps.
 */
export function importAdifText(text: string, progress?: (text: string) => void): Promise<ImportResult> {
  return importInto(text, progress, importContext());
}

/**
 * Imports a log file, read in pieces while its first contacts are stored,
 * reporting the growing count every 25 records (with the total once the file
 * has been read).
 */
export async function importLogFile(path: string, progress?: (text: string) => void): Promise<ImportResult> {
  return importAdifRecords(await logFileRecords(backend, path), progress, importContext());
}
export type { LogContact } from './store';

