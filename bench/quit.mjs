// How long the program takes to end, on an X display with a window manager
// (Xvfb and twm) and a log of 100,000 contacts, once its page has started
// and read the log: from SIGTERM, SIGINT and SIGHUP (a logout, a shutdown,
// Ctrl+C), and from "Yes" in the close dialog, to the moment the process has
// exited. With rigctld on the PATH a dummy radio is connected and keyed, so
// the transmitter is released on the way out as with a real radio.
// Run after a build: node bench/quit.mjs [runs] [contacts]
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP_ID, requestClose, rigctl, startApp, startRigctld } from '../desktop/ui/e2e/harness.mjs';
import { writeLogStore } from '../desktop/ui/e2e/logStore.mjs';
import { onPath, startTwm, startXvfb } from '../desktop/ui/e2e/xdisplay.mjs';

const runs = Number(process.argv[2] ?? 5);
const contacts = Number(process.argv[3] ?? 100_000);
const TARGET_MS = 2000;

const home = mkdtempSync(join(tmpdir(), 'zr-bench-quit-'));
const xvfb = await startXvfb();
const wm = startTwm(xvfb.display, home);
const rig = onPath('rigctld') ? await startRigctld(['-P', 'RIG']) : null;
mkdirSync(join(home, 'config', APP_ID), { recursive: true });
writeFileSync(
  join(home, 'config', APP_ID, 'settings.json'),
  JSON.stringify({
    station: { call: 'ZR1TST', grid: 'JN58td' },
    advanced: { usage_stats: false },
    radio: rig ? { connection: 'rigctld', rigctld_port: rig.port, auto_connect: true } : { auto_connect: false },
  }),
);
writeLogStore(join(home, 'data', APP_ID, 'qso_log.sqlite3'), contacts);

/** Starts the program and waits until it has read the log (and connected the radio); answers the app. */
async function started() {
  const app = await startApp({ home, env: { QT_QPA_PLATFORM: 'xcb', DISPLAY: xvfb.display } });
  const { page } = app;
  await page.getByTestId('shell').waitFor({ timeout: 30000 });
  await page.waitForFunction((n) => window.__store.getState().logWhere?.count === n, contacts, { timeout: 60000 });
  await page.waitForFunction(() => Object.keys(window.__store.getState().worked).length > 0, null, { timeout: 60000 });
  // The close request is held for the page once its first internet check has answered.
  await page.getByTestId('footer').locator('[title="Internet"] .conn-light[data-state]').waitFor({ timeout: 30000 });
  if (rig) {
    await page.waitForFunction(() => window.__store.getState().rig.online, null, { timeout: 30000 });
    rigctl(rig.port, 'T', '1');
  }
  return app;
}

/** Milliseconds from `start()` to the process's exit; its exit code is kept in `codes`. */
async function timeExit(app, start, codes) {
  const exited = new Promise((r) => app.child.once('exit', (code, signal) => r(code ?? signal)));
  const t0 = performance.now();
  try {
    await start();
  } catch {
    // The program may end before the press has been answered.
  }
  const code = await exited;
  const ms = performance.now() - t0;
  codes.add(String(code));
  await app.close({ keepHome: true });
  return ms;
}

// Each way: what is done before the clock starts, and what starts the quit.
const dialog = (app) => app.page.getByRole('alertdialog');
const WAYS = {
  SIGTERM: { start: (app) => app.child.kill('SIGTERM') },
  SIGINT: { start: (app) => app.child.kill('SIGINT') },
  SIGHUP: { start: (app) => app.child.kill('SIGHUP') },
  'close dialog, Yes': {
    prepare: async (app) => {
      await requestClose(app);
      await dialog(app).getByText('Close — Are you sure?').waitFor({ timeout: 10000 });
    },
    start: (app) => dialog(app).getByRole('button', { name: 'Yes' }).click(),
  },
};

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const results = Object.fromEntries(Object.keys(WAYS).map((w) => [w, { ms: [], codes: new Set() }]));
try {
  for (let i = 0; i < runs; i++)
    for (const [way, { prepare, start }] of Object.entries(WAYS)) {
      const app = await started();
      await prepare?.(app);
      results[way].ms.push(await timeExit(app, () => start(app), results[way].codes));
    }
} finally {
  await rig?.stop();
  await wm.stop();
  await xvfb.stop();
  rmSync(home, { recursive: true, force: true });
}

console.log(`quit times, ${runs} runs each, ${contacts} contacts${rig ? ', rigctld keyed' : ''} (target ≤ ${TARGET_MS} ms)`);
for (const [way, { ms, codes }] of Object.entries(results)) {
  const worst = Math.max(...ms);
  const met = worst <= TARGET_MS ? 'met' : 'NOT MET';
  console.log(
    `${way.padEnd(20)} median ${median(ms).toFixed(0).padStart(6)} ms  worst ${worst.toFixed(0).padStart(6)} ms  ${met}  exit ${[...codes].join(',')}  (all: ${ms.map((x) => x.toFixed(0)).join(', ')})`,
  );
}
