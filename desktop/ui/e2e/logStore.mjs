// A generated contact store for the tests and benchmarks that need a big
// log: written by the sqlite3 program in one statement, in the program's own
// schema, before the program starts.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname } from 'node:path';

/** Start of the generated log; one contact a minute from then on. */
export const LOG_START_MS = Date.UTC(2016, 0, 1);
const BANDS = ['160m', '80m', '40m', '30m', '20m', '17m', '15m', '12m', '10m'];
const KHZ = [1840, 3573, 7074, 10136, 14074, 18100, 21074, 24915, 28074];
const MODES = ['FT8', 'CW', 'SSB', 'FT4', 'RTTY'];
const PREFIXES = ['DL', 'G', 'F', 'I', 'EA', 'JA', 'VK', 'K', 'W', 'SP', 'OK', 'PY', 'ZL', 'VE', 'ON', 'PA', 'LU', 'ZS', 'UA', 'OH'];

// Picks from a list by index: SQLite has no arrays, so a JSON array does.
const pick = (xs, idx) => `json_extract('[${xs.map((x) => JSON.stringify(x)).join(',')}]', '$[' || (${idx}) || ']')`;

/**
 * Writes `count` contacts into a new store at `path`: row i (1-based) is
 * logged at LOG_START_MS + i minutes, so the row id equals its place in
 * time and the newest row has the highest id. `extra` is SQL run afterwards.
 */
export function writeLogStore(path, count, extra = '') {
  mkdirSync(dirname(path), { recursive: true });
  const sql = `
CREATE TABLE qso_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT, call TEXT NOT NULL, grid TEXT NOT NULL, band TEXT NOT NULL,
  mode TEXT NOT NULL, freq_hz INTEGER NOT NULL, time_ms INTEGER NOT NULL, rst_sent TEXT NOT NULL,
  rst_rcvd TEXT NOT NULL, state TEXT, power TEXT, comment TEXT, my_call TEXT, my_grid TEXT, name TEXT, qth TEXT);
CREATE INDEX idx_qso_log_call ON qso_log(call);
CREATE INDEX idx_qso_log_time ON qso_log(time_ms);
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd, comment, my_call, my_grid, name, qth)
SELECT ${pick(PREFIXES, 'i % 20')} || (i % 10) || char(65 + i % 26, 65 + (i / 26) % 26, 65 + (i / 676) % 26),
       CASE WHEN i % 7 = 0 THEN '' ELSE char(65 + i % 18, 65 + (i / 18) % 18) || (i % 10) || ((i / 10) % 10) END,
       ${pick(BANDS, 'i % 9')}, ${pick(MODES, 'i % 5')}, ${pick(KHZ, 'i % 9')} * 1000 + i % 997,
       ${LOG_START_MS} + i * 60000, '59', '57', CASE WHEN i % 3 = 0 THEN 'tnx QSO' ELSE '' END,
       'ZR1TST', 'JN58TD', CASE WHEN i % 4 = 0 THEN 'Ann' ELSE '' END, ''
FROM n;
COMMIT;
${extra}`;
  execFileSync('sqlite3', [path], { input: sql });
}

/** Rows of a query on the store, each a list of its columns as text. */
export function queryStore(path, sql) {
  const out = execFileSync('sqlite3', ['-readonly', '-separator', '|', path, sql], { encoding: 'utf8' });
  return out
    .split('\n')
    .filter((l) => l !== '')
    .map((l) => l.split('|'));
}
