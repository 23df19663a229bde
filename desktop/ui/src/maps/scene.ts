// What each map pane shows: the scene of points and paths that both
// renderers draw, built from the spots, the reception reports or the
// contacts of this run, with the legends' counts and the fit requests.
import type { SessionQso } from '../domain/adif';
import { bandOf } from '../domain/bands';
import { entityCentreOf } from '../domain/entities';
import { gridToLatLon, type LatLon } from '../domain/grid';
import { isShownTime, utcDateTime } from '../domain/time';
import type { ClusterSpot, PskReport } from '../backend/types';
import { khzText, spotBand } from '../cluster';

export interface MapPoint {
  lat: number;
  lon: number;
  col: string;
  r: number;
  kind: 'me' | 'cur' | 'contact';
  tip: string;
}

export interface MapLine {
  a: LatLon;
  b: LatLon;
  col: string;
  w: number;
  op: number;
  dash: boolean;
}

export interface MapScene {
  me: LatLon | null;
  points: MapPoint[];
  lines: MapLine[];
}

export interface FitRequest {
  key: string;
  points: LatLon[];
  home?: LatLon;
}

export type PaneKind = 'live' | 'session';
export type Period = 'session' | 'today' | 'all';

const MIN = 60_000;
const HOUR = 3_600_000;
/** Contacts drawn at most on the contacts map (the newest); the legend counts them all. */
export const CONTACTS_DRAWN = 600;

export const COLOURS = {
  me: '#2dd4bf',
  fresh: '#f5c542',
  recent: '#2dd4bf',
  older: '#7a8aa8',
  strong: '#3ddc84',
  medium: '#2dd4bf',
  weak: '#f5c542',
  hour: '#2dd4bf',
  day: '#3ddc84',
  earlier: '#a78bfa',
  cur: '#f5c542',
} as const;

/** The operator's own point, when the locator gives a position. */
export function ownPoint(locator: string): { me: LatLon; point: MapPoint } | null {
  const me = gridToLatLon(locator);
  if (!me) return null;
  return { me, point: { ...me, col: COLOURS.me, r: 7, kind: 'me', tip: `You · ${locator.trim().toUpperCase()}` } };
}

const minutesAgo = (ms: number) => Math.max(0, Math.round(ms / MIN));

function startScene(locator: string): MapScene {
  const own = ownPoint(locator);
  return { me: own ? own.me : null, points: own ? [own.point] : [], lines: [] };
}

export interface SpotFilter {
  windowMin: number;
  bandOnly: boolean;
  /** The band of the operating frequency ("" outside every band). */
  radioBand: string;
  now: number;
}

interface PlacedSpot {
  spot: ClusterSpot;
  band: string;
  pos: LatLon;
  age: number;
}

/** The spots the spots map places: each call once per band, at its newest spot inside the window. */
function placedSpots(spots: readonly ClusterSpot[], f: SpotFilter): PlacedSpot[] {
  const seen = new Set<string>();
  const out: PlacedSpot[] = [];
  const windowMs = f.windowMin * MIN;
  for (const spot of spots) {
    const age = f.now - spot.got_ms;
    if (age > windowMs) continue;
    const band = spotBand(spot.freq_khz);
    if (f.bandOnly && band !== f.radioBand) continue;
    const pos = entityCentreOf(spot.dx_call);
    if (!pos) continue;
    const key = `${spot.dx_call}\u0000${band}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ spot, band, pos, age });
  }
  return out;
}

/** The number the spots legend shows: call and band pairs the spots map places. */
export function spotsOnMapCount(spots: readonly ClusterSpot[], f: SpotFilter): number {
  return placedSpots(spots, f).length;
}

/** Recent DX-cluster spots (newest first), placed at the middle of each spotted call's country. */
export function spotsScene(spots: readonly ClusterSpot[], f: SpotFilter, locator: string, paths: boolean): MapScene {
  const scene = startScene(locator);
  for (const { spot, band, pos, age } of placedSpots(spots, f)) {
    const col = age < 5 * MIN ? COLOURS.fresh : age < 15 * MIN ? COLOURS.recent : COLOURS.older;
    const comment = spot.comment.trim();
    const khz = khzText(spot.freq_khz);
    const where = [khz === '' ? '' : `${khz} kHz`, band].filter((x) => x !== '').join(' ');
    const tip =
      `${spot.dx_call}${where === '' ? '' : ` · ${where}`} · spotted by ${spot.spotter}` +
      (comment ? ` · ${comment}` : '') +
      ` · ${minutesAgo(age)} min ago (position is the middle of the country)`;
    scene.points.push({ ...pos, col, r: age < 5 * MIN ? 6 : 4.5, kind: 'contact', tip });
    if (paths && scene.me && age < 10 * MIN) scene.lines.push({ a: scene.me, b: pos, col, w: 1, op: 0.35, dash: true });
  }
  return scene;
}

export function snrColour(snr: number | null | undefined): string {
  if (typeof snr !== 'number' || !Number.isFinite(snr)) return COLOURS.older;
  return snr >= -10 ? COLOURS.strong : snr >= -18 ? COLOURS.medium : COLOURS.weak;
}

const insideReportWindow = (r: PskReport, windowMin: number, now: number) => r.time_s >= now / 1000 - windowMin * 60;

/** The stations that reported hearing the operator, placed at their locators, in the service's order. */
export function reportsScene(reports: readonly PskReport[], windowMin: number, now: number, locator: string, paths: boolean): MapScene {
  const scene = startScene(locator);
  const seen = new Set<string>();
  for (const r of reports) {
    if (!insideReportWindow(r, windowMin, now)) continue;
    const pos = gridToLatLon(r.locator);
    if (!pos) continue;
    const band = bandOf(r.freq_hz / 1e6);
    const key = `${r.receiver}\u0000${band}`;
    if (seen.has(key)) continue;
    seen.add(key);
    const col = snrColour(r.snr);
    const snr = typeof r.snr === 'number' && Number.isFinite(r.snr) ? ` · ${r.snr} dB` : '';
    const tip = `${r.receiver} heard you · ${band} ${r.mode}${snr} · ${minutesAgo(now - r.time_s * 1000)} min ago`;
    scene.points.push({ ...pos, col, r: 5, kind: 'contact', tip });
    if (paths && scene.me) scene.lines.push({ a: scene.me, b: pos, col, w: 1, op: 0.4, dash: true });
  }
  return scene;
}

/** "Heard you · N stations": the different receivers inside the window, whatever their locator. */
export function receiversHeard(reports: readonly PskReport[], windowMin: number, now: number): number {
  return new Set(reports.filter((r) => insideReportWindow(r, windowMin, now)).map((r) => r.receiver)).size;
}

/** Start of the current UTC day. */
const utcMidnight = (now: number) => now - (((now % 86_400_000) + 86_400_000) % 86_400_000);

/** The contacts of a period that have a locator, in the log's order; a contact without a time is in "all" only. */
export function periodContacts(log: readonly SessionQso[], period: Period, now: number, sessionStartMs: number): SessionQso[] {
  const from = period === 'all' ? -Infinity : period === 'today' ? utcMidnight(now) : sessionStartMs;
  return log.filter((q) => typeof q.grid === 'string' && q.grid.trim() !== '' && (period === 'all' || (isShownTime(q.timeMs) && q.timeMs >= from)));
}

/** How long ago the contact was; a time that cannot be shown counts as long ago. */
const ageOf = (q: SessionQso, now: number) => (isShownTime(q.timeMs) ? now - q.timeMs : Infinity);

export interface ContactCounts {
  lastHour: number;
  today: number;
  earlier: number;
}

/** The contacts legend's rows: every contact of the period with a locator, not only those drawn. */
export function contactCounts(contacts: readonly SessionQso[], now: number): ContactCounts {
  const c = { lastHour: 0, today: 0, earlier: 0 };
  for (const q of contacts) {
    const age = ageOf(q, now);
    if (age < HOUR) c.lastHour++;
    else if (age < 24 * HOUR) c.today++;
    else c.earlier++;
  }
  return c;
}

/** The station in the entry bar: its call and position, when both are there. */
export interface Working {
  call: string;
  pos: LatLon;
}

/** The entry bar's other station, when it has a call and a valid locator. */
export function workingOf(dx: string, dxGrid: string): Working | null {
  const pos = dx ? gridToLatLon(dxGrid) : null;
  return pos ? { call: dx, pos } : null;
}

/** The contacts of this run (the newest 600 of the period) and the station being worked. */
export function contactsScene(contacts: readonly SessionQso[], now: number, locator: string, paths: boolean, working: Working | null): MapScene {
  const scene = startScene(locator);
  const drawn = contacts.length > CONTACTS_DRAWN ? contacts.slice(contacts.length - CONTACTS_DRAWN) : contacts;
  for (const q of drawn) {
    const pos = gridToLatLon(q.grid);
    if (!pos) continue;
    const age = ageOf(q, now);
    const col = age < HOUR ? COLOURS.hour : age < 24 * HOUR ? COLOURS.day : COLOURS.earlier;
    // 2024-06-20 14:05Z; nothing for a time that cannot be shown.
    const when = utcDateTime(q.timeMs);
    const tip = `${q.call} · ${q.band} ${q.mode || 'SSB'}${when ? ` · ${when}Z` : ''}`;
    scene.points.push({ ...pos, col, r: age < HOUR ? 6 : 4, kind: 'contact', tip });
    if (paths && scene.me) scene.lines.push({ a: scene.me, b: pos, col, w: 1, op: 0.45, dash: true });
  }
  if (working) {
    if (scene.me) scene.lines.push({ a: scene.me, b: working.pos, col: '#ffffff', w: 2.2, op: 0.9, dash: false });
    scene.points.push({ ...working.pos, col: COLOURS.cur, r: 9, kind: 'cur', tip: `Working ${working.call}` });
  }
  return scene;
}

/** The contacts map's fit: both ends while a station is worked, else home. Needs the own position. */
export function contactsFit(me: LatLon | null, working: Working | null): FitRequest | null {
  if (!me) return null;
  if (working) return { key: `cur:${working.call}`, points: [me, working.pos] };
  return { key: 'home', points: [], home: me };
}
