// Spots and propagation in the store: the DX-cluster spots and node states
// with the poll and reconnect work, reception reports and solar data.
import { errorText } from '../backend/api';
import type { ClusterSpot, PskReport, SolarData } from '../backend/types';
import type { SliceCreator } from '../store/slice';
import { autoClusterHosts, isDropped, splitNode } from './nodes';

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
}

/** Spots kept, newest first. */
const SPOT_LIMIT = 400;
/** A reception-report answer without an error is used again for this long. */
const PSK_REUSE_MS = 240_000;

export const createClusterSlice: SliceCreator<ClusterSlice> = (set, get, { backend, deps, work }) => {
  let polling = false;
  work.pollCluster = async () => {
    if (polling) return;
    polling = true;
    try {
      const before = get().clusterSeq;
      const ans = await backend.clusterPoll(before);
      const fresh = ans.spots.filter((s) => s.seq > before);
      const seq = fresh.reduce((m, s) => Math.max(m, s.seq), before);
      const status = ans.status ?? {};
      if (fresh.length > 0 || JSON.stringify(status) !== JSON.stringify(get().clusterStatus)) {
        const newestFirst = [...fresh].reverse();
        set({
          clusterSpots: [...newestFirst, ...get().clusterSpots].slice(0, SPOT_LIMIT),
          clusterStatus: status,
          clusterSeq: seq,
        });
        // The first batch after start-up is history, not news.
        if (before > 0 && deps.checkSpotAlert) for (const s of newestFirst) deps.checkSpotAlert(s);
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
};
