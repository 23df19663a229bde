// The edit form's Save without React: the stored contact as the form's texts
// change it, or the sentence that says what the operator must put right.
import type { QsoDto } from '../backend/types';
import { isAdifMode } from './adifModes';
import { bandOf, modeList } from './bands';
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
 * included. A band that the frequency's band contradicts is refused, and so
 * is a mode that is neither the contact's own, nor in the mode list, nor a
 * mode or submode of ADIF.
 */
export function editedQso(qso: QsoDto, f: EditTexts): QsoDto | string {
  const t = readEditTime(f.when);
  const call = f.call.trim().toUpperCase();
  if (call === '' || t === null) return 'Check the call and the date and time (UTC, like 2026-10-24 14:05).';
  const freqHz = readKhz(f.khz, qso.freq_hz);
  const onBand = freqHz > 0 ? bandOf(freqHz / 1_000_000) : '';
  const band = f.band.trim();
  if (band !== '' && onBand !== '' && band.toLowerCase() !== onBand) return `Check the band (${khzText(freqHz)} kHz is on ${onBand}).`;
  let mode = f.mode;
  if (mode !== qso.mode) {
    mode = mode.trim();
    if (mode !== qso.mode.trim() && !modeList.includes(mode) && !isAdifMode(mode))
      return 'Check the mode (like SSB, CW, FT8 or any ADIF mode).';
  }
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
