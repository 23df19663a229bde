// Starts the real program headless with its DevTools port open, connects
// playwright over CDP and hands the test the main window's page.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttpsServer } from 'node:https';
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

/** Sets the main window to the smallest size, 1120 x 720, and waits until the page has it. */
/** Ends a child process: `signal`, then SIGKILL after 5 s; resolves once it has exited. */
export function endChild(child, signal = 'SIGTERM') {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((r) => {
    const t = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => {
      clearTimeout(t);
      r();
    });
    child.kill(signal);
  });
}

export async function smallestWindow(page) {
  await page.evaluate(() => window.__windows.setOuter('main', { x: 0, y: 0, w: 1120, h: 720 }));
  await until(() => page.evaluate(() => window.innerWidth === 1120 && window.innerHeight === 720), { what: 'the smallest window' });
}

/** Waits for the program's shell, opens the Log view from the rail and answers the view once it is shown. */
export async function openLogView(page) {
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Log', exact: true }).click();
  const view = page.getByTestId('log-view');
  await view.waitFor();
  return view;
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

/**
 * Sends `page` to `url` and answers the error text of the document request
 * when the program refuses the navigation ("net::ERR_ABORTED", cancelled).
 */
export async function tryNavigation(page, url, { timeout = 10000 } = {}) {
  const cdp = await page.context().newCDPSession(page);
  let timer;
  try {
    const refused = new Promise((resolve, reject) => {
      cdp.on('Network.loadingFailed', (e) => e.type === 'Document' && e.canceled && resolve(e.errorText));
      timer = setTimeout(() => reject(new Error(`the navigation to ${url} was not refused`)), timeout);
    });
    await cdp.send('Network.enable');
    await page.evaluate((u) => {
      window.location.href = u;
    }, url);
    return await refused;
  } finally {
    clearTimeout(timer);
    await cdp.detach().catch(() => {});
  }
}

/** Resolves with the exit code (or signal), or 'running' when the process is still up after `ms`. */
export function exitWithin(child, ms) {
  if (child.exitCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolve) => {
    const onExit = (code, signal) => {
      clearTimeout(timer);
      resolve(code ?? signal);
    };
    const timer = setTimeout(() => {
      child.off('exit', onExit);
      resolve('running');
    }, ms);
    child.once('exit', onExit);
  });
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
  // Neither the answer nor the detach comes when the program has ended.
  const sent = cdp.send('Target.closeTarget', { targetId: app.mainTarget }).catch(() => {});
  await Promise.race([sent, exitWithin(app.child, 2000)]);
  await Promise.race([cdp.detach().catch(() => {}), exitWithin(app.child, 2000)]);
}

export const APP_ID = 'com.quorvex.zeriruru';

/** The programs running on each home folder, by the folder's path. */
const programsOn = new Map();

/**
 * A home folder for `startApp({ home })`, removed after the test `t`: with
 * "settings.json" (mode 0600) holding `settings` when given. Answers { home,
 * file (the settings file), data (the application data folder) }.
 */
export function newHome(t, settings = null) {
  const home = mkdtempSync(join(tmpdir(), 'zr-e2e-'));
  // A test's after-hooks run in the order they were added, so this one comes
  // before the close of a program started later on this home: the programs
  // still running on it are ended first, or they would go on writing into
  // the folder while it is removed.
  t.after(async () => {
    await Promise.all([...(programsOn.get(home) ?? [])].map((child) => endChild(child)));
    rmSync(home, { recursive: true, force: true });
  });
  const config = join(home, 'config', APP_ID);
  mkdirSync(config, { recursive: true, mode: 0o700 });
  if (settings !== null) writeFileSync(join(config, 'settings.json'), JSON.stringify(settings), { mode: 0o600 });
  return { home, file: join(config, 'settings.json'), data: join(home, 'data', APP_ID) };
}

/**
 * A DX-cluster node on loopback that sends `bytes` up to `prompt`, reads the
 * callsign line, sends the rest and hangs up (or, with `hangUp: false`, stays
 * on the line until closed). Answers { port, seen: { login }, close() }.
 */
export function replayNode(bytes, prompt, { hangUp = true } = {}) {
  const cut = bytes.indexOf(prompt) + prompt.length;
  const seen = { login: null };
  const sockets = new Set();
  const server = createServer((sock) => {
    sockets.add(sock);
    sock.on('close', () => sockets.delete(sock));
    let got = Buffer.alloc(0);
    sock.on('data', (d) => {
      got = Buffer.concat([got, d]);
      const end = got.indexOf('\r\n');
      if (seen.login === null && end >= 0) {
        seen.login = got.subarray(0, end + 2).toString('latin1');
        if (hangUp) sock.end(bytes.subarray(cut));
        else sock.write(bytes.subarray(cut));
      }
    });
    sock.on('error', () => {});
    sock.write(bytes.subarray(0, cut));
  });
  const close = () => {
    for (const s of sockets) s.destroy();
    return new Promise((r) => server.close(() => r()));
  };
  return new Promise((res) => server.listen(0, '127.0.0.1', () => res({ port: server.address().port, seen, close })));
}

/**
 * Starts the program with private XDG folders, every outside address on
 * closed loopback ports, and ZR_TEST_HOOKS=1 so the page hands the test its
 * back end, windows and store (window.__backend, __windows, __store).
 * Options: env (extra variables; they win over the loopback defaults), home
 * (reuse a folder tree), ready (false: do not wait for the page's scripts),
 * testHooks (false: start the program as an operator does, without the
 * variable; the page is ready once its shell is shown). Answers { page,
 * browser, child, home, stderr(), invoke(), detach(), attach(), close() }.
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
    ZR_TEST_HOOKS: '1',
    ...opts.env,
  };
  if (opts.testHooks === false) delete env.ZR_TEST_HOOKS;
  const child = spawn(appPath(), [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  if (!programsOn.has(home)) programsOn.set(home, new Set());
  programsOn.get(home).add(child);
  child.once('exit', () => programsOn.get(home)?.delete(child));
  let err = '';
  let out = '';
  child.stderr.on('data', (d) => (err += d));
  child.stdout.on('data', (d) => (out += d));
  const started = Date.now();
  await waitForCdp(port, child, 30000);
  const connect = async () => {
    const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true });
    return { browser, page: await findPage(browser, (url) => url.startsWith('app://'), { what: 'the main page of the program' }) };
  };
  const { browser, page } = await connect();
  // `ready: false` for a page whose scripts are not meant to run.
  if (opts.ready !== false && opts.testHooks === false) await page.getByTestId('shell').waitFor({ timeout: 20000 });
  else if (opts.ready !== false) await page.waitForFunction(() => window.__backend !== undefined, null, { timeout: 20000 });
  const app = {
    page,
    browser,
    /**
     * Closes the DevTools connection, the program running on, so that a
     * benchmark's reading leaves out what serving the debugger costs;
     * `attach()` connects again and puts the new browser and page in place
     * of the old ones.
     */
    async detach() {
      await app.browser.close();
    },
    async attach() {
      Object.assign(app, await connect());
    },
    child,
    home,
    startedMs: Date.now() - started,
    stderr: () => err,
    stdout: () => out,
    /** Calls a command as the page does: { ok, value } or { ok: false, error }. */
    invoke: (name, args = {}) =>
      app.page.evaluate(
        ([n, a]) =>
          window.__backend.invoke(n, a).then(
            (value) => ({ ok: true, value }),
            (error) => ({ ok: false, error: String(error) }),
          ),
        [name, args],
      ),
    async close({ keepHome = false } = {}) {
      await app.browser.close().catch(() => {});
      await endChild(child);
      if (!keepHome && !opts.home) rmSync(home, { recursive: true, force: true });
    },
  };
  return app;
}

// Listening sockets from the kernel's table: connecting to rigctld just to
// see whether it is up can upset its client handling.
function listening(port) {
  const hex = `0100007F:${port.toString(16).toUpperCase().padStart(4, '0')} `;
  return readFileSync('/proc/net/tcp', 'utf8')
    .split('\n')
    .some((l) => l.includes(hex) && l.includes(' 0A '));
}

/**
 * Hamlib's rigctld with the dummy radio on a free loopback port (or on
 * `port`, to bring back one that was stopped); answers { port, stop }. `args`
 * go to rigctld as well (['-P', 'RIG'] lets the dummy radio be keyed).
 */
export async function startRigctld(args = [], port = null) {
  port = port ?? (await freePort());
  const child = spawn('rigctld', ['-m', '1', '-T', '127.0.0.1', '-t', String(port), ...args], { stdio: 'ignore' });
  await until(
    () => {
      if (child.exitCode !== null) throw new Error(`rigctld exited with ${child.exitCode}`);
      return listening(port);
    },
    { what: 'rigctld to listen' },
  );
  return { port, stop: () => endChild(child, 'SIGKILL') };
}

/** One rigctl command against the rigctld on `port`; answers its output lines. */
export function rigctl(port, ...args) {
  return execFileSync('rigctl', ['-m', '2', '-r', `127.0.0.1:${port}`, ...args], { encoding: 'utf8', timeout: 10000 }).trim().split('\n');
}

/** The test certificate authority the program's own tests trust (desktop/tests/tls). */
export const TEST_CA_FILE = join(repoRoot, 'desktop/tests/tls/test-ca.pem');

/**
 * A loopback HTTPS server with the test authority's certificate for
 * 127.0.0.1: `handler({ method, path, query, body, headers })` answers
 * { status, body, type } (or a promise of it). Every request is kept in
 * `seen`. Answers { base, seen, close() }; give the program
 * ZR_HTTP_CA_FILE = TEST_CA_FILE so it trusts the server (the check stays on).
 */
export async function httpsPeer(handler) {
  const tls = join(repoRoot, 'desktop/tests/tls');
  const seen = [];
  const server = createHttpsServer({ key: readFileSync(join(tls, 'server.key')), cert: readFileSync(join(tls, 'server.pem')) }, (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const url = new URL(req.url, 'https://127.0.0.1');
      const r = { method: req.method, path: url.pathname, query: url.searchParams, body: Buffer.concat(chunks).toString('latin1'), headers: req.headers };
      seen.push(r);
      let a;
      try {
        a = await handler(r);
      } catch (e) {
        a = { status: 500, body: String(e) };
      }
      res.writeHead(a.status ?? 200, { 'content-type': a.type ?? 'text/plain' });
      res.end(a.body ?? '');
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const close = () =>
    new Promise((r) => {
      server.closeAllConnections?.();
      server.close(() => r());
    });
  return { base: `https://127.0.0.1:${server.address().port}`, seen, close };
}
