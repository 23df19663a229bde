// Whether a new spot raises a wanted-station or new-country alert, held back
// by a limiter: two alerts per calendar minute and one per key in 15 minutes.
import type { ClusterSpot } from '../backend/types';
import { entityOf } from '../domain/entities';
import { isNeeded, workedEntities, type BandsMap, type WorkedMap } from '../log';
import type { SettingsDocument } from '../settings';
import { spotBand } from './spots';
import { matchWanted, type AlertEventId } from '../alerts';
export { matchWanted };

export const ALERTS_PER_MINUTE = 2;
export const ALERT_REPEAT_MIN = 15;

/** Counts the alerts let out; one for the page's life. */
export class AlertLimiter {
  private slot = -1;
  private done = 0;
  private readonly seen = new Map<string, number>();

  /** True when the alert may go out, and then it is counted. */
  allow(minute: number, key: string, nowMs: number, max = ALERTS_PER_MINUTE, windowMin = ALERT_REPEAT_MIN): boolean {
    if (minute !== this.slot) {
      this.slot = minute;
      this.done = 0;
    }
    if (this.done >= max) return false;
    const last = this.seen.get(key);
    if (last !== undefined && nowMs - last < windowMin * 60_000) return false;
    this.seen.set(key, nowMs);
    this.done += 1;
    return true;
  }
}

export type SpotAlertId = Extract<AlertEventId, 'wanted' | 'new_dxcc'>;

export interface SpotAlertValues {
  call: string;
  band: string;
  country?: string;
}

export interface SpotAlert {
  id: SpotAlertId;
  values: SpotAlertValues;
  key: string;
}

/** The alert a spot raises with these settings, or null. */
export function pickSpotAlert(wanted: string | null, newCountry: string | null, call: string, band: string, settings: SettingsDocument): SpotAlert | null {
  const events = settings.alerts.events ?? {};
  if (wanted !== null && events.wanted?.on) return { id: 'wanted', values: { call: wanted, band }, key: `wanted:${wanted}` };
  if (newCountry !== null && events.new_dxcc?.on)
    return { id: 'new_dxcc', values: { call, band, country: newCountry }, key: `dxcc:${newCountry}:${band}` };
  return null;
}

export interface SpotAlertInputs {
  settings: SettingsDocument;
  worked: WorkedMap;
  dxccBands: BandsMap;
  nowMs: number;
}

/**
 * The alert check of one new spot: answers the alert to raise (already
 * counted by the limiter) or null.
 */
export function spotAlertFor(spot: ClusterSpot, limiter: AlertLimiter, { settings, worked, dxccBands, nowMs }: SpotAlertInputs): SpotAlert | null {
  const a = settings.alerts;
  if (!a.sound && !a.desktop_notify) return null;
  const band = spotBand(spot.freq_khz);
  const call = spot.dx_call.toUpperCase();
  const entity = entityOf(call);
  const entities = workedEntities(worked);
  const newCountry =
    entity !== null && entities.size > 0 && isNeeded(entity, band, String(settings.reporting.dxcc_scope ?? 'any'), entities, dxccBands) ? entity : null;
  const wanted = matchWanted(Array.isArray(a.wanted) ? a.wanted : [], [call]);
  const alert = pickSpotAlert(wanted, newCountry, call, band, settings);
  if (!alert) return null;
  return limiter.allow(Math.floor(nowMs / 60_000), alert.key, nowMs) ? alert : null;
}
