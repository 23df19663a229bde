// Every figure of the QSO log beside its target, in one command: the store at
// 100,000 and 1,000,000 contacts and imports of records that share one time or
// one call (bench-qso_store), the same commands through the real bridge,
// typing and logging in the Operate view, the ADIF import end to end and the
// page's ADIF reader, merging another store and exporting the whole log
// through the Log view; then the program at rest (processor and
// memory, bench/rest.mjs).
// Build a release tree first (the program included), then:
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel
//   node bench/run.mjs
// ZR_BUILD names another build tree; ZR_APP another program.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repoRoot } from '../desktop/ui/e2e/harness.mjs';

const build = process.env.ZR_BUILD ?? join(repoRoot, existsSync(join(repoRoot, 'build-rel')) ? 'build-rel' : 'build');
const env = { ...process.env, ZR_APP: process.env.ZR_APP ?? join(build, 'desktop/zor-ze-riruru') };
const tmp = mkdtempSync(join(tmpdir(), 'zr-bench-run-'));
const lines = [];
const row = (what, ms, target) => {
  const ok = ms <= target ? 'met' : 'NOT MET';
  lines.push(`${what.padEnd(44)} ${ms.toFixed(2).padStart(10)} ms   target ≤ ${String(+target.toFixed(2)).padStart(8)} ms   ${ok}`);
};

try {
  // The store itself.
  const benches = {
    BM_PreviousQsos: ['previous_qsos', 1],
    BM_ListFirstPage: ['list, first page', 2],
    BM_ListDeepPage: ['list, deep page (half way)', 10],
    BM_ListSearchFirstPage: ['search "dl1", first page', 30],
    BM_ListSortByCall: ['sort by call, first page', 10],
    BM_WorkedSummary: ['worked_summary', 60],
    BM_ExportAdif: ['export (ADIF text)', 100],
  };
  // The median of each benchmark of bench-qso_store that `filter` picks, by its run's name.
  const storeMedians = (filter, repetitions) => {
    const out = execFileSync(
      join(build, 'bench/bench-qso_store'),
      [`--benchmark_filter=${filter}`, `--benchmark_repetitions=${repetitions}`, '--benchmark_report_aggregates_only=true', '--benchmark_format=json'],
      { maxBuffer: 64 << 20, stdio: ['ignore', 'pipe', 'inherit'] },
    );
    return new Map(JSON.parse(out).benchmarks.filter((b) => b.aggregate_name === 'median').map((b) => [b.run_name, b]));
  };
  const medians = new Map([...storeMedians(`^(${Object.keys(benches).join('|')})/`, 5)].map(([name, b]) => [name, b.real_time])); // milliseconds
  lines.push('The store (median, release build):');
  for (const [name, [what, target]] of Object.entries(benches)) {
    const small = medians.get(`${name}/100000`);
    const large = medians.get(`${name}/1000000`);
    row(`  ${what} at 100,000`, small, target);
    row(`  ${what} at 1,000,000`, large, 10 * small);
  }

  // Imports of 30,000 records into the store: contacts that share one date,
  // time and band, or one call, must cost about what distinct ones cost.
  const shapes = new Map([...storeMedians('^BM_ImportShapes/', 3)].map(([name, b]) => [name.split('/')[1], b]));
  // Processor time: the waits for the disk, the same for every shape, swing
  // the wall time by a third from one run to the next.
  const distinct = shapes.get('0').cpu_time;
  lines.push('The store, import of 30,000 records in batches of 1,000 (median processor time):');
  lines.push(`${'  each record its own time'.padEnd(44)} ${distinct.toFixed(2).padStart(10)} ms   no target of its own`);
  row('  all at one date, time and band', shapes.get('1').cpu_time, 1.5 * distinct);
  row('  all of one call', shapes.get('2').cpu_time, 1.5 * distinct);
  for (const [k, what] of [['0', 'own times'], ['1', 'one time'], ['2', 'one call']])
    lines.push(`  longest batch, ${what} (a contact logged meanwhile waits): ${shapes.get(k).longest_batch_ms.toFixed(2)} ms, no target`);

  // Through the bridge.
  const bridgeJson = join(tmp, 'bridge.json');
  execFileSync('node', [join(repoRoot, 'bench/bridge.mjs'), '25', '100000'], {
    env: { ...env, ZR_BENCH_JSON: bridgeJson },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const bridge = JSON.parse(readFileSync(bridgeJson, 'utf8'));
  lines.push(`Through the real bridge at 100,000, less a trivial round trip (${bridge.trivial.toFixed(2)} ms):`);
  const bridgeTargets = {
    previous_qsos: 2,
    first_page: 5,
    deep_page: 15,
    search: 40,
    sort_by_call: 15,
    worked_summary: 150,
  };
  for (const [k, target] of Object.entries(bridgeTargets)) row(`  ${k}`, bridge[k], target);

  // Typing and logging in the Operate view.
  const operateJson = join(tmp, 'operate.json');
  execFileSync('node', [join(repoRoot, 'bench/operate.mjs'), '15', '100000'], {
    env: { ...env, ZR_BENCH_JSON: operateJson },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const operate = JSON.parse(readFileSync(operateJson, 'utf8'));
  lines.push('Operate view at 100,000 contacts (median):');
  row('  keystroke in the call field to next frame', operate.typing, 16);
  row('  Enter to the "Logged" toast', operate.logging, 50);
  row('  trivial command during a logging burst, p95', operate.trivial_during_p95, 5);

  // The import, end to end, and the reader alone.
  const importJson = join(tmp, 'import.json');
  execFileSync('node', [join(repoRoot, 'bench/import.mjs'), '3'], {
    env: { ...env, ZR_BENCH_JSON: importJson },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  lines.push('ADIF import in the program (file read, parsed, stored, maps filled):');
  for (const r of JSON.parse(readFileSync(importJson, 'utf8'))) {
    if (r.stall) {
      row(`  ${r.stall.what}: window thread's longest stall`, r.stall.window, 100);
      row(`  ${r.stall.what}: page's longest stall`, r.stall.page, 100);
      lines.push(`  ${r.stall.what}: then left alone 3 s (the page collects its garbage): ${r.stall.quiet.toFixed(2)} ms, no target`);
      continue;
    }
    row(`  import of ${r.contacts.toLocaleString('en')} contacts`, r.ms, r.contacts <= 10_000 ? 1500 : 10_000);
    if (r.contacts >= 100_000) row(`  reading ${r.contacts.toLocaleString('en')} contacts (parseAdif)`, r.parseMs, 1000);
  }

  // Merging another store and exporting the whole log through the Log view.
  const transferJson = join(tmp, 'transfer.json');
  execFileSync('node', [join(repoRoot, 'bench/log-transfer.mjs'), '3'], {
    env: { ...env, ZR_BENCH_JSON: transferJson },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  lines.push('The whole log through the Log view (worst of 3 runs):');
  const transfer = JSON.parse(readFileSync(transferJson, 'utf8'));
  for (const what of new Set(transfer.filter((r) => r.what).map((r) => r.what))) {
    const these = transfer.filter((r) => r.what === what);
    row(`  ${what}: window thread's longest stall`, Math.max(...these.map((r) => r.window)), 100);
    row(`  ${what}: page's longest stall`, Math.max(...these.map((r) => r.page)), 100);
  }
  for (const [k, v] of Object.entries(transfer.find((r) => r.sync).sync))
    if (k !== 'trivial') row(`  ${k} on the window thread, worst of 25`, v.worst, 16);

  // The program at rest: processor and memory (bench/rest.mjs, about 9 minutes).
  const restJson = join(tmp, 'rest.json');
  execFileSync('node', [join(repoRoot, 'bench/rest.mjs')], {
    env: { ...env, ZR_BENCH_JSON: restJson },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const rest = JSON.parse(readFileSync(restJson, 'utf8'));
  const share = (what, v, target) =>
    lines.push(`${what.padEnd(44)} ${v.toFixed(2).padStart(10)} %    target ≤ ${String(target).padStart(8)} %    ${v <= target ? 'met' : 'NOT MET'}`);
  const mb = (what, v, target) =>
    lines.push(`${what.padEnd(44)} ${v.toFixed(0).padStart(10)} MB   target ≤ ${String(target).padStart(8)} MB   ${v <= target ? 'met' : 'NOT MET'}`);
  lines.push(`At rest in the Operate view, ${rest.seconds} s, all processes, share of one core:`);
  for (const [what, v] of Object.entries(rest.cpu)) share(`  ${what}`, v, what.startsWith('nothing') ? 1 : 3);
  lines.push('Memory (PSS, all processes):');
  mb('  after start, 100,000 contacts', rest.memory.start, 300);
  mb('  after every view, back in Operate', rest.memory.views, 360);
  console.log(lines.join('\n'));
} finally {
  rmSync(tmp, { recursive: true, force: true });
}
