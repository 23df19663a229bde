// What the entry bar shows about the station being typed: country, position,
// distance and bearing from the own locator, and the worked-before badges.
// Pure, so the maps of another area can read `dx` and `dxGrid` the same way.
import type { QrzInfo } from '../backend/types';
import type { SettingsDocument } from '../settings';
import { bandOf } from '../domain/bands';
import { entityCentreOf, entityOf } from '../domain/entities';
import { gridToLatLon, pointBearing, pointDistanceKm, type LatLon } from '../domain/grid';
import { badgeFlags, type WorkedMaps } from '../log';

/** The state of the callsign lookup for one call. */
export interface LookupState {
  info: QrzInfo | null;
  err: string | null;
  busy: boolean;
  configured: boolean;
  enabled: boolean;
}

export const NO_LOOKUP: LookupState = Object.freeze({ info: null, err: null, busy: false, configured: false, enabled: false });

export interface EntryFields {
  call: string;
  grid: string;
  name: string;
  qth: string;
}

export interface EntryInfo {
  dx: string;
  myCall: string;
  dxGrid: string;
  country: string | null;
  km: number | null;
  brg: number | null;
  approx: boolean;
  newCountry: boolean;
  newBand: boolean;
  newGrid: boolean;
  workedBefore: boolean;
  newCall: boolean;
  band: string;
  qrz: LookupState;
}

/** The other station's call: the typed call unless it is empty or one's own. */
export function dxOf(settings: SettingsDocument, call: string): string {
  const myCall = settings.station.call.trim().toUpperCase();
  const typed = call.trim().toUpperCase();
  return typed !== '' && typed !== myCall ? typed : '';
}

/** The other station's locator: the one typed in the bar, else the lookup's. */
export function dxGridOf(typedGrid: string, info: QrzInfo | null): string {
  return (typedGrid.trim() || (info?.grid ?? '').trim()).toUpperCase();
}

export function entryInfo(
  settings: SettingsDocument,
  entry: EntryFields,
  op: { khz: number },
  maps: WorkedMaps,
  qrz: LookupState = NO_LOOKUP,
): EntryInfo {
  const myCall = settings.station.call.trim().toUpperCase();
  const dx = dxOf(settings, entry.call);
  const lookup = dx ? qrz : NO_LOOKUP;
  const info = lookup.info;
  const dxGrid = dxGridOf(entry.grid, info);
  const country = dx ? entityOf(dx) : null;
  const band = bandOf(op.khz / 1000);

  let pos: LatLon | null = gridToLatLon(dxGrid);
  let approx = false;
  if (!pos && info && typeof info.lat === 'number' && typeof info.lon === 'number') pos = { lat: info.lat, lon: info.lon };
  if (!pos && dx) {
    pos = entityCentreOf(dx);
    approx = pos !== null;
  }
  const home = gridToLatLon(settings.station.grid);
  const km = pos && home ? pointDistanceKm(home, pos) : null;
  const brg = pos && home ? pointBearing(home, pos) : null;

  const flags = badgeFlags({ dx, country, band, dxGrid }, maps);
  return { dx, myCall, dxGrid, country, km, brg, approx: km !== null && approx, band, qrz: lookup, ...flags };
}

/** The first word of a name. */
export function firstNameOf(name: string | null | undefined): string {
  return (name ?? '').trim().split(/\s+/)[0] ?? '';
}

/**
 * What the lookup answer fills into the bar: only the empty fields among
 * name, QTH and grid, in one patch; null when there is nothing to fill.
 */
export function lookupFill(
  entry: EntryFields,
  dx: string,
  info: QrzInfo | null,
  qthOf: (info: QrzInfo) => string,
): Partial<EntryFields> | null {
  if (!info || !dx || (info.call ?? '').toUpperCase() !== dx) return null;
  const patch: Partial<EntryFields> = {};
  if (entry.name === '') {
    const n = firstNameOf(info.name);
    if (n) patch.name = n;
  }
  if (entry.qth === '') {
    const q = qthOf(info);
    if (q) patch.qth = q;
  }
  if (entry.grid === '' && info.grid) patch.grid = info.grid.toUpperCase();
  return Object.keys(patch).length > 0 ? patch : null;
}

/**
 * The QTH a lookup answer gives: the address cut at line breaks and commas,
 * without empty pieces and without the country; the second piece when there
 * are two or more (the first is the street), else the first; a postcode of
 * four or more digits and what follows removed; at most 40 characters.
 */
export function qthFromAddress(info: Pick<QrzInfo, 'address' | 'country'>): string {
  const country = (info.country ?? '').trim().toLowerCase();
  const pieces = (info.address ?? '')
    .split(/[\r\n,]+/)
    .map((p) => p.trim())
    .filter((p) => p !== '' && p.toLowerCase() !== country);
  const pick = pieces.length >= 2 ? pieces[1] : (pieces[0] ?? '');
  return pick.replace(/\s\d{4,}[\s\S]*$/, '').slice(0, 40);
}
