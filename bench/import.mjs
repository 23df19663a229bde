// ADIF import benchmark, end to end in the real program: a 10,000-contact
// ADIF text goes through the page's importAdifText, one qso_add per record
// over the bridge into the SQLite store, then into the worked-before maps.
// The store is emptied before every run. Run after a build:
//   node bench/import.mjs [runs] [contacts]
import { startApp } from '../desktop/ui/e2e/harness.mjs';
import { pageBundle } from './page-bundle.mjs';

const runs = Number(process.argv[2] ?? 3);
const contacts = Number(process.argv[3] ?? 10000);
// The import routine and the worked-before merge as the page ships them.
const bundle = await pageBundle(
  'importBench',
  "export { importAdifText } from './log/importAdif';\nexport { absorbWorked, emptyWorkedMaps } from './log/worked';\nexport { parseAdif } from './log/adif';\n",
);

// A log as another logger would export it: header, one record per line.
const bands = [
  ['20m', '14.074000'],
  ['40m', '7.074000'],
  ['15m', '21.074000'],
  ['10m', '28.074000'],
];
const prefixes = ['DL', 'G', 'F', 'I', 'EA', 'JA', 'VK', 'K', 'W', 'SP', 'OK', 'PY', 'ZL', 'VE', 'ON', 'PA'];
const f = (name, v) => `<${name}:${String(v).length}>${v} `;
let adif = 'Export\n<adif_ver:5>3.1.4\n<programid:5>Other\n<eoh>\n';
for (let i = 0; i < contacts; i++) {
  const [band, freq] = bands[i % bands.length];
  const t = new Date(Date.UTC(2024, 0, 1) + i * 97_000);
  const date = t.toISOString().slice(0, 10).replaceAll('-', '');
  const time = t.toISOString().slice(11, 19).replaceAll(':', '');
  adif +=
    f('CALL', `${prefixes[i % prefixes.length]}${i % 10}${String.fromCharCode(65 + (i % 26))}${String.fromCharCode(65 + ((i / 26) % 26 | 0))}${i}`) +
    f('QSO_DATE', date) +
    f('TIME_ON', time) +
    f('BAND', band) +
    f('FREQ', freq) +
    f('MODE', 'FT8') +
    f('RST_SENT', '-10') +
    f('RST_RCVD', '-07') +
    f('GRIDSQUARE', 'JO31') +
    f('NAME', 'Jörg') +
    f('COMMENT', 'tnx fer QSO <EOR> 73') +
    '<EOR>\n';
}

const app = await startApp();
try {
  await app.page.evaluate(`${bundle}; window.importBench = importBench;`);
  const times = [];
  for (let r = 0; r < runs; r++) {
    const cleared = await app.invoke('qso_clear', {});
    if (!cleared.ok) throw new Error(cleared.error);
    const res = await app.page.evaluate(async (text) => {
      const b = window.importBench;
      let maps = b.emptyWorkedMaps();
      const t0 = performance.now();
      const got = await b.importAdifText(text, null, {
        qsoAdd: (q, nth) => window.__backend.qsoAdd(q, nth),
        station: () => ({ call: 'ZR1TST', grid: 'JN58' }),
        absorbWorked: (recs) => void (maps = b.absorbWorked(maps, recs)),
      });
      const ms = performance.now() - t0;
      const p0 = performance.now();
      b.parseAdif(text);
      return { ms, parseMs: performance.now() - p0, ...got };
    }, adif);
    if (res.added !== contacts || res.total !== contacts) throw new Error(`added ${res.added} of ${res.total}`);
    times.push(res.ms);
    console.log(`run ${r + 1}: ${contacts} contacts in ${(res.ms / 1000).toFixed(2)} s (reading the text alone: ${res.parseMs.toFixed(0)} ms)`);
  }
  times.sort((a, b) => a - b);
  console.log(`median ${(times[times.length >> 1] / 1000).toFixed(2)} s for ${contacts} contacts (${(contacts / (times[times.length >> 1] / 1000)).toFixed(0)} per second)`);
} finally {
  await app.close();
}
