// The cluster's public surface: the nodes dialled at start, what a node's
// status text says of it, the spots' rows
// and bands, and the reception reports' state.
export { autoClusterHosts, nodeState, type NodeState } from './nodes';
export { type PskState } from './slice';
export { khzText, spotBand, spotRows } from './spots';

