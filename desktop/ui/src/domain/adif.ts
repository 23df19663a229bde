// ADIF on the page: the one-record writer used for the backup file and the
// session export. The reader is in adifRead.ts.
import { adifModePair } from './adifModes';
import { utcDate, utcSeconds } from './time';

/** One contact as the page logged it in this run. */
export interface SessionQso {
  call: string;
  grid: string;
  rstSent: string;
  rstRcvd: string;
  /** Start of the contact, milliseconds since 1970-01-01 UTC. */
  timeMs: number;
  comment?: string;
  name?: string;
  qth?: string;
  mode?: string;
  /** Kilohertz, may carry decimals. */
  freqKhz: number;
  /** Such as "20m"; empty outside the band table. */
  band: string;
  myCall: string;
  myGrid: string;
}

/** A field's value as a writer is handed it; null, undefined and '' are left out. */
export type AdifValue = string | number | null | undefined;
/** One field of a record or header: its name as the file writes it, and its value. */
export type AdifFieldPair = readonly [name: string, value: AdifValue];

/**
 * `<NAME:length>value` and then `after` (a blank unless given), with the
 * length in UTF-16 units; nothing for an empty value.
 */
export function adifField(name: string, value: AdifValue, after = ' '): string {
  if (value === null || value === undefined) return '';
  const text = String(value);
  if (text === '') return '';
  return `<${name}:${text.length}>${text}${after}`;
}

/**
 * One record, the one record writer of the page: each field with a value, in
 * the order given, followed by a blank, then `<EOR>`. No line break inside
 * and none at its end; each file adds its own.
 */
export function adifRecordOf(fields: readonly AdifFieldPair[]): string {
  let out = '';
  for (const [name, value] of fields) out += adifField(name, value);
  return out + '<EOR>';
}

/**
 * A file's header, the one header writer of the page: the free text, the
 * line end, each field with a value followed by `separator`, then `end`
 * (the end-of-header tag and what follows it).
 */
export function adifHeader(
  text: string,
  fields: readonly AdifFieldPair[],
  layout: { lineEnd: string; separator: string; end: string },
): string {
  let out = text + layout.lineEnd;
  for (const [name, value] of fields) out += adifField(name, value, layout.separator);
  return out + layout.end;
}

/** MODE, and SUBMODE for a mode that ADIF files as a submode (FT4 as MFSK and FT4). */
export function adifModeFields(mode: string): AdifFieldPair[] {
  const pair = adifModePair(mode);
  return [
    ['MODE', pair.mode],
    ['SUBMODE', pair.submode],
  ];
}

/**
 * QSO_DATE and TIME_ON of a moment, UTC: YYYYMMDD and HHMMSS; both empty (so
 * both fields are left out) for a time that cannot be shown.
 */
export function adifDateTime(ms: number): { date: string; time: string } {
  return { date: utcDate(ms).replace(/-/g, ''), time: utcSeconds(ms).replace(/:/g, '') };
}

/** The fields a contact's record starts with: call, date and time, band, frequency (MHz, six decimals) and mode. */
export function adifContactFields(q: { call: string; timeMs: number; band: string; freqKhz: number }, mode: string): AdifFieldPair[] {
  const { date, time } = adifDateTime(q.timeMs);
  return [
    ['CALL', q.call],
    ['QSO_DATE', date],
    ['TIME_ON', time],
    ['BAND', q.band],
    ['FREQ', ((Number(q.freqKhz) || 0) / 1000).toFixed(6)],
    ...adifModeFields(mode),
  ];
}

/** One contact as one ADIF record: no line break inside and none at its end. */
export function adifRecord(q: SessionQso): string {
  return adifRecordOf([
    ...adifContactFields(q, q.mode ? q.mode : 'SSB'),
    ['RST_SENT', q.rstSent],
    ['RST_RCVD', q.rstRcvd],
    ['GRIDSQUARE', q.grid],
    ['STATION_CALLSIGN', q.myCall],
    ['MY_GRIDSQUARE', q.myGrid],
    ['NAME', q.name],
    ['QTH', q.qth],
    ['COMMENT', q.comment],
  ]);
}

export const SESSION_HEADER = adifHeader(
  'ZOR ZE Riruru log',
  [
    ['adif_ver', '3.1.0'],
    ['programid', 'ZOR ZE Riruru'],
  ],
  { lineEnd: '\n', separator: '\n', end: '<eoh>\n' },
);

/** The ADIF file of the session log, oldest contact first. */
export function sessionAdif(log: readonly SessionQso[]): string {
  let out = SESSION_HEADER;
  for (const q of log) out += adifRecord(q) + '\n';
  return out;
}
