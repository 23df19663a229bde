// The store's core: what every area shares (settings, application info, the
// current view, toasts, the shell's dialogs, the internet state), the start-up
// sequence and the timers of the page's background work.
import { errorText, type Backend } from '../backend/api';
import type { AppInfo } from '../backend/types';
import { autoClusterHosts } from '../cluster';
import { defaultSettings, type SettingsDocument, readStoredSettings } from '../settings';
import type { SliceCreator } from './slice';

export type ToastKind = 'info' | 'ok' | 'warn' | 'error';
export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}

export interface NetState {
  up: boolean | null;
  since: number | null;
  lastDrop: number | null;
  ms: number | null;
}

export interface CoreSlice {
  ready: boolean;
  settings: SettingsDocument;
  info: AppInfo | null;
  view: string;
  toasts: Toast[];
  settingsOpen: boolean;
  settingsSection: string;
  closeConfirm: boolean;
  updateLatest: string | null;
  updateAsk: boolean;
  net: NetState;
  now: () => number;

  init(): Promise<void>;
  update(change: (doc: SettingsDocument) => SettingsDocument): void;
  setView(view: string): void;
  toast(kind: ToastKind, text: string): void;
  dismissToast(id: number): void;
  openSettings(section?: string): void;
  closeSettings(): void;
}

declare module './slice' {
  interface StoreState extends CoreSlice {}
}

export const TOAST_LIMIT = 4;
export const TOAST_MS = 5000;

// Periods of the page's timers, in ms.
export const PERIOD = {
  worked: 60_000,
  clusterPoll: 3_000,
  solar: 1_800_000,
  clusterFirstConnect: 3_000,
  clusterConnectStep: 1_200,
  clusterReconnect: 120_000,
  confirmDelay: 4_000,
  update: 21_600_000,
  net: 20_000,
  ping: 600_000,
} as const;

// Fills an empty station in the browser demo so that it can log at once.
const DEMO_STATION = { call: 'ZR1DEMO', grid: 'JN58', name: 'Demo Operator', qth: 'Demo Town' };

/** Sets data-theme and data-lowpower on the page's root element. */
export function applyRootAttributes(doc: SettingsDocument): void {
  if (typeof document === 'undefined') return;
  const root = document.documentElement;
  root.setAttribute('data-theme', String(doc.display.theme));
  root.setAttribute('data-lowpower', doc.display.low_power === true ? '1' : '0');
}

function newInstallId(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID().toLowerCase();
  let rnd = '';
  for (let i = 0; i < 16; i++) rnd += Math.floor(Math.random() * 16).toString(16);
  return `${Date.now().toString(16)}-${rnd}`.toLowerCase();
}

export const createCoreSlice: SliceCreator<CoreSlice> = (set, get, { backend, deps, notify, saver, work }) => {
  const locale = deps.locale ?? (() => (typeof navigator !== 'undefined' && navigator.language) || '');
  let toastCounter = 0;
  let started = false;
  // Why the stored settings could not be read, until the operator was told.
  let unreadableWhy: string | null = null;

  const tellUnreadable = (path: string | null) => {
    if (unreadableWhy === null) return;
    const head = `Your settings could not be read (${unreadableWhy}), so the program started with the default settings.`;
    unreadableWhy = null;
    get().toast('warn', path === null ? head : `${head} The old file was kept as ${path}.`);
  };
  work.settingsKept = tellUnreadable;
  work.settingsFailed = (e) => {
    tellUnreadable(null);
    get().toast('error', `Could not save the settings: ${errorText(e)}`);
  };

  const updateCheck = (() => {
    let first = true;
    return async () => {
      try {
        const u = await backend.checkUpdate();
        const isFirst = first;
        first = false;
        set(isFirst ? { updateLatest: u.available ? u.latest : null, updateAsk: u.available } : { updateLatest: u.available ? u.latest : null });
        if (u.available && get().settings.alerts.desktop_notify)
          void Promise.resolve(notify('Update available', `ZOR ZE Riruru ${u.latest} is ready to download.`)).catch(() => {});
      } catch {
        /* try again at the next run */
      }
    };
  })();

  const netCheck = async () => {
    try {
      const ms = await backend.netCheck();
      const prev = get().net;
      set({ net: { up: true, since: prev.up === true ? prev.since : get().now(), lastDrop: prev.lastDrop, ms } });
    } catch {
      const prev = get().net;
      set({ net: { up: false, since: null, lastDrop: prev.up === false ? prev.lastDrop : get().now(), ms: null } });
    }
  };

  const usagePing = (state: 'start' | 'alive') => {
    const s = get().settings;
    if (!s.advanced.usage_stats) return;
    let id = s.advanced.install_id;
    if (id === '') {
      id = newInstallId();
      const made = id;
      get().update((d) => ({ ...d, advanced: { ...d.advanced, install_id: made } }));
    }
    backend.sendPing(id, locale(), state).catch(() => {});
  };

  return {
    ready: false,
    settings: defaultSettings(),
    info: null,
    view: 'operate',
    toasts: [],
    settingsOpen: false,
    settingsSection: 'station',
    closeConfirm: false,
    updateLatest: null,
    updateAsk: false,
    net: { up: null, since: null, lastDrop: null, ms: null },
    now: () => Date.now(),

    async init() {
      if (started) return;
      started = true;
      const toast = get().toast;

      // 1–3: settings, root attributes, ready.
      let text: string | null = null;
      let loadFailed: string | null = null;
      try {
        text = await backend.loadSettings();
      } catch (e) {
        loadFailed = errorText(e);
      }
      const { doc: settings, unreadable } = readStoredSettings(text);
      applyRootAttributes(settings);
      set({ settings, ready: true, op: { khz: settings.op.khz, mode: settings.op.mode } });
      const atStart = settings;
      // A stored document that could not be read is kept aside before
      // anything is written, and the operator told where it went.
      unreadableWhy = loadFailed ?? unreadable;
      if (unreadableWhy !== null) {
        saver.keepAside();
        void saver.flush();
      }
      // The contest sessions, before any contest action (those wait for it).
      void work.loadContests?.();
      // Nothing can be logged without the own call: a new operator starts on the Station page.
      if (!backend.demo && atStart.station.call.trim() === '') get().openSettings('station');

      // 4–5: application info and the contact log.
      backend.info().then(
        (info) => set({ info }),
        () => {},
      );
      backend
        .qsoUsePath(atStart.logger.log_path.trim())
        .then(
          (logWhere) => set({ logWhere }),
          (e) => toast('error', `Could not open the contact log: ${errorText(e)}`),
        )
        .finally(() => void get().refreshWorked());
      // An import that the end of the last run cut short: what it had stored stays.
      backend.qsoImportCutShort().then(
        (n) => {
          if (typeof n === 'number') toast('warn', `The last import was interrupted: ${n} contacts from it were stored.`);
        },
        () => {},
      );

      // 6–10: worked-before data, cluster poll, solar data, cluster nodes.
      setInterval(() => void get().refreshWorked(), PERIOD.worked);
      setInterval(() => void work.pollCluster?.(), PERIOD.clusterPoll);
      void work.fetchSolar?.();
      setInterval(() => void work.fetchSolar?.(), PERIOD.solar);
      if (atStart.station.call.trim() !== '')
        autoClusterHosts(atStart.services).forEach((node, i) =>
          setTimeout(() => void get().clusterConnect(node), PERIOD.clusterFirstConnect + i * PERIOD.clusterConnectStep),
        );
      setInterval(() => work.reconnectCluster?.(), PERIOD.clusterReconnect);

      // 11: confirmations, quietly, on the desktop only.
      if (atStart.services.confirm_auto === true && !backend.demo)
        setTimeout(() => void get().syncConfirmations(true), PERIOD.confirmDelay);

      // 12–13: events; the close request first (it makes the core hold back closes).
      let hooks: Awaited<ReturnType<Backend['subscribe']>> | null = null;
      try {
        hooks = await backend.subscribe();
        await hooks.events.onCloseRequested(() => set({ closeConfirm: true }));
      } catch {
        /* without events the page still works; closes are not held back */
      }

      // 14–16: update check, internet check, usage ping.
      void updateCheck();
      setInterval(() => void updateCheck(), PERIOD.update);
      void netCheck();
      setInterval(() => void netCheck(), PERIOD.net);
      usagePing('start');
      setInterval(() => usagePing('alive'), PERIOD.ping);

      // 17–18: the radio.
      let heard = false;
      try {
        if (hooks)
          await hooks.events.onRigStatus((s) => {
            heard = true;
            work.rigStatus?.(s);
          });
      } catch {
        /* as above */
      }
      if (atStart.radio.connection !== 'none' && atStart.radio.auto_connect === true) void get().connectRig(true);
      // Its events tell only changes: a page (re)loaded while the radio stays
      // connected reads where it stands, unless an event came first.
      else if (hooks && atStart.radio.connection !== 'none')
        backend.catStatus().then(
          (s) => heard || work.rigStatus?.(s),
          () => {},
        );

      // 19: the browser demo starts with a station and a (simulated) radio.
      if (backend.demo) {
        if (atStart.station.call === '') get().update((d) => ({ ...d, station: { ...d.station, ...DEMO_STATION } }));
        if (atStart.radio.connection === 'none') {
          get().update((d) => ({ ...d, radio: { ...d.radio, connection: 'omnirig' } }));
          void get().connectRig(true);
        }
      }
    },

    update(change) {
      const next = change(structuredClone(get().settings));
      set({ settings: next });
      applyRootAttributes(next);
      // Until the stored settings are loaded the store holds the defaults;
      // saving those would overwrite the operator's settings.
      if (!get().ready) return;
      saver.schedule();
    },

    setView: (view) => set({ view }),

    toast(kind, text) {
      const t: Toast = { id: ++toastCounter, kind, text };
      set({ toasts: [...get().toasts, t].slice(-TOAST_LIMIT) });
      setTimeout(() => get().dismissToast(t.id), TOAST_MS);
    },

    dismissToast(id) {
      const toasts = get().toasts;
      if (toasts.some((t) => t.id === id)) set({ toasts: toasts.filter((t) => t.id !== id) });
    },

    openSettings: (section) => set(section === undefined ? { settingsOpen: true } : { settingsOpen: true, settingsSection: section }),
    closeSettings: () => set({ settingsOpen: false }),
  };
};
