// Spots and propagation in the store: the DX-cluster spots and node states
// with the poll and reconnect work, reception reports and solar data.
import { errorText } from '../backend/api';
import type { ClusterSpot, PskReport, SolarData } from '../backend/types';
import type { SliceCreator } from '../store/slice';
import { autoClusterHosts, isDropped, isLive, splitNode } from './nodes';
import { AlertLimiter, spotAlertFor } from './spotAlert';
import { guessSpotMode } from './spots';

export interface PskState {
  at: number;
  reports: PskReport[];
  error: string | null;
}

export type ClusterListChange = { add: string } | { remove: string } | { auto: { host: string; on: boolean } };

export interface ClusterSlice {
  clusterSpots: ClusterSpot[];
  clusterStatus: Record<string, string>;
  clusterSeq: number;
  psk: PskState | null;
  solar: SolarData | null;

  fetchPsk(windowMin?: number): Promise<void>;
  clusterConnect(node: string): Promise<void>;
  clusterDisconnect(node: string): Promise<void>;
  clusterList(change: ClusterListChange): void;
  /** Tunes to a spot, sets its mode, puts its call in the entry bar and shows Operate. */
  workSpot(call: string, khz: number | null, comment: string, mode?: string): void;
}

declare module '../store/slice' {
  interface StoreState extends ClusterSlice {}
}

/** Spots kept, newest first. */
const SPOT_LIMIT = 400;
/** A reception-report answer without an error is used again for this long. */
const PSK_REUSE_MS = 240_000;

export const createClusterSlice: SliceCreator<ClusterSlice> = (set, get, { backend, deps, work }) => {
  let polling = false;
  // The first poll learns what the core holds (a reloaded page finds its nodes
  // there). After it a poll is asked only while some node is live, in the
  // last answer or in the store (a connect just asked for): a page without a
  // connected node sends nothing over the bridge at rest, and a node's last
  // word ("disconnected", "Connection lost: …") is still fetched.
  let lastLive: boolean | null = null;
  // Connects asked for: one asked while a poll was on its way counts as live.
  let connects = 0;
  const limiter = new AlertLimiter();
  // The spot alert check; its one way out to the sound and the desktop notice.
  const checkSpotAlert =
    deps.checkSpotAlert ??
    ((spot: ClusterSpot) => {
      const { settings, worked, dxccBands, now } = get();
      const alert = spotAlertFor(spot, limiter, { settings, worked, dxccBands, nowMs: now() });
      if (alert) void get().raiseAlert(alert.id, alert.values);
    });
  work.pollCluster = async () => {
    if (polling) return;
    if (lastLive === false && !Object.values(get().clusterStatus).some(isLive)) return;
    polling = true;
    try {
      const before = get().clusterSeq;
      const connectsBefore = connects;
      const ans = await backend.clusterPoll(before);
      const fresh = ans.spots.filter((s) => s.seq > before);
      const seq = fresh.reduce((m, s) => Math.max(m, s.seq), before);
      const status = ans.status ?? {};
      lastLive = connects !== connectsBefore || Object.values(status).some(isLive);
      const sameStatus = JSON.stringify(status) === JSON.stringify(get().clusterStatus);
      if (fresh.length > 0 || !sameStatus) {
        const newestFirst = [...fresh].reverse();
        set({
          // What did not change stays the same object: what shows it is not drawn again.
          clusterSpots: fresh.length > 0 ? [...newestFirst, ...get().clusterSpots].slice(0, SPOT_LIMIT) : get().clusterSpots,
          clusterStatus: sameStatus ? get().clusterStatus : status,
          clusterSeq: seq,
        });
        // The first batch after start-up is history, not news.
        if (before > 0) for (const s of newestFirst) checkSpotAlert(s);
      }
    } catch {
      /* the next run tries again */
    } finally {
      polling = false;
    }
  };

  work.reconnectCluster = () => {
    const s = get().settings;
    if (s.station.call.trim() === '') return;
    const node = autoClusterHosts(s.services).find((n) => isDropped(get().clusterStatus[n]));
    if (node) void get().clusterConnect(node);
  };

  work.fetchSolar = async () => {
    try {
      set({ solar: await backend.svcSolar() });
    } catch {
      /* keep the last answer */
    }
  };

  return {
    clusterSpots: [],
    clusterStatus: {},
    clusterSeq: 0,
    psk: null,
    solar: null,

    async fetchPsk(windowMin = 60) {
      const s = get().settings;
      if (!s.services.psk_on) return;
      const psk = get().psk;
      if (psk && psk.error === null && get().now() - psk.at < PSK_REUSE_MS) return;
      try {
        const reports = await backend.svcPsk(s.station.call.trim(), Math.max(3600, windowMin * 60));
        set({ psk: { at: get().now(), reports, error: null } });
      } catch (e) {
        set({ psk: { at: get().now(), reports: get().psk?.reports ?? [], error: errorText(e) } });
      }
    },

    async clusterConnect(node) {
      const { host, port } = splitNode(node);
      connects++;
      try {
        await backend.clusterConnect(host, port, get().settings.station.call);
        set({ clusterStatus: { ...get().clusterStatus, [node]: 'connecting' } });
      } catch (e) {
        get().toast('error', errorText(e));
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
        let auto = autoClusterHosts(d.services);
        if ('add' in change) {
          if (!hosts.includes(change.add)) hosts.push(change.add);
        } else if ('remove' in change) {
          hosts = hosts.filter((h) => h !== change.remove);
          auto = auto.filter((h) => h !== change.remove);
        } else if (change.auto.on) {
          if (!hosts.includes(change.auto.host)) hosts.push(change.auto.host);
          if (!auto.includes(change.auto.host)) auto.push(change.auto.host);
        } else {
          auto = auto.filter((h) => h !== change.auto.host);
        }
        auto = auto.filter((h) => hosts.includes(h));
        return { ...d, services: { ...d.services, cluster_hosts: hosts, cluster_auto_hosts: auto, cluster_auto: auto.length > 0 } };
      });
    },

    workSpot(call, khz, comment, mode) {
      const m = mode ?? guessSpotMode(khz, comment);
      // A spot without a frequency (the node sent none the core could read) still fills the entry bar.
      if (typeof khz === 'number' && Number.isFinite(khz)) get().tuneTo(khz, m);
      get().setOpMode(m);
      get().selectCall(call.toUpperCase());
      get().setView('operate');
    },
  };
};
