// DX-cluster node lists of the settings.
import type { SettingsDocument } from '../settings';

/**
 * The nodes to connect at start-up: the auto nodes that are also kept nodes,
 * in the auto list's order; with none of them and `cluster_auto` on, every
 * kept node.
 */
export function autoClusterHosts(s: SettingsDocument['services']): string[] {
  const kept = s.cluster_hosts;
  const auto = s.cluster_auto_hosts.filter((h) => kept.includes(h));
  if (auto.length > 0) return auto;
  return s.cluster_auto ? [...kept] : [];
}

/** "host:port" split at the last colon; the port as a number. */
export function splitNode(node: string): { host: string; port: number } {
  const i = node.lastIndexOf(':');
  if (i < 0) return { host: node, port: NaN };
  return { host: node.slice(0, i), port: Number(node.slice(i + 1)) };
}

// Status texts of a node that the reconnect timer may dial again.
const DROPPED = ['Connection closed by the cluster after', 'Connection lost', 'disconnected'];

export function isDropped(status: string | undefined): boolean {
  return status !== undefined && DROPPED.some((p) => status.startsWith(p));
}
