// The files a contest log is written as: Cabrillo 3.0 for the contest
// sponsors, ADIF for other logbooks, CSV for spreadsheets, and the header of
// the running ADIF file that grows while the contest runs. Dates and times
// are UTC; every line ends with CR LF.
import { adifContactFields, adifDateTime, adifHeader, adifRecordOf, type AdifFieldPair } from '../domain/adif';
import { utcDate } from '../domain/time';
import {
  contestBandOf,
  contestScore,
  contestTypeOf,
  contestVhfBandOf,
  exchangeWordCount,
  exchangeWords,
  type ContestEntry,
  type ContestSession,
} from './engine';

export const PRODUCT_NAME = 'ZOR ZE Riruru';
const CRLF = '\r\n';

export interface StationIdentity {
  name: string;
  qth: string;
  /** Transmitter power in watts; decides CATEGORY-POWER. */
  powerW?: number;
}

const hhmm = (ms: number) => adifDateTime(ms).time.slice(0, 4);
const cabrilloName = (s: ContestSession) => contestTypeOf(s.contest)?.cabrillo ?? s.contest.toUpperCase();

// Log checkers split a Cabrillo QSO line at blanks and read its header line
// by line, so everything written is printable ASCII, a QSO field never holds
// a blank, and a header value never holds a line break.

/** Letters of Latin scripts that have no base letter with a mark to fall back on. */
const LATIN_LETTERS: Readonly<Record<string, string>> = {
  ß: 'ss', æ: 'ae', Æ: 'AE', œ: 'oe', Œ: 'OE', ø: 'o', Ø: 'O', ł: 'l', Ł: 'L',
  đ: 'd', Đ: 'D', ð: 'd', Ð: 'D', þ: 'th', Þ: 'Th', ı: 'i',
};

/** Text in ASCII: marks taken off their letters ("Jörg" gives "Jorg"), other non-ASCII dropped. */
function asciiText(text: string): string {
  return String(text ?? '')
    .normalize('NFD')
    .replace(/\p{M}+/gu, '')
    .replace(/[ßæÆœŒøØłŁđĐðÐþÞı]/g, (c) => LATIN_LETTERS[c])
    .replace(/\s+/g, ' ')
    .replace(/[^\x20-\x7e]+/g, '');
}

/** A header value: ASCII on one line, blanks squeezed. */
function cabrilloHeaderValue(text: string): string {
  return asciiText(text).replace(/ {2,}/g, ' ').trim();
}

/** One QSO field: ASCII without blanks; "-" when nothing is left. */
function cabrilloToken(text: string): string {
  return asciiText(text).replace(/ /g, '') || '-';
}

/**
 * An exchange as exactly the contest's number of QSO fields: a word missing
 * from a half-copied exchange is written as "-"; more words, which only a log
 * saved before the exchange checks can hold, are dropped.
 */
function cabrilloExchange(type: string, exchange: string): string {
  const words = asciiText(exchange).split(' ').filter((w) => w !== '');
  const fields: string[] = [];
  for (let i = 0; i < exchangeWordCount(type); i++) fields.push(words[i] ?? '-');
  return fields.join(' ');
}

/** The frequency field: kHz below 50 MHz, the band designator ("50", "144", "1.2G") from 50 MHz up. */
export function cabrilloFrequency(khz: number): string {
  const k = Math.round(Number(khz) || 0);
  const vhf = k >= 50_000 ? contestVhfBandOf(khz) : null;
  return vhf ? vhf.cabrillo.padStart(5) : String(k).padStart(5, '0');
}

const HF_CATEGORY_BANDS: ReadonlySet<string> = new Set(['160m', '80m', '40m', '20m', '15m', '10m']);

/** CATEGORY-BAND: the band every contact was made on, else ALL. */
export function cabrilloCategoryBand(entries: readonly ContestEntry[]): string {
  const used = new Set<string>();
  for (const e of entries) {
    const vhf = contestVhfBandOf(e.freqKhz);
    const band = contestBandOf(e.freqKhz);
    used.add(vhf ? vhf.category : HF_CATEGORY_BANDS.has(band) ? band.toUpperCase() : 'ALL');
  }
  return used.size === 1 ? [...used][0] : 'ALL';
}

/** CATEGORY-POWER from the station's power: QRP up to 5 W, LOW up to 100 W, HIGH above; LOW when unknown. */
export function cabrilloPower(watts: unknown): 'QRP' | 'LOW' | 'HIGH' {
  const w = Number(watts);
  if (watts === undefined || watts === null || !Number.isFinite(w) || w <= 0) return 'LOW';
  return w <= 5 ? 'QRP' : w <= 100 ? 'LOW' : 'HIGH';
}

/** One Cabrillo QSO line, without its line end. */
export function cabrilloQso(session: ContestSession, e: ContestEntry): string {
  return [
    'QSO:',
    cabrilloFrequency(e.freqKhz),
    'DG',
    utcDate(e.timeMs),
    hhmm(e.timeMs),
    cabrilloToken(session.myCall).padEnd(13),
    cabrilloExchange(session.contest, e.sentExch).padEnd(10),
    cabrilloToken(e.call).padEnd(13),
    cabrilloExchange(session.contest, e.rcvdExch),
  ].join(' ');
}

export function cabrilloLog(session: ContestSession, version: string, station: StationIdentity): string {
  const lines = ['START-OF-LOG: 3.0'];
  const header = (key: string, value: string) => {
    const v = cabrilloHeaderValue(value);
    if (v !== '') lines.push(`${key}: ${v}`);
  };
  header('CREATED-BY', `${PRODUCT_NAME} ${version}`);
  header('CONTEST', cabrilloName(session));
  lines.push(
    `CALLSIGN: ${cabrilloToken(session.myCall)}`,
    'CATEGORY-OPERATOR: SINGLE-OP',
    `CATEGORY-BAND: ${cabrilloCategoryBand(session.entries)}`,
    'CATEGORY-MODE: DIGI',
    `CATEGORY-POWER: ${cabrilloPower(station.powerW)}`,
    `CLAIMED-SCORE: ${contestScore(session).total}`,
  );
  header('GRID-LOCATOR', session.myGrid.toUpperCase());
  header('NAME', station.name);
  header('ADDRESS-CITY', station.qth);
  lines.push(`SOAPBOX: Logged with ${PRODUCT_NAME}`);
  for (const e of session.entries) lines.push(cabrilloQso(session, e));
  lines.push('END-OF-LOG:');
  return lines.join(CRLF) + CRLF;
}

/** The type's own ADIF fields after the common ones. */
function extraFields(type: string, e: ContestEntry): AdifFieldPair[] {
  const r = exchangeWords(e.rcvdExch);
  const s = exchangeWords(e.sentExch);
  switch (type) {
    case 'field_day':
      return [
        ['CLASS', r[0]],
        ['ARRL_SECT', r[1]],
      ];
    case 'rtty_ru': {
      const r2 = r[1] ?? '';
      return [['RST_RCVD', r[0]], ['RST_SENT', s[0]], /^[0-9]+$/.test(r2) ? ['SRX', r2] : ['STATE', r2]];
    }
    case 'eu_vhf': {
      const r1 = r[0] ?? '';
      const s1 = s[0] ?? '';
      return [
        ['RST_RCVD', r1.slice(0, 2)],
        ['SRX', r1.slice(2)],
        ['RST_SENT', s1.slice(0, 2)],
        ['STX', s1.slice(2)],
      ];
    }
    default:
      return [];
  }
}

/** One contest contact as one ADIF record, without a line end. */
export function contestAdifRecord(session: ContestSession, cabrillo: string, e: ContestEntry): string {
  return adifRecordOf([
    ...adifContactFields(e, e.mode ? e.mode : 'FT8'),
    ['CONTEST_ID', cabrillo],
    ['STX_STRING', e.sentExch],
    ['SRX_STRING', e.rcvdExch],
    ['GRIDSQUARE', e.grid],
    ['STATION_CALLSIGN', session.myCall],
    ['MY_GRIDSQUARE', session.myGrid],
    ...extraFields(session.contest, e),
  ]);
}

/** A contest file's header: its title line, then the fields on one line; `version` only when given. */
function contestHeader(session: ContestSession, version: string, end: string): string {
  return adifHeader(
    `${PRODUCT_NAME} contest log: ${session.name}`,
    [
      ['ADIF_VER', '3.1.4'],
      ['PROGRAMID', PRODUCT_NAME],
      ['PROGRAMVERSION', version],
    ],
    { lineEnd: CRLF, separator: ' ', end },
  );
}

export function contestAdif(session: ContestSession, version: string): string {
  const cabrillo = cabrilloName(session);
  let out = contestHeader(session, version, `<EOH>${CRLF}${CRLF}`);
  for (const e of session.entries) out += contestAdifRecord(session, cabrillo, e) + CRLF;
  return out;
}

/** The two lines the running ADIF file starts with, before its first contact. */
export function runningAdifHeader(session: ContestSession): string {
  return contestHeader(session, '', `<EOH>${CRLF}`);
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
