// Saves the settings document 350 ms after the last change, so a burst of
// changes is written once.
import type { SettingsDocument } from './defaults';

export const SAVE_DELAY_MS = 350;

export interface Saver {
  /** Restarts the timer; when it runs out the document current then is saved. */
  schedule(): void;
  /** Saves at once (and cancels a pending save). */
  flush(): Promise<void>;
  /**
   * The stored document could not be read: every save asks the core to keep
   * it aside first, until one has succeeded, so it is never written over.
   */
  keepAside(): void;
}

export interface SaverHooks {
  /** A save kept the unreadable document aside, under this path (null: there was none). */
  kept?(path: string | null): void;
  /** A save failed; the next change saves again. */
  failed?(error: unknown): void;
}

export function createSaver(
  current: () => SettingsDocument,
  save: (json: string, aside: boolean) => Promise<unknown>,
  hooks: SaverHooks = {},
): Saver {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let aside = false;
  // One save at a time, in order: a save never overtakes the one that keeps
  // the unreadable document aside.
  let chain: Promise<void> = Promise.resolve();
  const write = () => {
    timer = null;
    chain = chain.then(async () => {
      const keeping = aside;
      try {
        const answer = await save(JSON.stringify(current()), keeping);
        if (keeping) {
          aside = false;
          hooks.kept?.(typeof answer === 'string' ? answer : null);
        }
      } catch (e) {
        hooks.failed?.(e);
      }
    });
    return chain;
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
    keepAside() {
      aside = true;
    },
  };
}
