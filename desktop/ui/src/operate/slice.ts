// The Operate view's share of the store: the entry bar's fields and logging
// from them.
import { defaultReport } from '../domain/bands';
import type { SliceCreator } from '../store/slice';

export interface Entry {
  call: string;
  rstSent: string;
  rstRcvd: string;
  name: string;
  qth: string;
  grid: string;
  comment: string;
  startMs: number | null;
}

export interface OperateSlice {
  entry: Entry;

  setEntry(patch: Partial<Entry>): void;
  clearEntry(force?: boolean): void;
  selectCall(call: string): void;
  logEntry(): Promise<boolean>;
}

declare module '../store/slice' {
  interface StoreState extends OperateSlice {}
}

export const EMPTY_ENTRY: Entry = Object.freeze({
  call: '',
  rstSent: '',
  rstRcvd: '',
  name: '',
  qth: '',
  grid: '',
  comment: '',
  startMs: null,
});

/** The call field: capitals, only A to Z, 0 to 9 and "/". */
export function cleanCall(text: string): string {
  return String(text ?? '')
    .toUpperCase()
    .replace(/[^A-Z0-9/]/g, '');
}

export const createOperateSlice: SliceCreator<OperateSlice> = (set, get) => ({
  entry: { ...EMPTY_ENTRY },

  setEntry(patch) {
    const prev = get().entry;
    const next: Entry = { ...prev, ...patch };
    if (patch.call !== undefined) {
      next.call = cleanCall(patch.call);
      if (next.call === '') next.startMs = null;
      else if (prev.call === '') {
        next.startMs = get().now();
        if (get().settings.logger.auto_rst) {
          const rst = defaultReport(get().op.mode);
          if (next.rstSent === '') next.rstSent = rst;
          if (next.rstRcvd === '') next.rstRcvd = rst;
        }
      } else next.startMs = prev.startMs;
    }
    set({ entry: next });
  },

  clearEntry(force = false) {
    const { entry, settings } = get();
    set({
      entry:
        settings.logger.keep_rst && !force
          ? { ...EMPTY_ENTRY, rstSent: entry.rstSent, rstRcvd: entry.rstRcvd }
          : { ...EMPTY_ENTRY },
    });
  },

  selectCall(c) {
    get().clearEntry(true);
    if (c) get().setEntry({ call: c });
  },

  async logEntry() {
    const { entry, settings, op, toast } = get();
    if (entry.call.trim() === '') {
      toast('warn', 'Type the callsign first.');
      return false;
    }
    if (settings.station.call.trim() === '') {
      toast('warn', 'Set your callsign in Settings > Station first.');
      get().openSettings('station');
      return false;
    }
    const opt = (v: string) => (v.trim() === '' ? undefined : v.trim());
    const ok = await get().logQso({
      call: entry.call,
      grid: entry.grid.trim().toUpperCase(),
      rstSent: entry.rstSent.trim() || defaultReport(op.mode),
      rstRcvd: entry.rstRcvd.trim() || defaultReport(op.mode),
      timeMs: entry.startMs ?? get().now(),
      comment: opt(entry.comment),
      name: opt(entry.name),
      qth: opt(entry.qth),
      mode: op.mode,
    });
    if (ok) get().clearEntry(false);
    return ok;
  },
});
