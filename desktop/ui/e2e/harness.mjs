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

async function waitForCdp(port, child, ms) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (child.exitCode !== null) throw new Error(`the program exited with ${child.exitCode}`);
    try {
      const r = await fetch(`http://127.0.0.1:${port}/json/version`);
      if (r.ok) return;
    } catch {
      /* not up yet */
    }
    await new Promise((r) => setTimeout(r, 150));
  }
  throw new Error('the program did not open its DevTools port');
}

/**
 * Starts the program with private XDG folders. Options: env (extra
 * variables), home (reuse a folder tree), ready (false: do not wait for the
 * page's scripts). Answers { page, browser, child,
 * home, stderr(), close() }.
 */
export async function startApp(opts = {}) {
  const home = opts.home ?? mkdtempSync(join(tmpdir(), 'zr-e2e-'));
  const port = await freePort();
  const env = {
    ...process.env,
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
  const page = await mainPage(browser, 20000);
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

async function mainPage(browser, ms) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    for (const ctx of browser.contexts())
      for (const p of ctx.pages()) if (p.url().startsWith('app://')) return p;
    await new Promise((r) => setTimeout(r, 150));
  }
  throw new Error('no page of the program appeared');
}
