// The page's store, bound to the page's back end.
import { backend } from '../backend';
import { loadWorkedMaps } from '../log/slice';
import { importAdifText as importInto, type ImportResult } from '../log';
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

/**
 * Imports ADIF text into the open store, reporting "i / total" every 25
 * records; the contacts also enter the worked-before maps.
 */
export function importAdifText(text: string, progress?: (text: string) => void): Promise<ImportResult> {
  return importInto(text, progress, {
    qsoAddBatch: (items, stored) => backend.qsoAddBatch(items, stored),
    importEnded: () => backend.qsoImportEnd(),
    station: () => {
      const { call, grid } = useStore.getState().settings.station;
      return { call, grid };
    },
    absorbWorked: (records) => useStore.getState().absorbWorked(records),
  });
}
export type { LogContact } from './store';

