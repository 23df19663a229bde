// The page's one central store: every shared field with its initial value,
// the store's own actions, the start-up sequence and every timer of the page.
import { create } from 'zustand';
import { subscribeWithSelector } from 'zustand/middleware';
import { errorText, type Backend } from '../backend/api';
import type {
  AppInfo,
  CatConfig,
  ClusterSpot,
  LogWhere,
  PskReport,
  QsoDto,
  RigStatus,
  SolarData,
} from '../backend/types';
import { DEFAULT_RIG } from '../backend/types';
import { defaultSettings, type SettingsDocument } from '../settings/defaults';
import { readStoredSettings } from '../settings/migrate';
import { createSaver, type Saver } from '../settings/saver';
import { autoClusterHosts, isDropped, splitNode } from './cluster';
import { notifyDesktop as pageNotify } from './notify';
import { bandOfKhz, defaultReport, rigModeToOpMode, sidebandFor, STANDARD_REPORTS } from './radio';
import { readStored, writeStored } from './storage';
import { adifRecord, type ParsedQso, type SessionQso } from '../log/adif';
import { bandOf } from '../log/bands';
import { entityOf } from '../log/entities';
import { raiseLoggedAlert, type LoggedValues } from '../log/loggedAlert';
import { absorbWorked as mergeRecords, type WorkedRecord } from '../log/worked';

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

export interface ConfirmSync {
  at: number;
  busy: boolean;
  counts: Record<string, number>;
  errors: Record<string, string>;
}

export interface SvcResult {
  sig: string;
  ok: boolean;
  msg: string;
}

export interface PskState {
  at: number;
  reports: PskReport[];
  error: string | null;
}

export type ClusterListChange = { add: string } | { remove: string } | { auto: { host: string; on: boolean } };

export interface StoreState {
  ready: boolean;
  settings: SettingsDocument;
  info: AppInfo | null;
  view: string;
  workedGrids: Record<string, number>;
  worked: Record<string, number>;
  dxccBands: Record<string, string[]>;
  log: SessionQso[];
  logWhere: LogWhere | null;
  confirmed: Record<string, string[]>;
  confirmSync: ConfirmSync | null;
  confirmedStates: Record<string, string[]>;
  clusterSpots: ClusterSpot[];
  clusterStatus: Record<string, string>;
  sessionStartMs: number;
  qrzPushed: number;
  svcStatus: Record<string, SvcResult & { at: number }>;
  clusterSeq: number;
  psk: PskState | null;
  solar: SolarData | null;
  toasts: Toast[];
  settingsOpen: boolean;
  closeConfirm: boolean;
  updateLatest: string | null;
  updateAsk: boolean;
  statsTick: number;
  settingsSection: string;
  contests: unknown[];
  activeContestId: string | null;
  contestOpen: boolean;
  rigSince: number | null;
  net: NetState;
  rig: RigStatus;
  rigBusy: boolean;
  op: { khz: number; mode: string };
  sb: 'USB' | 'LSB';
  entry: Entry;
  now: () => number;

  init(): Promise<void>;
  update(change: (doc: SettingsDocument) => SettingsDocument): void;
  setView(view: string): void;
  toast(kind: ToastKind, text: string): void;
  dismissToast(id: number): void;
  openSettings(section?: string): void;
  closeSettings(): void;

  setSvcStatus(id: string, result?: SvcResult | null): void;
  syncConfirmations(quiet?: boolean): Promise<void>;
  refreshWorked(): Promise<void>;
  absorbWorked(records: readonly (WorkedRecord | ParsedQso)[]): void;

  setEntry(patch: Partial<Entry>): void;
  clearEntry(force?: boolean): void;
  selectCall(call: string): void;
  logEntry(): Promise<boolean>;
  logQso(contact: LogContact): Promise<boolean>;
  resetLog(): Promise<void>;

  tuneTo(khz: number, mode?: string): void;
  setVoice(chip: string): void;
  setOpMode(mode: string): void;
  connectRig(quiet?: boolean): Promise<void>;
  disconnectRig(): Promise<void>;

  fetchPsk(windowMin?: number): Promise<void>;
  clusterConnect(node: string): Promise<void>;
  clusterDisconnect(node: string): Promise<void>;
  clusterList(change: ClusterListChange): void;
}

/** One contact to log: from the entry bar, or the log view's manual entry. */
export interface LogContact extends Omit<SessionQso, 'freqKhz' | 'band' | 'myCall' | 'myGrid'> {
  freqKhz?: number;
  band?: string;
}

/** Contacts kept in the session log. */
export const SESSION_LOG_LIMIT = 2000;
/** Two contacts with the same call, band and mode closer than this are one. */
export const DOUBLE_LOG_MS = 120_000;

export interface StoreDeps {
  backend: Backend;
  /** Called for each new cluster spot after the first batch (the spot alert check). */
  checkSpotAlert?: (spot: ClusterSpot) => void;
  /** Loads the worked-before maps from the open log into the store. */
  loadWorked?: (backend: Backend, get: () => StoreState, set: (p: Partial<StoreState>) => void) => Promise<void>;
  notifyDesktop?: (title: string, body: string) => void | Promise<void>;
  /** The web view's preferred language tag. */
  locale?: () => string;
  /**
   * Sends a logged contact to the online logbooks that are switched on. Not
   * awaited; it reports by its own toasts. Without it nothing is uploaded.
   */
  uploadLogged?: (services: SettingsDocument['services'], qso: QsoDto) => void;
  /** Raises the "qso_logged" alert; not awaited, never fails. */
  dispatchLoggedAlert?: (settings: SettingsDocument, values: LoggedValues) => Promise<void> | void;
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

const US_STATES = new Set(
  ('AL AK AZ AR CA CO CT DE FL GA HI ID IL IN IA KS KY LA ME MD MA MI MN MS MO MT NE NV NH NJ NM NY NC ND OH OK OR PA ' +
    'RI SC SD TN TX UT VT VA WA WV WI WY').split(' '),
);

const RIG_FIELDS: (keyof RigStatus)[] = ['connected', 'online', 'freq_hz', 'mode', 'tx', 'name', 'detail'];

export function sameRig(a: RigStatus, b: RigStatus): boolean {
  return RIG_FIELDS.every((k) => a[k] === b[k]);
}

/** Sets data-theme and data-lowpower on the page's root element. */
export function applyRootAttributes(doc: SettingsDocument): void {
  if (typeof document === 'undefined') return;
  const root = document.documentElement;
  root.setAttribute('data-theme', String(doc.display.theme));
  root.setAttribute('data-lowpower', doc.display.low_power === true ? '1' : '0');
}

export function catConfigOf(r: SettingsDocument['radio']): CatConfig {
  return {
    kind: r.connection,
    rigctld_host: r.rigctld_host,
    rigctld_port: r.rigctld_port,
    omnirig_rig: r.omnirig_rig,
    poll_s: r.poll_s,
    flex_host: r.flex_host,
    flex_slice: r.flex_slice,
    flex_dax: r.flex_dax,
    flrig_host: r.flrig_host,
    flrig_port: r.flrig_port,
    serial_port: r.serial_port,
    baud: r.baud,
    civ_address: r.civ_address,
    serial_ptt: r.serial_ptt,
  };
}

/** The call field: capitals, only A to Z, 0 to 9 and "/". */
export function cleanCall(text: string): string {
  return String(text ?? '')
    .toUpperCase()
    .replace(/[^A-Z0-9/]/g, '');
}

function newInstallId(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID().toLowerCase();
  let rnd = '';
  for (let i = 0; i < 16; i++) rnd += Math.floor(Math.random() * 16).toString(16);
  return `${Date.now().toString(16)}-${rnd}`.toLowerCase();
}


export function createAppStore(deps: StoreDeps) {
  const { backend } = deps;
  const notify = deps.notifyDesktop ?? pageNotify;
  const locale = deps.locale ?? (() => (typeof navigator !== 'undefined' && navigator.language) || '');
  let saver: Saver | null = null;
  let toastCounter = 0;
  let lastUserTuneMs = 0;
  let started = false;

  // Why the stored settings could not be read, until the operator was told.
  let unreadableWhy: string | null = null;

  const store = create<StoreState>()(subscribeWithSelector((set, get) => {
    const toast = (kind: ToastKind, text: string) => get().toast(kind, text);

    const tellUnreadable = (path: string | null) => {
      if (unreadableWhy === null) return;
      const head = `Your settings could not be read (${unreadableWhy}), so the program started with the default settings.`;
      unreadableWhy = null;
      toast('warn', path === null ? head : `${head} The old file was kept as ${path}.`);
    };
    const ensureSaver = (): Saver => {
      if (!saver)
        saver = createSaver(
          () => get().settings,
          (json, aside) => backend.saveSettings(json, aside),
          {
            kept: tellUnreadable,
            failed: (e) => {
              tellUnreadable(null);
              toast('error', `Could not save the settings: ${errorText(e)}`);
            },
          },
        );
      return saver;
    };

    // The radio's dial moved: the operating state follows it unless the
    // operator tuned within the last 2.5 s.
    const followRig = (s: RigStatus) => {
      const now = get().now();
      if (!(s.freq_hz > 0) || now - lastUserTuneMs < 2500) return;
      const khz = Math.round(s.freq_hz / 10) / 100;
      const { op, sb } = get();
      const mode = rigModeToOpMode(s.mode, op.mode);
      const text = s.mode.trim().toUpperCase();
      const nextSb = text.startsWith('USB') ? 'USB' : text.startsWith('LSB') ? 'LSB' : sb;
      if (nextSb !== sb) set({ sb: nextSb });
      if (Math.abs(khz - op.khz) >= 0.005 || mode !== op.mode) {
        set({ op: { khz, mode } });
        if (mode !== op.mode) get().setOpMode(mode);
      }
    };

    const clusterPoll = (() => {
      let running = false;
      return async () => {
        if (running) return;
        running = true;
        try {
          const before = get().clusterSeq;
          const ans = await backend.clusterPoll(before);
          const fresh = ans.spots.filter((s) => s.seq > before);
          const seq = fresh.reduce((m, s) => Math.max(m, s.seq), before);
          const status = ans.status ?? {};
          if (fresh.length > 0 || JSON.stringify(status) !== JSON.stringify(get().clusterStatus)) {
            const newestFirst = [...fresh].reverse();
            set({
              clusterSpots: [...newestFirst, ...get().clusterSpots].slice(0, 400),
              clusterStatus: status,
              clusterSeq: seq,
            });
            // The first batch after start-up is history, not news.
            if (before > 0 && deps.checkSpotAlert) for (const s of newestFirst) deps.checkSpotAlert(s);
          }
        } catch {
          /* the next run tries again */
        } finally {
          running = false;
        }
      };
    })();

    const reconnectDropped = () => {
      const s = get().settings;
      if (s.station.call.trim() === '') return;
      const node = autoClusterHosts(s.services).find((n) => isDropped(get().clusterStatus[n]));
      if (node) void get().clusterConnect(node);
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

    const solar = async () => {
      try {
        set({ solar: await backend.svcSolar() });
      } catch {
        /* keep the last answer */
      }
    };

    const onRigStatus = (s: RigStatus) => {
      if (!sameRig(s, get().rig)) set({ rig: s });
      if (s.connected && s.online && get().settings.radio.follow_rig) followRig(s);
    };

    return {
      ready: false,
      settings: defaultSettings(),
      info: null,
      view: 'operate',
      workedGrids: {},
      worked: {},
      dxccBands: {},
      log: [],
      logWhere: null,
      confirmed: readStored<Record<string, string[]>>('divev.confirmed', {}),
      confirmSync: null,
      confirmedStates: readStored<Record<string, string[]>>('divev.confirmedStates', {}),
      clusterSpots: [],
      clusterStatus: {},
      sessionStartMs: Date.now(),
      qrzPushed: 0,
      svcStatus: {},
      clusterSeq: 0,
      psk: null,
      solar: null,
      toasts: [],
      settingsOpen: false,
      closeConfirm: false,
      updateLatest: null,
      updateAsk: false,
      statsTick: 0,
      settingsSection: 'station',
      contests: readStored<unknown[]>('divev.contests', []),
      activeContestId: readStored<string | null>('divev.contestActive', null),
      contestOpen: false,
      rigSince: null,
      net: { up: null, since: null, lastDrop: null, ms: null },
      rig: { ...DEFAULT_RIG },
      rigBusy: false,
      op: { khz: 14200, mode: 'SSB' },
      sb: 'USB',
      entry: { ...EMPTY_ENTRY },
      now: () => Date.now(),

      async init() {
        if (started) return;
        started = true;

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
          const s = ensureSaver();
          s.keepAside();
          void s.flush();
        }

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

        // 6–10: worked-before data, cluster poll, solar data, cluster nodes.
        setInterval(() => void get().refreshWorked(), PERIOD.worked);
        setInterval(() => void clusterPoll(), PERIOD.clusterPoll);
        void solar();
        setInterval(() => void solar(), PERIOD.solar);
        if (atStart.station.call.trim() !== '')
          autoClusterHosts(atStart.services).forEach((node, i) =>
            setTimeout(() => void get().clusterConnect(node), PERIOD.clusterFirstConnect + i * PERIOD.clusterConnectStep),
          );
        setInterval(reconnectDropped, PERIOD.clusterReconnect);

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
        try {
          if (hooks) await hooks.events.onRigStatus(onRigStatus);
        } catch {
          /* as above */
        }
        if (atStart.radio.connection !== 'none' && atStart.radio.auto_connect === true) void get().connectRig(true);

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
        ensureSaver().schedule();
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

      setSvcStatus(id, result) {
        const next = { ...get().svcStatus };
        if (result) next[id] = { ...result, at: get().now() };
        else delete next[id];
        set({ svcStatus: next });
      },

      async syncConfirmations(quiet = false) {
        const sv = get().settings.services;
        const sources: [string, string, string][] = [];
        if (sv.qrz_key.trim() !== '') sources.push(['qrz', sv.qrz_key.trim(), '']);
        if (sv.lotw_user.trim() !== '' && sv.lotw_pass !== '') sources.push(['lotw', sv.lotw_user.trim(), sv.lotw_pass]);
        if (sv.eqsl_user.trim() !== '' && sv.eqsl_pass !== '') sources.push(['eqsl', sv.eqsl_user.trim(), sv.eqsl_pass]);
        if (sources.length === 0) {
          if (!quiet) toast('info', 'No confirmation service is set up. Add QRZ, LoTW or eQSL in Settings, Online services.');
          return;
        }
        if (get().confirmSync?.busy) return;
        set({ confirmSync: { at: get().now(), busy: true, counts: {}, errors: {} } });
        const confirmed = structuredClone(get().confirmed);
        const states = structuredClone(get().confirmedStates);
        const counts: Record<string, number> = {};
        const errors: Record<string, string> = {};
        for (const [id, a, b] of sources) {
          try {
            const rows = await backend.svcConfirmed(id, a, b);
            counts[id] = rows.length;
            for (const r of rows) {
              const band = r.band ? r.band.toLowerCase() : '?';
              const list = (confirmed[r.call] ??= []);
              if (!list.includes(band)) list.push(band);
              const st = (r.state ?? '').trim().toUpperCase();
              if (US_STATES.has(st)) {
                const calls = (states[st] ??= []);
                if (!calls.includes(r.call)) calls.push(r.call);
              }
            }
          } catch (e) {
            errors[id] = errorText(e);
          }
        }
        writeStored('divev.confirmed', confirmed);
        writeStored('divev.confirmedStates', states);
        set({ confirmed, confirmedStates: states, confirmSync: { at: get().now(), busy: false, counts, errors } });
        const failed = Object.entries(errors);
        if (failed.length > 0) toast('error', `Confirmations: ${failed.map(([id, t]) => `${id.toUpperCase()}: ${t}`).join('; ')}`);
        else if (!quiet)
          toast('ok', `Confirmations updated (${Object.entries(counts).map(([id, n]) => `${id.toUpperCase()} ${n}`).join(', ')})`);
      },

      async refreshWorked() {
        try {
          if (deps.loadWorked) await deps.loadWorked(backend, get, set);
          const page = await backend.qsoList({ search: '', limit: 1, offset: 0 });
          const where = get().logWhere;
          if (where && where.count !== page.total) set({ logWhere: { ...where, count: page.total } });
        } catch {
          /* the maps stay as they are; the next minute tries again */
        }
      },

      absorbWorked(records) {
        const { worked, dxccBands, workedGrids } = get();
        const next = mergeRecords({ worked, dxccBands, workedGrids }, records);
        if (next.worked !== worked || next.dxccBands !== dxccBands || next.workedGrids !== workedGrids)
          set({
            worked: next.worked as Record<string, number>,
            dxccBands: next.dxccBands as Record<string, string[]>,
            workedGrids: next.workedGrids as Record<string, number>,
          });
      },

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
        const { entry, settings, op } = get();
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

      async logQso(c) {
        const { op, settings } = get();
        const khz = c.freqKhz ?? op.khz;
        const band = c.band ?? bandOf(khz / 1000);
        const mode = c.mode ?? op.mode;
        const twice = get().log.some(
          (q) => q.call === c.call && q.band === band && q.mode === mode && Math.abs(q.timeMs - c.timeMs) < DOUBLE_LOG_MS,
        );
        if (twice) {
          toast('info', `${c.call} was already logged a moment ago, so it was not logged twice.`);
          return false;
        }
        const session: SessionQso = {
          call: c.call,
          grid: c.grid,
          rstSent: c.rstSent,
          rstRcvd: c.rstRcvd,
          timeMs: c.timeMs,
          ...(c.comment !== undefined ? { comment: c.comment } : {}),
          ...(c.name !== undefined ? { name: c.name } : {}),
          ...(c.qth !== undefined ? { qth: c.qth } : {}),
          mode,
          freqKhz: khz,
          band,
          myCall: settings.station.call.trim().toUpperCase(),
          myGrid: settings.station.grid.trim().toUpperCase(),
        };
        const dto: QsoDto = {
          id: 0,
          call: c.call,
          grid: c.grid,
          band,
          mode,
          freq_hz: Math.round(khz * 1000),
          time_ms: c.timeMs,
          rst_sent: c.rstSent,
          rst_rcvd: c.rstRcvd,
          comment: c.comment ?? '',
          my_call: session.myCall,
          my_grid: session.myGrid,
          name: c.name ?? '',
          qth: c.qth ?? '',
        };
        let id: number | null;
        try {
          id = await backend.qsoAdd(dto);
        } catch (e) {
          toast('error', `Could not write to the contact log: ${errorText(e)}`);
          return false;
        }
        if (id === null || id === undefined) {
          toast('info', `${c.call} on ${band} at that time is already in the log.`);
          return false;
        }
        const log = get().log;
        set({ log: log.length >= SESSION_LOG_LIMIT ? [...log.slice(log.length - SESSION_LOG_LIMIT + 1), session] : [...log, session] });
        const where = get().logWhere;
        if (where) set({ logWhere: { ...where, count: where.count + 1 } });
        get().absorbWorked([{ call: c.call, band, grid: c.grid, timeMs: c.timeMs }]);

        let backup = 'the contact log';
        try {
          backup = await backend.logQso(adifRecord(session), get().settings.reporting.adif_dir);
        } catch (e) {
          toast('warn', `Logged, but the backup ADIF file could not be written: ${errorText(e)}`);
        }
        if (!backend.demo && deps.uploadLogged) {
          try {
            deps.uploadLogged(get().settings.services, dto);
          } catch {
            /* uploads report by their own toasts */
          }
        }
        toast('ok', `Logged ${c.call} (${backup})`);
        const country = entityOf(c.call);
        const values: LoggedValues = country ? { call: c.call, country, band } : { call: c.call, band };
        const alert = deps.dispatchLoggedAlert ?? ((s, v) => raiseLoggedAlert({ backend, notify }, s, v));
        void Promise.resolve()
          .then(() => alert(get().settings, values))
          .catch(() => {});
        return true;
      },

      async resetLog() {
        try {
          await backend.qsoClear();
        } catch (e) {
          toast('error', `Could not clear the log: ${errorText(e)}`);
          return;
        }
        const where = get().logWhere;
        set({ log: [], worked: {}, dxccBands: {}, workedGrids: {}, ...(where ? { logWhere: { ...where, count: 0 } } : {}) });
        toast('ok', 'Log reset. Your backup .adi file was not touched.');
      },

      tuneTo(khz, mode) {
        const connected = get().rig.connected;
        lastUserTuneMs = get().now();
        const { op, sb } = get();
        const newMode = mode ?? op.mode;
        const bandChanged = bandOfKhz(khz) !== bandOfKhz(op.khz);
        const pickSb = newMode === 'SSB' && (bandChanged || mode !== undefined);
        const nextSb = pickSb ? sidebandFor(khz) : sb;
        set({ op: { khz, mode: newMode }, sb: nextSb });
        get().update((d) => ({ ...d, op: { ...d.op, khz, mode: newMode } }));
        if (!connected) return;
        const sendMode = newMode === 'SSB' && pickSb ? nextSb : mode !== undefined && ['CW', 'AM', 'FM'].includes(mode) ? mode : null;
        void backend
          .catSetFreq(Math.round(khz * 1000))
          .then(() => (sendMode ? backend.catSetMode(sendMode) : null))
          .catch((e) => toast('error', `Could not set the rig: ${errorText(e)}`));
      },

      setVoice(chip) {
        lastUserTuneMs = get().now();
        const mode = chip === 'LSB' || chip === 'USB' ? 'SSB' : chip;
        if (chip === 'LSB' || chip === 'USB') set({ sb: chip });
        get().setOpMode(mode);
        if (get().rig.connected)
          backend.catSetMode(chip).catch((e) => toast('error', `Could not set the rig mode: ${errorText(e)}`));
      },

      setOpMode(mode) {
        set({ op: { ...get().op, mode } });
        get().update((d) => ({ ...d, op: { ...d.op, mode } }));
        const { entry, settings } = get();
        if (settings.logger.auto_rst && entry.call !== '') {
          const fix = (r: string) => (STANDARD_REPORTS.includes(r) ? defaultReport(mode) : r);
          const next = { ...entry, rstSent: fix(entry.rstSent), rstRcvd: fix(entry.rstRcvd) };
          if (next.rstSent !== entry.rstSent || next.rstRcvd !== entry.rstRcvd) set({ entry: next });
        }
      },

      async connectRig(quiet = false) {
        const radio = get().settings.radio;
        if (radio.connection === 'none') {
          if (!quiet)
            toast('info', 'Choose how your radio is connected (OmniRig, FlexRadio, FLRig, rigctld or a serial radio type) first.');
          return;
        }
        set({ rigBusy: true });
        try {
          const s = await backend.catConnect(catConfigOf(radio));
          set({ rig: s });
          if (s.online && s.freq_hz > 0 && get().settings.radio.follow_rig) followRig(s);
          if (s.online) toast('ok', `Rig connected: ${s.name}`);
          else toast('warn', `Connected to ${s.name}, but the rig is not answering yet (${s.detail || 'offline'}).`);
        } catch (e) {
          set({ rig: { ...DEFAULT_RIG, detail: errorText(e) } });
          if (!quiet) toast('error', errorText(e));
        } finally {
          set({ rigBusy: false });
        }
      },

      async disconnectRig() {
        try {
          await backend.catDisconnect();
        } catch {
          /* the page forgets the radio either way */
        }
        set({ rig: { ...DEFAULT_RIG } });
      },

      async fetchPsk(windowMin = 60) {
        const s = get().settings;
        if (!s.services.psk_on) return;
        const psk = get().psk;
        if (psk && psk.error === null && get().now() - psk.at < 240_000) return;
        try {
          const reports = await backend.svcPsk(s.station.call.trim(), Math.max(3600, windowMin * 60));
          set({ psk: { at: get().now(), reports, error: null } });
        } catch (e) {
          set({ psk: { at: get().now(), reports: get().psk?.reports ?? [], error: errorText(e) } });
        }
      },

      async clusterConnect(node) {
        const { host, port } = splitNode(node);
        try {
          await backend.clusterConnect(host, port, get().settings.station.call);
          set({ clusterStatus: { ...get().clusterStatus, [node]: 'connecting' } });
        } catch (e) {
          toast('error', errorText(e));
        }
      },

      async clusterDisconnect(node) {
        const { host, port } = splitNode(node);
        try {
          await backend.clusterDisconnect(host, port);
        } catch {
          /* the node is dropped from the list either way */
        }
        const status = { ...get().clusterStatus };
        delete status[node];
        set({ clusterStatus: status });
      },

      clusterList(change) {
        get().update((d) => {
          let hosts = [...d.services.cluster_hosts];
          let auto = [...d.services.cluster_auto_hosts];
          if ('add' in change) {
            if (!hosts.includes(change.add)) hosts.push(change.add);
          } else if ('remove' in change) {
            hosts = hosts.filter((h) => h !== change.remove);
            auto = auto.filter((h) => h !== change.remove);
          } else {
            auto = auto.filter((h) => h !== change.auto.host);
            if (change.auto.on) auto.push(change.auto.host);
          }
          return { ...d, services: { ...d.services, cluster_hosts: hosts, cluster_auto_hosts: auto, cluster_auto: auto.length > 0 } };
        });
      },
    };
  }));

  // The radio clock: when the radio link came up.
  store.subscribe(
    (s) => s.rig.connected,
    (connected) => store.setState({ rigSince: connected ? store.getState().now() : null }),
  );

  return Object.assign(store, {
    /** Saves the settings at once (the close dialog does this before quitting). */
    flushSettings: (): Promise<void> => {
      if (!store.getState().ready) return Promise.resolve();
      return saver ? saver.flush() : backend.saveSettings(JSON.stringify(store.getState().settings)).then(() => {}, () => {});
    },
  });
}

export type AppStore = ReturnType<typeof createAppStore>;
