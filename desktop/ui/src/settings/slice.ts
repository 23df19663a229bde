// The settings dialog's share of the store: applying its working copy to the
// live settings, and switching the contact log when its path changed.
import { errorText } from '../backend/api';
import type { SliceCreator } from '../store/slice';
import type { SettingsDocument } from './defaults';
import { applyKeys, changedKeys } from './draft';

export interface ApplyResult {
  /** The log file path the core refused; the live settings keep the old one. */
  refusedLogPath: boolean;
}

export interface SettingsSlice {
  /**
   * Writes into the live settings every key whose value in `work` differs
   * from `base`. A changed log file path is written only once the core has
   * opened that log; until then (and when it refuses) the old path stays.
   */
  applySettings(base: SettingsDocument, work: SettingsDocument): Promise<ApplyResult>;
}

declare module '../store/slice' {
  interface StoreState extends SettingsSlice {}
}

export const createSettingsSlice: SliceCreator<SettingsSlice> = (set, get, { backend }) => ({
  async applySettings(base, work) {
    const changes = changedKeys(base, work);
    const isLogPath = (c: { group: string; key: string }) => c.group === 'logger' && c.key === 'log_path';
    const rest = changes.filter((c) => !isLogPath(c));
    if (rest.length > 0) get().update((live) => applyKeys(live, rest));
    if (!changes.some(isLogPath)) return { refusedLogPath: false };

    const path = String(work.logger.log_path ?? '');
    try {
      const where = await backend.qsoUsePath(path.trim());
      // Stored as typed; the core got it trimmed.
      get().update((live) => applyKeys(live, [{ group: 'logger', key: 'log_path', value: path }]));
      set({ logWhere: where, log: [] });
      void get().refreshWorked();
      return { refusedLogPath: false };
    } catch (e) {
      get().toast('error', `Could not open that log: ${errorText(e)}`);
      return { refusedLogPath: true };
    }
  },
});
