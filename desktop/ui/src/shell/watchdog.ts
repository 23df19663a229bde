// Keeps a window's page alive: a guarded reload (at most three automatic
// reloads in two minutes) and a watchdog that reloads a page gone blank.

export const RELOADS_KEY = 'zor-reloads';
export const RELOAD_WINDOW_MS = 120_000;
export const RELOAD_LIMIT = 3;
export const WATCH_MS = 5_000;
export const BLANK_CHECKS = 3;

export interface GuardDeps {
  storage: () => Pick<Storage, 'getItem' | 'setItem'> | null;
  reload: () => void;
  now: () => number;
}

/**
 * Reloads the page unless three automatic reloads happened in the last
 * 120 s; answers whether it reloads. The guard fails closed: when the
 * history cannot be read or written the page does not reload by itself,
 * since an unrecorded reload could loop for ever. A stored value that is
 * not a list of times starts a new list.
 */
export function reloadGuarded(d: GuardDeps): boolean {
  let store: Pick<Storage, 'getItem' | 'setItem'> | null;
  let text: string | null;
  try {
    store = d.storage();
    if (!store) return false;
    text = store.getItem(RELOADS_KEY);
  } catch {
    return false;
  }
  let times: number[] = [];
  if (text !== null) {
    try {
      const v = JSON.parse(text) as unknown;
      if (Array.isArray(v)) times = v.filter((t): t is number => typeof t === 'number' && Number.isFinite(t));
    } catch {
      /* not JSON: a new list */
    }
  }
  const now = d.now();
  const recent = times.filter((t) => now - t < RELOAD_WINDOW_MS && t <= now);
  if (recent.length >= RELOAD_LIMIT) return false;
  recent.push(now);
  try {
    store.setItem(RELOADS_KEY, JSON.stringify(recent));
  } catch {
    return false;
  }
  d.reload();
  return true;
}

export interface WatchdogDeps {
  root: () => Element | null;
  reloadGuarded: () => boolean;
  setInterval: (fn: () => void, ms: number) => unknown;
}

/** One blank-page watcher: every 5 s, three blank checks in a row reload. */
export function watchBlank(d: WatchdogDeps): void {
  let blank = 0;
  d.setInterval(() => {
    const root = d.root();
    if (root && root.firstElementChild === null) blank += 1;
    else blank = 0;
    if (blank >= BLANK_CHECKS) {
      blank = 0;
      d.reloadGuarded();
    }
  }, WATCH_MS);
}

function sessionStore(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

/** The page's own guarded reload. */
export const guardedReload = (): boolean =>
  reloadGuarded({ storage: sessionStore, reload: () => location.reload(), now: () => Date.now() });

let started = false;

/** Started once when the page loads, in every window. */
export function startWatchdog(): void {
  if (started) return;
  started = true;
  watchBlank({
    root: () => document.getElementById('root'),
    reloadGuarded: guardedReload,
    setInterval: (fn, ms) => window.setInterval(fn, ms),
  });

  // A window that comes back (shown again, or focused while shown) may
  // have kept a stale picture; a short compositing nudge makes it redraw.
  const nudge = () => {
    if (document.visibilityState !== 'visible') return;
    document.body.style.transform = 'translateZ(0)';
    requestAnimationFrame(() => requestAnimationFrame(() => (document.body.style.transform = '')));
  };
  document.addEventListener('visibilitychange', nudge);
  window.addEventListener('focus', nudge);

  window.addEventListener('unhandledrejection', (e) => {
    console.error('ZOR unhandled rejection', e.reason);
  });
}
