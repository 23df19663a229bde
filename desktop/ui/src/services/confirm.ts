// The confirmation store: confirmed bands by call and confirmed calls by US
// state. Both only grow; what a service stops reporting stays confirmed.
import type { ConfirmedQso } from '../backend/types';
import { readStored } from '../store/slice';
import { US_STATE_CODES } from './usStates';

export type ListMap = Record<string, string[]>;

export const CONFIRMED_KEY = 'divev.confirmed';
export const CONFIRMED_STATES_KEY = 'divev.confirmedStates';

/** A stored map of text lists; anything else in storage counts as empty. */
export function readListMap(key: string): ListMap {
  const v = readStored<unknown>(key, {});
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return {};
  const out: ListMap = {};
  for (const [k, list] of Object.entries(v as Record<string, unknown>))
    if (Array.isArray(list)) out[k] = list.filter((x): x is string => typeof x === 'string');
  return out;
}

/**
 * Adds the rows to copies of the two maps: each row's band in lower case
 * ("?" when it has none) to its call, and its call to its state when that is
 * one of the 50 states. No entry twice.
 */
export function mergeConfirmations(
  confirmed: ListMap,
  states: ListMap,
  rows: readonly Pick<ConfirmedQso, 'call' | 'band' | 'state'>[],
): { confirmed: ListMap; states: ListMap } {
  const c: ListMap = { ...confirmed };
  const s: ListMap = { ...states };
  const add = (m: ListMap, k: string, v: string) => {
    const list = m[k] ?? [];
    if (!list.includes(v)) m[k] = [...list, v];
  };
  for (const r of rows) {
    add(c, r.call, r.band ? r.band.toLowerCase() : '?');
    const st = (r.state ?? '').trim().toUpperCase();
    if (US_STATE_CODES.has(st)) add(s, st, r.call);
  }
  return { confirmed: c, states: s };
}

/** The number of (call, band) pairs in a map. */
export function pairCount(confirmed: ListMap): number {
  let n = 0;
  for (const list of Object.values(confirmed)) n += list.length;
  return n;
}

/** "QRZ 12, LOTW 3": each source's count, in the order they ran. */
export function countsText(counts: Record<string, number>): string {
  return Object.entries(counts)
    .map(([id, n]) => `${id.toUpperCase()} ${n}`)
    .join(', ');
}
