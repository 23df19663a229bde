// The store's test fixture: a store on a scripted core, started on a fake
// clock at T0. Importing it also puts the clock back after each test.
import { afterEach, vi } from 'vitest';
import { TestCore, type Handler } from './testCore';
import type { ClusterSpot } from '../backend/types';
import { createAppStore } from '../store/store';

export const last = <T>(a: T[]): T | undefined => a[a.length - 1];

export const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);

export const solar = { updated: 'x', flux: 150, a_index: 4, k_index: 1, sunspots: 90, bands: [] };
export const baseHandlers = (): Record<string, Handler> => ({
  load_settings: () => null,
  save_settings: () => null,
  contest_load: () => ({ sessions: [], kept: [] }),
  app_info: () => ({ name: 'ZOR ZE Riruru', version: '0.0.8', core: 'vx-core', threads: 8 }),
  qso_use_path: () => ({ path: '/data/qso_log.sqlite3', shared: false, count: 3 }),
  qso_list: () => ({ total: 5, rows: [] }),
  svc_solar: () => solar,
  cluster_poll: () => ({ spots: [], status: {} }),
  check_update: () => ({ current: '0.0.8', latest: null, available: false, url: '' }),
  net_check: () => 20,
  send_ping: () => null,
  qso_import_cut_short: () => null,
  frontend_ready: () => null,
  cluster_connect: () => null,
  cat_connect: () => ({ connected: true, online: true, freq_hz: 7_074_000, mode: 'USB', tx: false, name: 'rigctld', detail: '' }),
});

interface StartOpts {
  stored?: unknown;
  handlers?: Record<string, Handler>;
  checkSpotAlert?: (s: ClusterSpot) => void;
}

export async function start(opts: StartOpts = {}) {
  vi.useFakeTimers({ now: T0 });
  const core = new TestCore({
    ...baseHandlers(),
    ...(opts.stored !== undefined ? { load_settings: () => JSON.stringify(opts.stored) } : {}),
    ...opts.handlers,
  });
  const notices: [string, string][] = [];
  const store = createAppStore({
    backend: core.backend(),
    checkSpotAlert: opts.checkSpotAlert,
    notifyDesktop: (t, b) => void notices.push([t, b]),
    locale: () => 'en-GB',
  });
  await store.getState().init();
  await vi.advanceTimersByTimeAsync(0);
  return { core, store, notices, at: (name: string) => core.named(name).map((c) => c.at - T0) };
}

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});
