// What the page makes of a DX spot: its mode class and operating mode, the
// rows of the cluster view and of the Operate card, and the texts shown for
// node states and spot ages. Spot texts come from strangers: they are only
// ever put on the page as text.
import type { ClusterSpot } from '../backend/types';
import { bandOf } from '../domain/bands';
import { entityOf } from '../domain/entities';
import { isEmptyObject, isNeeded, workedEntities, type BandsMap, type WorkedMap } from '../log';
import { bandPlan } from '../rig';
import { nodeState } from './nodes';

export type ModeClass = 'CW' | 'Digital' | 'Phone';

/** Public cluster nodes offered in the node list; the first is the default kept node. */
export const builtInNodes: readonly { key: string; name: string }[] = [
  { key: 'dxc.nc7j.com:23', name: 'NC7J' },
  { key: 'dxc.ve7cc.net:23', name: 'VE7CC' },
  { key: 'w3lpl.net:7373', name: 'W3LPL' },
  { key: 'dxc.k1ttt.net:7373', name: 'K1TTT' },
  { key: 'dxc.ww1r.com:7300', name: 'WW1R' },
  { key: 'gb7mbc.spoo.org:8000', name: 'GB7MBC' },
  { key: 'dx.db0sue.de:8000', name: 'DB0SUE' },
  { key: 'on0dxk.dyndns.org:8000', name: 'ON0DXK' },
  { key: 'telnet.reversebeacon.net:7000', name: 'RBN CW' },
  { key: 'telnet.reversebeacon.net:7001', name: 'RBN digital' },
];

export const WORK_TIP_RIG = 'Click to work this station: the rig tunes and the call goes in the entry bar';
export const WORK_TIP_NO_RIG = 'Click to put the call in the entry bar and set the frequency';

/** The example of the own-node error toast. */
export const EXAMPLE_NODE = builtInNodes[0].key;

/** A node key: characters other than colon and white space, a colon, digits. */
export function isNodeKey(text: string): boolean {
  return /^[^:\s]+:\d+$/.test(text);
}

/** The kept-node list from the text box: split at blanks and line ends, invalid keys dropped. */
export function nodesFromText(text: string): string[] {
  return text.split(/\s+/).filter((k) => k !== '' && isNodeKey(k));
}

/** The built-in name of a node (host compared in any letter case), else its key. */
export function nodeName(key: string): string {
  const k = key.toLowerCase();
  return builtInNodes.find((n) => n.key.toLowerCase() === k)?.name ?? key;
}

/** The light of a node's status: ok, wait, off or bad. */
export function nodeLight(status: string | undefined): 'ok' | 'wait' | 'off' | 'bad' {
  const s = nodeState(status);
  if (s === 'none' || s === 'disconnected') return 'off';
  if (s === 'connected') return 'ok';
  if (s === 'connecting') return 'wait';
  return 'bad';
}

/** The text shown beside a node: the node's refusal for too many connections gets a sentence of its own. */
export function clusterStatusText(status: string): string {
  if (/already connected to.*\d+.*other nodes/i.test(status)) return 'Not connected: your callsign is already on 3 other clusters (the limit)';
  return status;
}

/** The words of an upper-cased comment. */
function words(comment: string): string[] {
  return comment.toUpperCase().split(/[^A-Z0-9]+/).filter((w) => w !== '');
}

const DIGITAL_WORDS = new Set(['FT8', 'FT4', 'JT9', 'JT65', 'JS8', 'RTTY', 'MSK144', 'OLIVIA', 'FST4', 'FST4W', 'WSPR', 'VARA', 'PACKET', 'SSTV', 'ROS']);
const PHONE_WORDS = new Set(['SSB', 'USB', 'LSB', 'FM', 'AM', 'PHONE']);

// [start, CW end, digital end) in kHz.
const SEGMENTS: readonly (readonly [number, number, number])[] = [
  [1800, 1838, 1843],
  [3500, 3570, 3600],
  [7000, 7040, 7080],
  [10100, 10130, 10150],
  [14000, 14070, 14099],
  [18068, 18095, 18109],
  [21000, 21070, 21150],
  [24890, 24915, 24930],
  [28000, 28070, 28190],
  [50000, 50100, 50313],
];

const finite = (v: number | null | undefined): v is number => typeof v === 'number' && Number.isFinite(v);

/** The band of a spot frequency in kHz; "" for none or outside every band. */
export function spotBand(khz: number | null | undefined): string {
  return finite(khz) ? bandOf(khz / 1000) : '';
}

/** The mode class of a spot: a mode word of the comment, else where it sits in its band. */
export function guessMode(khz: number | null | undefined, comment: string): ModeClass | null {
  const w = words(comment);
  if (w.some((x) => DIGITAL_WORDS.has(x) || /^PSK\d*$/.test(x))) return 'Digital';
  if (w.includes('CW')) return 'CW';
  if (w.some((x) => PHONE_WORDS.has(x))) return 'Phone';
  if (finite(khz))
    for (const [start, cwEnd, digEnd] of SEGMENTS) {
      if (khz >= start && khz < cwEnd) return 'CW';
      if (khz >= cwEnd && khz < digEnd) return 'Digital';
    }
  const band = spotBand(khz);
  return band === '30m' || band === '12m' ? null : 'Phone';
}

/** The operating mode to work a spot in. */
export function guessSpotMode(khz: number | null | undefined, comment: string): string {
  const w = words(comment);
  if (w.includes('FT8')) return 'FT8';
  if (w.includes('FT4')) return 'FT4';
  if (w.includes('RTTY')) return 'RTTY';
  if (w.some((x) => x.startsWith('PSK'))) return 'PSK31';
  if (w.includes('CW')) return 'CW';
  if (w.some((x) => x === 'SSB' || x === 'USB' || x === 'LSB')) return 'SSB';
  if (w.includes('FM')) return 'FM';
  if (w.includes('AM')) return 'AM';
  const band = spotBand(khz);
  const ssb = bandPlan.find((b) => b.band === band)?.ssb;
  return ssb !== undefined && finite(khz) && khz < ssb - 100 ? 'CW' : 'SSB';
}

/** A spot frequency in kHz with one decimal; empty when the core had none. */
export function khzText(khz: number | null | undefined): string {
  return finite(khz) ? khz.toFixed(1) : '';
}

/** The age of a spot: "now", minutes ("12m") or whole hours ("1h"). */
export function spotAge(gotMs: number, now: number): string {
  const t = Math.max(0, Math.round((now - gotMs) / 60_000));
  if (t < 1) return 'now';
  if (t < 60) return `${t}m`;
  return `${Math.floor(t / 60)}h`;
}

/** "HHMM" as "HH:MM"; anything else as it came. */
export function utcText(t: string): string {
  return /^\d{4}$/.test(t) ? `${t.slice(0, 2)}:${t.slice(2)}` : t;
}

export interface SpotRow {
  spot: ClusterSpot;
  /** Unique within the list: the node's sequence number and source. */
  key: string;
  band: string;
  cls: ModeClass | null;
  entity: string | null;
  isNew: boolean;
  worked: boolean;
}

export interface SpotFilter {
  bands: readonly string[];
  modes: readonly ModeClass[];
  newOnly: boolean;
  hideWorked: boolean;
  search: string;
}

export interface NeedData {
  worked: WorkedMap;
  dxccBands: BandsMap;
  scope: string;
}

export const NO_FILTER: SpotFilter = { bands: [], modes: [], newOnly: false, hideWorked: false, search: '' };

// The entity of each call, kept across renders: a call's entity never changes.
const entityCache = new Map<string, string | null>();
function entityCached(call: string): string | null {
  let e = entityCache.get(call);
  if (e === undefined) {
    e = entityOf(call);
    if (entityCache.size > 20_000) entityCache.clear();
    entityCache.set(call, e);
  }
  return e;
}

/** The spot rows of the cluster view, in the store's order (newest first), as the filters leave them. */
export function spotRows(spots: readonly ClusterSpot[], f: SpotFilter, need: NeedData): SpotRow[] {
  const entities = workedEntities(need.worked);
  const bands = f.bands.length > 0 ? new Set(f.bands) : null;
  const modes = f.modes.length > 0 ? new Set<string>(f.modes) : null;
  const q = f.search.trim().toUpperCase();
  const out: SpotRow[] = [];
  for (const spot of spots) {
    const band = spotBand(spot.freq_khz);
    if (bands && !bands.has(band)) continue;
    const cls = guessMode(spot.freq_khz, spot.comment);
    if (modes && (cls === null || !modes.has(cls))) continue;
    const entity = entityCached(spot.dx_call);
    if (q !== '' && !spot.dx_call.includes(q) && !spot.comment.toUpperCase().includes(q) && !(entity ?? '').toUpperCase().includes(q)) continue;
    const worked = Object.prototype.hasOwnProperty.call(need.worked, spot.dx_call);
    if (f.hideWorked && worked) continue;
    const isNew = entity !== null && isNeeded(entity, band, need.scope, entities, need.dxccBands);
    if (f.newOnly && !isNew) continue;
    out.push({ spot, key: `${spot.source}#${spot.seq}`, band, cls, entity, isNew, worked });
  }
  return out;
}

/** The need column: "NEW DXCC", "worked", or the band and the class ("20m cw", "40m dig"). */
export function needText(r: Pick<SpotRow, 'isNew' | 'worked' | 'band' | 'cls'>): string {
  if (r.isNew) return 'NEW DXCC';
  if (r.worked) return 'worked';
  const cls = r.cls === null ? '' : r.cls === 'Digital' ? 'dig' : r.cls.toLowerCase();
  return [r.band, cls].filter((x) => x !== '').join(' ');
}

export interface OperateRow {
  spot: ClusterSpot;
  key: string;
  band: string;
  entity: string | null;
  isNew: boolean;
}

/** The Operate card's rows: newest first, at most 60, only the radio's band with `bandOnly`. */
export function operateRows(spots: readonly ClusterSpot[], radioBand: string, bandOnly: boolean, worked: WorkedMap, dxccBands: BandsMap): OperateRow[] {
  const any = !isEmptyObject(worked);
  const entities = workedEntities(worked);
  const out: OperateRow[] = [];
  for (const spot of spots) {
    const band = spotBand(spot.freq_khz);
    if (bandOnly && band !== radioBand) continue;
    const entity = entityCached(spot.dx_call);
    const isNew = any && entity !== null && isNeeded(entity, band, 'any', entities, dxccBands);
    out.push({ spot, key: `${spot.source}#${spot.seq}`, band, entity, isNew });
    if (out.length === 60) break;
  }
  return out;
}
