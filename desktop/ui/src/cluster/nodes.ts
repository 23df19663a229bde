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

/**
 * What a node's status text says of it: no entry; "connecting"; connected (the
 * core writes "connected", the browser demo "connected (demo spots)": any text
 * that begins with "connected"); "disconnected" (stopped); dropped (the link
 * was lost, or the node closed it after a while of reading spots); any other
 * text is a failure. Every place that reads a status asks this.
 */
export type NodeState = 'none' | 'connecting' | 'connected' | 'disconnected' | 'dropped' | 'failed';

// Failures after which the node was up and may be dialled again.
const DROPPED = ['Connection closed by the cluster after', 'Connection lost'];

export function nodeState(status: string | undefined): NodeState {
  if (status === undefined) return 'none';
  if (status.startsWith('connected')) return 'connected';
  if (status === 'connecting') return 'connecting';
  if (status === 'disconnected') return 'disconnected';
  if (DROPPED.some((p) => status.startsWith(p))) return 'dropped';
  return 'failed';
}

/** Connected or on the way: its reader runs, spots can come, a click on its chip disconnects it. */
export function isLive(status: string | undefined): boolean {
  const s = nodeState(status);
  return s === 'connected' || s === 'connecting';
}

/** Whether any node is connected or on the way, for the spot lists' empty texts. */
export function anyNodeUp(status: Readonly<Record<string, string>>): boolean {
  return Object.values(status).some(isLive);
}

/** A node the reconnect timer may dial again: dropped, or stopped. */
export function isDropped(status: string | undefined): boolean {
  const s = nodeState(status);
  return s === 'dropped' || s === 'disconnected';
}
