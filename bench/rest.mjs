// What the program costs at rest on a real X display without a graphics card
// (software rendering), all its processes together (the program and the web
// engine's helper processes):
// - processor: the Operate view (its globe on screen) left alone for a window
//   of `seconds` in each theme, first with nothing connected, then with
//   rigctld's dummy radio connected and a DX-cluster node on loopback sending
//   a spot every 5 s; the processor time the processes consumed in the window
//   (utime + stime from /proc, robust on a busy machine), as a share of one core,
//   with the harness's DevTools connection closed for the window;
// - memory: the proportional set size (PSS, /proc/<pid>/smaps_rollup) after
//   start with a generated store of 100,000 contacts, and after visiting every
//   view and coming back to Operate.
// The display is $DISPLAY when set (its X server is then not counted), else an
// Xvfb of its own, whose processor time is printed apart.
//   node bench/rest.mjs [seconds] [memory|processor]   (default: 60 s, both)
// ZR_BENCH_JSON names a file for the figures as JSON (bench/run.mjs reads it).
// ZR_TRACE names a file for the engine's timeline of 10 s of the radio-connected
// rest in the first theme (load it in a trace viewer to see what still draws).
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP_ID, endChild, startApp, startRigctld, until } from '../desktop/ui/e2e/harness.mjs';
import { writeLogStore } from '../desktop/ui/e2e/logStore.mjs';
import { cpuShare, HZ, ticks, tree } from './procs.mjs';
import { timelineOf } from './timeline.mjs';

const seconds = Number(process.argv[2] ?? 60);
const only = process.argv[3] ?? null;
const THEMES = ['dark', 'light', 'neon'];
const CONTACTS = 100_000;
const SETTLE_MS = 5000;
// Start-up is not rest: once, 20–40 s after the window shows, the page's engine
// does about 0.3 s of work on its thread pool (its collector after the page's
// first load, which also gives back about 10 MB), which would fall into the
// first theme's window and into the memory read after start.
const START_MS = 40_000;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// ------------------------------------------------------------ processes

/** PSS of the processes, in MB (10^6 bytes). */
function pssMB(pids) {
  let kib = 0;
  for (const pid of pids)
    try {
      kib += Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)[1]);
    } catch {
      /* gone */
    }
  return (kib * 1024) / 1e6;
}

/** PSS once it has stopped moving: three readings a second apart within 2 MB (at most 60 s). */
async function settledPss(pids) {
  const seen = [];
  await until(
    () => {
      seen.push(pssMB(pids()));
      const last = seen.slice(-3);
      return last.length === 3 && Math.max(...last) - Math.min(...last) < 2;
    },
    { every: 1000, timeout: 60000, what: 'the memory to settle' },
  );
  return seen.at(-1);
}

// ------------------------------------------------------------ peers

/** The X display: $DISPLAY, or an Xvfb of its own (answers its process too). */
async function display() {
  if (process.env.DISPLAY) return { name: process.env.DISPLAY, server: null };
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((res, rej) => {
    let got = '';
    server.stdio[3].on('data', (d) => {
      got += d;
      if (got.includes('\n')) res(got.trim());
    });
    server.once('exit', (c) => rej(new Error(`Xvfb exited with ${c}`)));
  });
  return { name: `:${number}`, server };
}

/** A DX-cluster node on loopback: a login prompt, then a spot every `everyMs`. */
function spotNode(everyMs) {
  const sockets = new Set();
  let n = 0;
  const spot = () => {
    const t = new Date();
    const hhmm = `${String(t.getUTCHours()).padStart(2, '0')}${String(t.getUTCMinutes()).padStart(2, '0')}Z`;
    const call = `DL${n % 10}${String.fromCharCode(65 + (n % 26), 65 + ((n / 26) % 26))}`;
    n++;
    const khz = (14000 + (n % 300) + 0.1).toFixed(1);
    return `DX de OH6XY:${khz.padStart(13)}  ${call.padEnd(13)}CW 22 dB 25 WPM                ${hhmm}\r\n`;
  };
  const server = createServer((sock) => {
    sockets.add(sock);
    sock.on('error', () => {});
    sock.on('close', () => sockets.delete(sock));
    sock.write('ZR test node\r\nlogin: ');
    sock.once('data', () => sock.write('Hello, welcome to the test node\r\n'));
  });
  const timer = setInterval(() => {
    const line = spot();
    for (const s of sockets) s.write(line);
  }, everyMs);
  const close = () => {
    clearInterval(timer);
    for (const s of sockets) s.destroy();
    return new Promise((r) => server.close(() => r()));
  };
  return new Promise((res) => server.listen(0, '127.0.0.1', () => res({ port: server.address().port, close })));
}

/** A home folder with `settings`, and with a generated store of `contacts` when asked. */
function home(settings, contacts = 0) {
  const dir = mkdtempSync(join(tmpdir(), 'zr-bench-rest-'));
  mkdirSync(join(dir, 'config', APP_ID), { recursive: true, mode: 0o700 });
  writeFileSync(join(dir, 'config', APP_ID, 'settings.json'), JSON.stringify(settings), { mode: 0o600 });
  if (contacts > 0) writeLogStore(join(dir, 'data', APP_ID, 'qso_log.sqlite3'), contacts);
  return dir;
}

const STATION = { call: 'ZR1TST', grid: 'JN58td' };
const QUIET = { usage_stats: false };

// ------------------------------------------------------------ the runs

const x = await display();
const xTicks = () => (x.server ? [...ticks([x.server.pid]).values()][0] ?? 0 : 0);
const figures = { seconds, cpu: {}, xserver: {}, memory: {} };
// As users run it: the real display, the engine's own choice of drawing (no flags but the sandbox's).
const env = { QT_QPA_PLATFORM: 'xcb', DISPLAY: x.name, QTWEBENGINE_CHROMIUM_FLAGS: '--no-sandbox' };
const peers = [];

async function launch(dir) {
  const app = await startApp({ home: dir, env });
  await app.page.getByTestId('shell').waitFor({ timeout: 30000 });
  return app;
}

const inOperate = async (page) => {
  await page.evaluate(() => window.__store.getState().setView('operate'));
  await page.getByTestId('globe-map').waitFor();
};

/**
 * The rest in each theme: `seconds` of the Operate view after SETTLE_MS. The
 * harness's DevTools connection is closed for the settling and the window (an
 * operator's program serves no debugger) and opened again to switch the theme.
 */
async function restInThemes(app, label, trace) {
  await inOperate(app.page);
  await pause(START_MS);
  for (const theme of THEMES) {
    if (theme !== THEMES[0]) await app.attach();
    const { page } = app;
    await page.evaluate((t) => window.__store.getState().update((d) => ({ ...d, display: { ...d.display, theme: t, low_power: false } })), theme);
    await until(() => page.evaluate((t) => document.documentElement.dataset.theme === t, theme), { what: `the ${theme} theme` });
    if (trace && theme === THEMES[0]) {
      await pause(SETTLE_MS);
      const tracer = await timelineOf(page, TRACE_CATEGORIES);
      const { events } = await tracer(() => pause(10_000));
      writeFileSync(trace, JSON.stringify({ traceEvents: events }));
      console.log(`timeline of 10 s written to ${trace}`);
    }
    await app.detach();
    await pause(SETTLE_MS);
    const x0 = xTicks();
    const { share } = await cpuShare(() => tree(app.child.pid), () => pause(seconds * 1000));
    figures.cpu[`${label}, ${theme}`] = share;
    if (x.server) figures.xserver[`${label}, ${theme}`] = (100 * (xTicks() - x0)) / HZ / seconds;
    console.log(`  ${label}, ${theme}: ${share.toFixed(2)} % of a core`);
  }
}

// What the engine draws: the main thread's timeline and its frames.
const TRACE_CATEGORIES = 'devtools.timeline,disabled-by-default-devtools.timeline.frame';

const dirs = [];
try {
  // Memory: start with 100,000 contacts, then every view and back to Operate.
  if (only !== 'processor') {
    const dir = home({ station: STATION, advanced: QUIET }, CONTACTS);
    dirs.push(dir);
    const app = await launch(dir);
    try {
      const { page } = app;
      const pids = () => tree(app.child.pid);
      await inOperate(page);
      await until(() => page.evaluate(() => window.__store.getState().logWhere !== null), { what: 'the contact log' });
      await pause(START_MS);
      figures.memory.start = await settledPss(pids);
      console.log(`  memory after start, ${CONTACTS.toLocaleString('en')} contacts: ${figures.memory.start.toFixed(0)} MB`);
      for (const view of ['log', 'cluster', 'pota', 'sota', 'map', 'awards', 'stats', 'health']) {
        await page.evaluate((v) => window.__store.getState().setView(v), view);
        await until(() => page.evaluate((v) => document.querySelector(`.vf[data-view="${v}"]`) !== null && document.querySelector('.vf .centre-note')?.textContent !== 'Loading…', view), {
          what: `the ${view} view`,
        });
        // The views that read the log: until their figures are in.
        if (view === 'log') {
          await page.getByTestId('log-view').locator('.seg button', { hasText: 'All' }).click();
          await page.getByTestId('log-row').first().waitFor({ timeout: 30000 });
        }
        if (view === 'stats') await page.locator('[data-testid=stats-view][data-loaded=true]').waitFor({ timeout: 60000 });
        if (view === 'map') await page.locator('[data-testid=globe-map][data-outlines="110m 50m"]').waitFor({ timeout: 30000 });
      }
      await inOperate(page);
      figures.memory.views = await settledPss(pids);
      const cdp = await page.context().newCDPSession(page);
      const heap = await cdp.send('Runtime.getHeapUsage');
      await cdp.detach();
      figures.memory.scriptHeap = heap.usedSize / 2 ** 20;
      if (process.env.ZR_PSS_EACH) for (const pid of pids()) console.log(`    ${pid} ${readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').slice(0, 2).join(' ').slice(-60)}: ${pssMB([pid]).toFixed(1)} MB`);
      console.log(`  memory after every view and back to Operate: ${figures.memory.views.toFixed(0)} MB (the page's script heap: ${figures.memory.scriptHeap.toFixed(1)} MiB in use of ${(heap.totalSize / 2 ** 20).toFixed(1)} MiB)`);
    } finally {
      await app.close({ keepHome: true });
    }
  }

  // Processor, nothing connected.
  if (only !== 'memory') {
    const dir = home({ station: STATION, advanced: QUIET });
    dirs.push(dir);
    const app = await launch(dir);
    try {
      await restInThemes(app, 'nothing connected', null);
    } finally {
      await app.close({ keepHome: true });
    }
  }

  // Processor, the radio connected and a node sending a spot every 5 s.
  if (only !== 'memory') {
    const rig = await startRigctld();
    peers.push(() => rig.stop());
    const node = await spotNode(5000);
    peers.push(() => node.close());
    const key = `127.0.0.1:${node.port}`;
    const dir = home({
      station: STATION,
      advanced: QUIET,
      radio: { connection: 'rigctld', rigctld_host: '127.0.0.1', rigctld_port: rig.port, auto_connect: true },
      services: { cluster_hosts: [key], cluster_auto_hosts: [key], cluster_auto: true },
    });
    dirs.push(dir);
    const app = await launch(dir);
    try {
      const { page } = app;
      await until(() => page.evaluate(() => window.__store.getState().rig.online), { what: 'the radio' });
      await until(() => page.evaluate(() => window.__store.getState().clusterSpots.length > 0), { timeout: 30000, what: 'the first spot' });
      await restInThemes(app, 'radio and cluster', process.env.ZR_TRACE ?? null);
    } finally {
      await app.close({ keepHome: true });
    }
  }
} finally {
  for (const stop of peers.reverse()) await stop();
  if (x.server) await endChild(x.server);
  for (const d of dirs) rmSync(d, { recursive: true, force: true });
}

const row = (what, v, unit, target) =>
  `${what.padEnd(58)} ${v.toFixed(unit === '%' ? 2 : 0).padStart(7)} ${unit.padEnd(2)}  target ≤ ${String(target).padStart(3)} ${unit.padEnd(2)}  ${v <= target ? 'met' : 'NOT MET'}`;
console.log(`\nAt rest on ${x.name} (software rendering), all the program's processes, ${seconds} s each:`);
for (const [what, v] of Object.entries(figures.cpu)) console.log(row(`  processor, Operate view, ${what}`, v, '%', what.startsWith('nothing') ? 1 : 3));
if (x.server) for (const [what, v] of Object.entries(figures.xserver)) console.log(`  (the X server itself, ${what}: ${v.toFixed(2)} %)`);
if (figures.memory.start !== undefined) {
  console.log(row(`  memory (PSS) after start, ${CONTACTS.toLocaleString('en')} contacts`, figures.memory.start, 'MB', 300));
  console.log(row('  memory (PSS) after every view, back in Operate', figures.memory.views, 'MB', 360));
}
if (process.env.ZR_BENCH_JSON) writeFileSync(process.env.ZR_BENCH_JSON, JSON.stringify(figures));
