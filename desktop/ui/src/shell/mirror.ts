// The state mirror between the main window and its pop-outs. The main window
// sends its shared fields over the channel "vx-mirror"; a pop-out applies
// them and sends seven actions back to be run in the main window.
import { backend, windows } from '../backend';
import { applyRootAttributes, type StoreState } from '../store/store';
import type { SettingsDocument } from '../settings';
import { entriesSince, plainOf, withEntries } from '../log';

export const mirrorKeys = [
  'settings',
  'info',
  'workedGrids',
  'clusterSpots',
  'clusterStatus',
  'sessionStartMs',
  'psk',
  'solar',
  'confirmed',
  'worked',
  'dxccBands',
  'log',
  'logRev',
  'rig',
  'op',
  'entry',
  'logWhere',
] as const;

export const mirrorActions = [
  'selectCall',
  'workSpot',
  'tuneTo',
  'clusterConnect',
  'clusterDisconnect',
  'clusterList',
  // A change of the store made in a pop-out must reach the lists and maps the main window keeps.
  'contactsChanged',
] as const;

export const PATCH_MS = 150;
export const HELLO_MS = 800;

// The worked-before maps grow by a few keys per logged contact: a change goes
// as the entries added (`add`), not as the whole map of many thousand calls.
const growingKeys: readonly string[] = ['worked', 'dxccBands', 'workedGrids'];

/** A value as it is sent: a worked-before map as the plain object behind it. */
const sendable = (k: string, v: unknown) => (growingKeys.includes(k) && v && typeof v === 'object' ? plainOf(v as Record<string, unknown>) : v);

export type MirrorMessage =
  | { t: 'hello'; from: string }
  | { t: 'state'; from: string; patch: Record<string, unknown>; add?: Record<string, Record<string, unknown>> }
  | { t: 'act'; from: string; name: string; args: unknown[] };

type Outgoing = MirrorMessage extends infer M ? (M extends { from: string } ? Omit<M, 'from'> : never) : never;

export interface Channel {
  send(msg: Outgoing): void;
  /** Calls the handler with every message from another window. */
  listen(handler: (msg: MirrorMessage) => void): void;
}

/** The store as the mirror needs it (zustand's get, set and subscribe). */
export interface MirrorStore {
  getState(): StoreState;
  setState(patch: Partial<StoreState>): void;
  subscribe(fn: (s: StoreState) => void): () => void;
}

export interface Timers {
  set: (fn: () => void, ms: number) => unknown;
  clear: (h: unknown) => void;
}

const realTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

/** A random base-36 name of this window on the channel. */
export function newMirrorId(): string {
  let id = '';
  while (id.length < 10) id += Math.random().toString(36).slice(2);
  return id.slice(0, 10);
}

/** The channel of this page: the program's window event, or a broadcast channel in the browser demo. */
export function openChannel(id: string): Channel {
  const accept = (handler: (m: MirrorMessage) => void) => (raw: unknown) => {
    const m = raw as MirrorMessage | null;
    if (m && typeof m === 'object' && typeof m.t === 'string' && m.from !== id) handler(m);
  };
  if (windows.desktop) {
    return {
      send: (msg) => void windows.emit('vx-mirror', { ...msg, from: id }).catch(() => {}),
      listen: (handler) => void backend.listen('vx-mirror', accept(handler)).catch(() => {}),
    };
  }
  const bc = typeof BroadcastChannel === 'undefined' ? null : new BroadcastChannel('vx-mirror');
  return {
    send: (msg) => bc?.postMessage({ ...msg, from: id }),
    listen: (handler) => {
      if (bc) bc.onmessage = (e) => accept(handler)(e.data);
    },
  };
}

/**
 * The main window's side. Until a pop-out says hello only one full state goes
 * out, once the page is ready: pop-outs that outlived a reload of this page
 * learn of the new main window from it and say hello again, so they never
 * stay frozen on the old state.
 */
export function mirrorHost(store: MirrorStore, channel: Channel, timers: Timers = realTimers): void {
  const lastSent = new Map<string, unknown>();
  let helloSeen = false;
  let pending: unknown = null;
  let announced = false;

  const sendFull = () => {
    const s = store.getState() as unknown as Record<string, unknown>;
    const patch: Record<string, unknown> = {};
    for (const k of mirrorKeys) {
      patch[k] = sendable(k, s[k]);
      lastSent.set(k, s[k]);
    }
    channel.send({ t: 'state', patch });
  };

  const flush = () => {
    pending = null;
    const s = store.getState() as unknown as Record<string, unknown>;
    const patch: Record<string, unknown> = {};
    const add: Record<string, Record<string, unknown>> = {};
    for (const k of mirrorKeys) {
      if (lastSent.has(k) && Object.is(lastSent.get(k), s[k])) continue;
      const entries = growingKeys.includes(k) ? entriesSince(lastSent.get(k), s[k] as Record<string, unknown>) : null;
      if (entries) add[k] = entries;
      else patch[k] = sendable(k, s[k]);
      lastSent.set(k, s[k]);
    }
    const grown = Object.keys(add).length > 0;
    if (grown) channel.send({ t: 'state', patch, add });
    else if (Object.keys(patch).length > 0) channel.send({ t: 'state', patch });
  };

  const announce = () => {
    if (announced || !store.getState().ready) return;
    announced = true;
    sendFull();
  };

  store.subscribe(() => {
    announce();
    if (helloSeen && pending === null) pending = timers.set(flush, PATCH_MS);
  });
  announce();

  channel.listen((m) => {
    if (m.t === 'hello') {
      helloSeen = true;
      if (pending !== null) {
        timers.clear(pending);
        pending = null;
      }
      sendFull();
    } else if (m.t === 'act') {
      if (!(mirrorActions as readonly string[]).includes(m.name) || !Array.isArray(m.args)) return;
      const fn = (store.getState() as unknown as Record<string, unknown>)[m.name];
      if (typeof fn === 'function') (fn as (...a: unknown[]) => unknown)(...m.args);
    }
  });
}

/** A pop-out's side. */
export function mirrorClient(store: MirrorStore, channel: Channel, timers: Timers = realTimers): void {
  let stateSeen = false;
  let host: string | null = null;
  let helloTimer: unknown = null;

  const hello = () => {
    helloTimer = null;
    if (stateSeen) return;
    channel.send({ t: 'hello' });
    helloTimer = timers.set(hello, HELLO_MS);
  };

  channel.listen((m) => {
    if (m.t !== 'state' || typeof m.patch !== 'object' || m.patch === null) return;
    const patch: Record<string, unknown> = {};
    for (const k of mirrorKeys) if (k in m.patch) patch[k] = m.patch[k];
    const add = m.add && typeof m.add === 'object' ? m.add : {};
    const now = store.getState() as unknown as Record<string, unknown>;
    for (const k of growingKeys)
      if (add[k] && typeof add[k] === 'object' && now[k] && typeof now[k] === 'object')
        patch[k] = withEntries(now[k] as Record<string, unknown>, add[k]);
    store.setState(patch as Partial<StoreState>);
    applyRootAttributes(store.getState().settings as SettingsDocument);
    if (!stateSeen) {
      stateSeen = true;
      host = m.from;
      store.setState({ ready: true });
      if (helloTimer !== null) timers.clear(helloTimer);
    } else if (m.from !== host) {
      // The main window's page was reloaded: ask the new one for its changes.
      host = m.from;
      channel.send({ t: 'hello' });
    }
  });

  const forwarded: Record<string, unknown> = {};
  for (const name of mirrorActions)
    forwarded[name] = (...args: unknown[]) => {
      // Absent trailing arguments stay absent (JSON would make them null).
      while (args.length > 0 && args[args.length - 1] === undefined) args.pop();
      channel.send({ t: 'act', name, args: JSON.parse(JSON.stringify(args)) as unknown[] });
    };
  forwarded.update = () => store.getState().toast('info', 'Change settings in the main window.');
  forwarded.setView = () => {};
  store.setState(forwarded as Partial<StoreState>);

  hello();
}

let started = false;

/** Starts this window's side of the mirror once: the host in the main window, the client in a pop-out. */
export function startMirror(side: 'host' | 'client', store: MirrorStore): void {
  if (started) return;
  started = true;
  const channel = openChannel(newMirrorId());
  if (side === 'host') mirrorHost(store, channel);
  else mirrorClient(store, channel);
}
