// The cluster's public surface: the nodes dialled at start, the spots' rows
// and bands, and the reception reports' state.
export { autoClusterHosts } from './nodes';
export { type PskState } from './slice';
export { khzText, spotBand, spotRows } from './spots';

