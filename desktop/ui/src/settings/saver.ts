// Saves the settings document 350 ms after the last change, so a burst of
// changes is written once.
import type { SettingsDocument } from './defaults';

export const SAVE_DELAY_MS = 350;

export interface Saver {
  /** Restarts the timer; when it runs out the document current then is saved. */
  schedule(): void;
  /** Saves at once (and cancels a pending save). */
  flush(): Promise<void>;
}

export function createSaver(current: () => SettingsDocument, save: (json: string) => Promise<unknown>): Saver {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const write = () => {
    timer = null;
    // A failed save is dropped: the next change saves again.
    return Promise.resolve()
      .then(() => save(JSON.stringify(current())))
      .then(
        () => {},
        () => {},
      );
  };
  return {
    schedule() {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => void write(), SAVE_DELAY_MS);
    },
    flush() {
      if (timer !== null) clearTimeout(timer);
      return write();
    },
  };
}
