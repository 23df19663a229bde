// Starts the real program headless with its DevTools port open, connects
// playwright over CDP and hands the test the main window's page.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../../..');

/** The built program: $ZR_APP, or build/desktop/zor-ze-riruru. */
export function appPath() {
  return process.env.ZR_APP ?? join(repoRoot, 'build/desktop/zor-ze-riruru');
}

/**
 * Where the program would reach out on its own (update check, usage ping,
 * reachability probe, solar feed, every online service): a loopback port that
 * nothing listens on. Every program the harness starts gets these; a test
 * that runs a peer passes its own value in `env`.
 */
const CLOSED = '127.0.0.1:9';
const LOOPBACK_ONLY = Object.freeze({
  ZR_SITE_HOST: CLOSED,
  ZR_NET_PROBE: CLOSED,
  ...Object.fromEntries(
    ['QRZ_XML', 'QRZ_LOGBOOK', 'QSLMASTER', 'LOTW', 'EQSL', 'POTA', 'SOTA', 'PSK', 'SOLAR'].map((s) => [`ZR_${s}_URL`, `https://${CLOSED}`]),
  ),
});

/**
 * Waits until `check()` (may be async) answers a truthy value and answers it;
 * throws "timed out waiting for <what>" after `timeout` ms.
 */
export async function until(check, { timeout = 20000, every = 50, what = 'the condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

export function freePort() {
  return new Promise((res, rej) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
    s.on('error', rej);
  });
}

function waitForCdp(port, child, timeout) {
  return until(
    async () => {
      if (child.exitCode !== null) throw new Error(`the program exited with ${child.exitCode}`);
      try {
        return (await fetch(`http://127.0.0.1:${port}/json/version`)).ok;
      } catch {
        return false; // not up yet
      }
    },
    { timeout, every: 150, what: 'the program to open its DevTools port' },
  );
}

/** The first page of the program whose URL passes `test`. */
export function findPage(browser, test, { timeout = 20000, what = 'a page of the program' } = {}) {
  return until(() => browser.contexts().flatMap((c) => c.pages()).find((p) => test(p.url())), { timeout, every: 150, what });
}

/** Resolves with the exit code (or signal), or 'running' when the process is still up after `ms`. */
export function exitWithin(child, ms) {
  const exited =
    child.exitCode !== null ? Promise.resolve(child.exitCode) : new Promise((r) => child.once('exit', (code, signal) => r(code ?? signal)));
  let timer;
  const running = new Promise((r) => (timer = setTimeout(() => r('running'), ms)));
  return Promise.race([exited, running]).finally(() => clearTimeout(timer));
}

/**
 * A close request on the main window from outside the page, as the title bar
 * would send it. No answer comes when the close ends the program.
 */
export async function requestClose(app) {
  const cdp = await app.browser.newBrowserCDPSession();
  if (!app.mainTarget) {
    const { targetInfos } = await cdp.send('Target.getTargets');
    const main = targetInfos.find((t) => t.type === 'page' && t.url.startsWith('app://') && !t.url.includes('popout'));
    if (!main) throw new Error('the main page is not a target');
    app.mainTarget = main.targetId;
  }
  const sent = cdp.send('Target.closeTarget', { targetId: app.mainTarget }).catch(() => {});
  await Promise.race([sent, exitWithin(app.child, 2000)]);
  await cdp.detach().catch(() => {});
}

/**
 * Starts the program with private XDG folders, every outside address on
 * closed loopback ports. Options: env (extra variables; they win over the
 * loopback defaults), home (reuse a folder tree), ready (false: do not wait
 * for the page's scripts). Answers { page, browser, child, home, stderr(),
 * invoke(), close() }.
 */
export async function startApp(opts = {}) {
  const home = opts.home ?? mkdtempSync(join(tmpdir(), 'zr-e2e-'));
  const port = await freePort();
  const env = {
    ...process.env,
    ...LOOPBACK_ONLY,
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    QT_QPA_PLATFORM: process.env.QT_QPA_PLATFORM ?? 'offscreen',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --no-sandbox',
    ...opts.env,
  };
  const child = spawn(appPath(), [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  child.stdout.on('data', () => {});
  const started = Date.now();
  await waitForCdp(port, child, 30000);
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true });
  const page = await findPage(browser, (url) => url.startsWith('app://'), { what: 'the main page of the program' });
  // `ready: false` for a page whose scripts are not meant to run.
  if (opts.ready !== false) await page.waitForFunction(() => window.__backend !== undefined, null, { timeout: 20000 });
  return {
    page,
    browser,
    child,
    home,
    startedMs: Date.now() - started,
    stderr: () => err,
    /** Calls a command as the page does: { ok, value } or { ok: false, error }. */
    invoke: (name, args = {}) =>
      page.evaluate(
        ([n, a]) =>
          window.__backend.invoke(n, a).then(
            (value) => ({ ok: true, value }),
            (error) => ({ ok: false, error: String(error) }),
          ),
        [name, args],
      ),
    async close({ keepHome = false } = {}) {
      await browser.close().catch(() => {});
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((r) => {
          const t = setTimeout(() => {
            child.kill('SIGKILL');
            r();
          }, 5000);
          child.once('exit', () => {
            clearTimeout(t);
            r();
          });
        });
      }
      if (!keepHome && !opts.home) rmSync(home, { recursive: true, force: true });
    },
  };
}
