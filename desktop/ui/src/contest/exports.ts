// The files a contest log is written as: Cabrillo 3.0 for the contest
// sponsors, ADIF for other logbooks, CSV for spreadsheets, and the header of
// the running ADIF file that grows while the contest runs. Dates and times
// are UTC; every line ends with CR LF.
import { adifDateTime, adifField, adifModeFields } from '../log/adif';
import { contestScore, contestTypeOf, exchangeWords, utcDate, type ContestEntry, type ContestSession } from './engine';

export const PRODUCT_NAME = 'ZOR ZE Riruru';
const CRLF = '\r\n';

export interface StationIdentity {
  name: string;
  qth: string;
}

const hhmm = (ms: number) => adifDateTime(ms).time.slice(0, 4);
const cabrilloName = (s: ContestSession) => contestTypeOf(s.contest)?.cabrillo ?? s.contest.toUpperCase();

/** One Cabrillo QSO line, without its line end. */
export function cabrilloQso(session: ContestSession, e: ContestEntry): string {
  return [
    'QSO:',
    String(Math.round(Number(e.freqKhz) || 0)).padStart(5, '0'),
    'DG',
    utcDate(e.timeMs),
    hhmm(e.timeMs),
    session.myCall.padEnd(13),
    e.sentExch.padEnd(10),
    e.call.padEnd(13),
    e.rcvdExch,
  ].join(' ');
}

export function cabrilloLog(session: ContestSession, version: string, station: StationIdentity): string {
  const lines = [
    'START-OF-LOG: 3.0',
    `CREATED-BY: ${PRODUCT_NAME} ${version}`,
    `CONTEST: ${cabrilloName(session)}`,
    `CALLSIGN: ${session.myCall}`,
    'CATEGORY-OPERATOR: SINGLE-OP',
    'CATEGORY-MODE: DIGI',
    'CATEGORY-POWER: LOW',
    `CLAIMED-SCORE: ${contestScore(session).total}`,
  ];
  if (session.myGrid !== '') lines.push(`GRID-LOCATOR: ${session.myGrid.toUpperCase()}`);
  if (station.name !== '') lines.push(`NAME: ${station.name}`);
  if (station.qth !== '') lines.push(`ADDRESS-CITY: ${station.qth}`);
  lines.push(`SOAPBOX: Logged with ${PRODUCT_NAME}`);
  for (const e of session.entries) lines.push(cabrilloQso(session, e));
  lines.push('END-OF-LOG:');
  return lines.join(CRLF) + CRLF;
}

/** The type's own ADIF fields after the common ones. */
function extraFields(type: string, e: ContestEntry): string {
  const r = exchangeWords(e.rcvdExch);
  const s = exchangeWords(e.sentExch);
  switch (type) {
    case 'field_day':
      return adifField('CLASS', r[0]) + adifField('ARRL_SECT', r[1]);
    case 'rtty_ru': {
      const r2 = r[1] ?? '';
      return (
        adifField('RST_RCVD', r[0]) +
        adifField('RST_SENT', s[0]) +
        (/^[0-9]+$/.test(r2) ? adifField('SRX', r2) : adifField('STATE', r2))
      );
    }
    case 'eu_vhf': {
      const r1 = r[0] ?? '';
      const s1 = s[0] ?? '';
      return (
        adifField('RST_RCVD', r1.slice(0, 2)) +
        adifField('SRX', r1.slice(2)) +
        adifField('RST_SENT', s1.slice(0, 2)) +
        adifField('STX', s1.slice(2))
      );
    }
    default:
      return '';
  }
}

/** One contest contact as one ADIF record, without a line end. */
export function contestAdifRecord(session: ContestSession, cabrillo: string, e: ContestEntry): string {
  const { date, time } = adifDateTime(e.timeMs);
  return (
    adifField('CALL', e.call) +
    adifField('QSO_DATE', date) +
    adifField('TIME_ON', time) +
    adifField('BAND', e.band) +
    adifField('FREQ', ((Number(e.freqKhz) || 0) / 1000).toFixed(6)) +
    adifModeFields(e.mode ? e.mode : 'FT8') +
    adifField('CONTEST_ID', cabrillo) +
    adifField('STX_STRING', e.sentExch) +
    adifField('SRX_STRING', e.rcvdExch) +
    adifField('GRIDSQUARE', e.grid) +
    adifField('STATION_CALLSIGN', session.myCall) +
    adifField('MY_GRIDSQUARE', session.myGrid) +
    extraFields(session.contest, e) +
    '<EOR>'
  );
}

export function contestAdif(session: ContestSession, version: string): string {
  const cabrillo = cabrilloName(session);
  let out =
    `${PRODUCT_NAME} contest log: ${session.name}${CRLF}` +
    `<ADIF_VER:5>3.1.4 <PROGRAMID:${PRODUCT_NAME.length}>${PRODUCT_NAME} ${adifField('PROGRAMVERSION', version)}<EOH>${CRLF}` +
    CRLF;
  for (const e of session.entries) out += contestAdifRecord(session, cabrillo, e) + CRLF;
  return out;
}

/** The two lines the running ADIF file starts with, before its first contact. */
export function runningAdifHeader(session: ContestSession): string {
  return `${PRODUCT_NAME} contest log: ${session.name}${CRLF}<ADIF_VER:5>3.1.4 <PROGRAMID:${PRODUCT_NAME.length}>${PRODUCT_NAME} <EOH>${CRLF}`;
}

/** One contact as the running ADIF file gets it: its record and a line end. */
export function runningAdifRecord(session: ContestSession, e: ContestEntry): string {
  return contestAdifRecord(session, cabrilloName(session), e) + CRLF;
}

const CSV_HEADER = 'n,date,time_utc,band,freq_khz,call,sent,rcvd,grid,mult,new_mult,points';
const quoted = (v: string | number) => `"${String(v).replace(/"/g, '""')}"`;

export function contestCsv(session: ContestSession): string {
  let out = CSV_HEADER + CRLF;
  for (const e of session.entries) {
    const values = [
      e.n,
      utcDate(e.timeMs),
      hhmm(e.timeMs),
      e.band,
      String(e.freqKhz),
      e.call,
      e.sentExch,
      e.rcvdExch,
      e.grid,
      e.mult ?? '',
      e.newMult ? 'yes' : '',
      e.points,
    ];
    out += values.map(quoted).join(',') + CRLF;
  }
  return out;
}

/**
 * The base of a contest's file names. Runs of anything but ASCII letters,
 * digits, ".", "_" and "-" become one "_". Leading dots and underscores go,
 * because the file writer refuses a name that begins with a dot; trailing
 * underscores go too. Nothing left gives "contest".
 */
export function safeFileName(name: string): string {
  const base = name
    .replace(/[^A-Za-z0-9._-]+/g, '_')
    .replace(/^[._]+/, '')
    .replace(/_+$/, '');
  return base === '' ? 'contest' : base;
}

/** The file names of a session's files. */
export function contestFileNames(name: string): { cabrillo: string; adif: string; csv: string; running: string } {
  const base = safeFileName(name);
  return { cabrillo: `${base}.log`, adif: `${base}_export.adi`, csv: `${base}.csv`, running: `${base}.adi` };
}
