// What an area's store slice is: `(set, get, env) => ({ fields..., actions... })`.
// `set` and `get` reach the whole store, so one area may read another's
// fields and call its actions; `env` holds what the store was made with.
// With the page storage helpers, this file is what the areas' slices and
// their helpers take from the store; it imports no slice.
import type { Backend } from '../backend/api';
import type { ClusterSpot, QsoDto, RigStatus } from '../backend/types';
import type { AlertContext, AlertEventId } from '../alerts';
import type { SettingsDocument , Saver } from '../settings';
export { readStored, writeStored } from './storage';

/**
 * The whole store: the core's and every area's fields and actions. Each
 * slice adds its own type beside its creator,
 * `declare module '../store/slice' { interface StoreState extends LogSlice {} }`,
 * so that this file needs no slice; `store.ts` refuses a StoreState that
 * differs from the slices it combines.
 */
// eslint-disable-next-line @typescript-eslint/no-empty-object-type -- the slices fill it in
export interface StoreState {}

export type SetStore = (patch: Partial<StoreState> | ((s: StoreState) => Partial<StoreState>)) => void;
export type GetStore = () => StoreState;

export interface StoreDeps {
  backend: Backend;
  /** Called for each new cluster spot after the first batch (the spot alert check). */
  checkSpotAlert?: (spot: ClusterSpot) => void;
  /**
   * Loads the worked-before maps from the open log into the store: merged
   * into what the store holds, or, with `fresh`, in place of it.
   */
  loadWorked?: (backend: Backend, get: GetStore, set: (p: Partial<StoreState>) => void, fresh?: boolean) => Promise<void>;
  notifyDesktop?: (title: string, body: string) => void | Promise<void>;
  /** The web view's preferred language tag. */
  locale?: () => string;
  /**
   * Sends a logged contact to the online logbooks that are switched on. Not
   * awaited; it reports by its own toasts. Without it nothing is uploaded.
   */
  uploadLogged?: (services: SettingsDocument['services'], qso: QsoDto) => void;
  /** Takes the place of the alert dispatcher (tests); raising an alert never waits for it. */
  dispatchAlert?: (settings: SettingsDocument, id: AlertEventId, ctx: AlertContext) => Promise<void> | void;
}

/**
 * The areas' background work that the start-up sequence schedules. The area
 * that owns a piece fills it in when its slice is made, so the work can share
 * the slice's private state.
 */
export interface AreaWork {
  /** One run of the cluster poll; a run while the last one still waits does nothing. */
  pollCluster(): Promise<void>;
  /** Dials the first dropped start-up node again. */
  reconnectCluster(): void;
  /** Fetches the solar data; a failure keeps the last answer. */
  fetchSolar(): Promise<void>;
  /** Takes one "rig-status" event. */
  rigStatus(s: RigStatus): void;
  /** A settings save kept the unreadable stored document aside, under this path (null: there was none). */
  settingsKept(path: string | null): void;
  /** A settings save failed. */
  settingsFailed(error: unknown): void;
  /** Reads the stored contest sessions (and takes over those of page storage). */
  loadContests(): Promise<void>;
}

export interface StoreEnv {
  readonly backend: Backend;
  readonly deps: StoreDeps;
  /** Desktop notifications: `deps.notifyDesktop`, or the page's own. */
  readonly notify: (title: string, body: string) => void | Promise<void>;
  /** Saves the settings document a moment after the last change. */
  readonly saver: Saver;
  readonly work: Partial<AreaWork>;
}

export type SliceCreator<T> = (set: SetStore, get: GetStore, env: StoreEnv) => T;
