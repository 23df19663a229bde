// The processes of a running program and the processor time they consume
// (utime + stime from /proc, which holds on a busy machine), for the benchmarks.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

/** Clock ticks a second of /proc's times. */
export const HZ = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

const statFields = (pid) => {
  const s = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return s.slice(s.lastIndexOf(')') + 2).split(' ');
};

/** `root` and every process below it. */
export function tree(root) {
  const kids = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const ppid = Number(statFields(d)[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(d));
    } catch {
      /* gone */
    }
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) out.push(...(kids.get(out[i]) ?? []));
  return out;
}

/** Processor ticks (user + system) of each process. */
export function ticks(pids) {
  const m = new Map();
  for (const pid of pids)
    try {
      const f = statFields(pid);
      m.set(pid, Number(f[11]) + Number(f[12]));
    } catch {
      /* gone */
    }
  return m;
}

/**
 * Share of one core, in per cent, and processor seconds that `pids()`
 * consumed while `during` ran.
 */
export async function cpuShare(pids, during) {
  const t0 = performance.now();
  const a = ticks(pids());
  const result = await during();
  const b = ticks(pids());
  const secs = (performance.now() - t0) / 1000;
  let used = 0;
  for (const [pid, t] of b) used += t - (a.get(pid) ?? 0); // a process born in the window counts whole
  return { share: (100 * used) / HZ / secs, seconds: used / HZ, result };
}
