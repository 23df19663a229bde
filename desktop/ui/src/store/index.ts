// The page's store, bound to the page's back end.
import { backend } from '../backend';
import { createAppStore } from './store';

export const useStore = createAppStore({ backend });

export type { StoreState, Toast, ToastKind, NetState, Entry } from './store';
export { formatAgo, formatSpan, formatGB, formatMB } from './format';
export { readStored, writeStored } from './storage';
