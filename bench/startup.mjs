// Start-up benchmark: time from starting the program to the page's first
// contentful paint, and the memory of the program after start-up (its own
// process, and with the web engine's helper processes). Run after a build:
//   node bench/startup.mjs [runs]
import { readFileSync, readdirSync } from 'node:fs';
import { startApp } from '../desktop/ui/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 5);

function rssKiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

function descendants(pid) {
  const kids = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(d));
    } catch {
      /* gone */
    }
  }
  const out = [];
  const walk = (p) => (kids.get(p) ?? []).forEach((k) => (out.push(k), walk(k)));
  walk(pid);
  return out;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const paint = [];
const own = [];
const total = [];
for (let i = 0; i < runs; i++) {
  const spawnedAt = Date.now();
  const app = await startApp();
  const fcpEpoch = await app.page.evaluate(async () => {
    for (let k = 0; k < 100; k++) {
      const e = performance.getEntriesByName('first-contentful-paint')[0];
      if (e) return performance.timeOrigin + e.startTime;
      await new Promise((r) => setTimeout(r, 50));
    }
    return null;
  });
  await new Promise((r) => setTimeout(r, 1500)); // settle
  const pid = app.child.pid;
  paint.push(fcpEpoch === null ? NaN : fcpEpoch - spawnedAt);
  own.push(rssKiB(pid) / 1024);
  total.push((rssKiB(pid) + descendants(pid).reduce((s, p) => s + rssKiB(p), 0)) / 1024);
  await app.close();
}
console.log(`runs: ${runs}`);
console.log(`start to first paint: median ${median(paint).toFixed(0)} ms (all: ${paint.map((x) => x.toFixed(0)).join(', ')})`);
console.log(`memory after start-up, program process: median ${median(own).toFixed(1)} MiB`);
console.log(`memory after start-up, with web engine processes: median ${median(total).toFixed(1)} MiB`);
