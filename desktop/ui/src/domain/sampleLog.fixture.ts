// A generated log for tests and benchmarks: the same contacts for the same
// seed, shaped like an active operator's log of twenty years: calls of many
// countries (portable ones among them), a few stations worked often and most
// once, every HF band with a frequency inside it, the usual modes with their
// reports, locators of four and six characters, and names, places and
// comments in many scripts, some holding text that looks like ADIF tags.
import type { SessionQso } from './adif';

// mulberry32: small, fast and the same on every engine.
function random(seed: number): (n: number) => number {
  let s = seed | 0;
  return (n) => {
    s = (s + 0x6d2b79f5) | 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) % n;
  };
}

const PREFIXES = [
  'K', 'W', 'N', 'AA', 'KD', 'VE', 'XE', 'DL', 'DK', 'G', 'M', 'F', 'I', 'IZ', 'EA', 'CT', 'ON', 'PA', 'OZ', 'SM',
  'LA', 'OH', 'SP', 'OK', 'OM', 'HA', 'YO', 'LZ', 'UR', 'UA', 'RA', 'R', 'JA', 'JH', 'BY', 'BV', 'HL', 'VU', '9M',
  'YB', 'VK', 'ZL', 'ZS', 'PY', 'LU', 'CE', 'CX', 'KH6', 'KL7', 'KP4', '4X', 'SV', 'TA', 'EI', 'GM', 'GW', 'HB9',
];
// [band, lowest Hz, width Hz]
const BANDS: readonly [string, number, number][] = [
  ['160m', 1_810_000, 190_000],
  ['80m', 3_500_000, 300_000],
  ['40m', 7_000_000, 200_000],
  ['30m', 10_100_000, 50_000],
  ['20m', 14_000_000, 350_000],
  ['17m', 18_068_000, 100_000],
  ['15m', 21_000_000, 450_000],
  ['12m', 24_890_000, 100_000],
  ['10m', 28_000_000, 1_700_000],
  ['6m', 50_000_000, 1_000_000],
];
// [mode, report sent, report received]; FT8 is the most common.
const MODES: readonly [string, string, string][] = [
  ['FT8', '-10', '-07'],
  ['FT8', '+02', '-15'],
  ['FT8', '-18', '-03'],
  ['FT4', '-05', '+01'],
  ['CW', '599', '579'],
  ['CW', '559', '599'],
  ['SSB', '59', '57'],
  ['SSB', '55', '59'],
  ['RTTY', '599', '599'],
  ['PSK31', '599', '589'],
];
const NAMES = ['Hans', 'Jörg', 'José', 'Håkan', 'Łukasz', 'Zoë', 'Олег', 'Наталья', '太郎', 'Søren', 'Ahmet', 'Mike', 'Ann', 'Νίκος', 'Đorđe'];
const PLACES = ['São Paulo', 'Zürich', 'Kraków', 'Москва', '東京', 'Reykjavík', 'Köln', 'Boston', 'İzmir', 'Αθήνα', 'Sydney'];
const COMMENTS = [
  'Спасибо за QSO',
  'tnx fer QSO',
  'Grüße aus Köln',
  'ありがとう 73',
  'QSL via bureau',
  '73 📻 good signal',
  'first QSO on 6m 🎉',
  'señal fuerte, ¡gracias!',
  'see <EOR><CALL:4>FAKE in my old log',
  'a < b and <not a tag>',
  'Ñandú',
  'ΚΑΛΗΜΕΡΑ',
];

const letters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';

/** `n` contacts, oldest first, the same for the same seed. */
export function sampleLog(n: number, seed = 17): SessionQso[] {
  const rnd = random(seed);
  const word = (len: number) => {
    let s = '';
    for (let i = 0; i < len; i++) s += letters[rnd(26)];
    return s;
  };
  const locator = () => {
    const g = letters[rnd(18)] + letters[rnd(18)] + rnd(10) + rnd(10);
    return rnd(2) ? g : g + letters[rnd(24)] + letters[rnd(24)];
  };
  // A pool of stations: a few are worked again and again, most once or twice.
  const pool: { call: string; grid: string }[] = [];
  for (let i = 0; i < Math.max(1, n >> 2); i++) {
    let call = PREFIXES[rnd(PREFIXES.length)] + rnd(10) + word(1 + rnd(3));
    const r = rnd(40);
    if (r === 0) call += '/P';
    else if (r === 1) call = 'DL/' + call;
    else if (r === 2) call += '/QRP';
    pool.push({ call, grid: rnd(6) === 0 ? '' : locator() });
  }
  const start = Date.UTC(2005, 0, 1) / 1000;
  const span = 20 * 365 * 86400;
  // Whole seconds, as ADIF keeps them; sorted so the log runs oldest first.
  const times = Array.from({ length: n }, () => start + rnd(span));
  times.sort((a, b) => a - b);
  const out: SessionQso[] = [];
  for (let i = 0; i < n; i++) {
    const u = rnd(1_000_000) / 1_000_000;
    const st = pool[Math.floor(u * u * pool.length)];
    const [band, lo, width] = BANDS[rnd(BANDS.length)];
    const [mode, rstSent, rstRcvd] = MODES[rnd(MODES.length)];
    const hz = lo + rnd(width / 10) * 10;
    const q: SessionQso = {
      call: st.call,
      grid: st.grid,
      rstSent,
      rstRcvd,
      timeMs: times[i] * 1000,
      freqKhz: hz / 1000,
      band,
      mode,
      myCall: rnd(10) === 0 ? 'ZR1X/P' : 'ZR1X',
      myGrid: 'JN58TD',
    };
    if (rnd(3) === 0) q.name = NAMES[rnd(NAMES.length)];
    if (rnd(4) === 0) q.qth = PLACES[rnd(PLACES.length)];
    if (rnd(3) === 0) q.comment = COMMENTS[rnd(COMMENTS.length)];
    out.push(q);
  }
  return out;
}

/** The time of `oneQso`: 2025-03-01 14:05:00 UTC. */
export const ONE_QSO_TIME = Date.UTC(2025, 2, 1, 14, 5, 0);

/** One contact on 20 m FT8 at `ONE_QSO_TIME`, with the fields of `over` in place of its own. */
export const oneQso = (over: Partial<SessionQso> = {}): SessionQso => ({
  call: 'K1ABC',
  grid: 'FN42',
  rstSent: '59',
  rstRcvd: '57',
  timeMs: ONE_QSO_TIME,
  freqKhz: 14074,
  band: '20m',
  mode: 'FT8',
  myCall: 'ZR1X',
  myGrid: 'JN58',
  ...over,
});
