// The edit form's Save without React: the stored contact as the form's texts
// change it, or the sentence that says what the operator must put right.
import type { QsoDto } from '../backend/types';
import { bandOf } from '../domain/bands';
import { khzText, readEditTime, readKhz } from './logList';

/** The edit form's texts, as typed. */
export interface EditTexts {
  call: string;
  when: string;
  band: string;
  mode: string;
  khz: string;
  grid: string;
  sent: string;
  rcvd: string;
  name: string;
  qth: string;
  comment: string;
}

const MINUTE_MS = 60_000;

/**
 * The contact to store, or the error sentence to show. The form works to the
 * minute, so a time left at the stored minute keeps the stored time, seconds
 * included. The band is checked against the frequency's band only when the
 * operator changed one of them: an imported contact whose band and frequency
 * disagree can still have its other fields changed. A changed mode is taken
 * as typed, trimmed and upper-cased; an unchanged one goes back as stored.
 */
export function editedQso(qso: QsoDto, f: EditTexts): QsoDto | string {
  const t = readEditTime(f.when);
  const call = f.call.trim().toUpperCase();
  if (call === '' || t === null) return 'Check the call and the date and time (UTC, like 2026-10-24 14:05).';
  const freqHz = readKhz(f.khz, qso.freq_hz);
  const band = f.band.trim();
  if (freqHz !== qso.freq_hz || band.toLowerCase() !== qso.band.trim().toLowerCase()) {
    const onBand = freqHz > 0 ? bandOf(freqHz / 1_000_000) : '';
    if (band !== '' && onBand !== '' && band.toLowerCase() !== onBand)
      return `Check the band (${khzText(freqHz)} kHz is on ${onBand}).`;
  }
  const mode = f.mode === qso.mode ? qso.mode : f.mode.trim().toUpperCase();
  return {
    ...qso,
    call,
    grid: f.grid.trim().toUpperCase(),
    band: f.band,
    mode,
    freq_hz: freqHz,
    time_ms: t === Math.floor(qso.time_ms / MINUTE_MS) * MINUTE_MS ? qso.time_ms : t,
    rst_sent: f.sent,
    rst_rcvd: f.rcvd,
    name: f.name,
    qth: f.qth,
    comment: f.comment,
  };
}
