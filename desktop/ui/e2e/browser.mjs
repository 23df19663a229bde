// The page in Debian's Chromium: build it, serve folders on loopback, launch
// the browser with the flags this closed network needs.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { after, before } from 'node:test';
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
/** The browser demo build of the page (on the demo back end); the program embeds dist/ instead. */
export const dist = join(uiDir, 'dist-demo');

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.png': 'image/png',
  '.json': 'application/json',
};

/** Builds the browser demo of the page into `dist` (fails the test when the build fails). */
export function buildPage() {
  const build = spawnSync('npm', ['run', 'build:demo', '--silent'], { cwd: uiDir, encoding: 'utf8' });
  assert.equal(build.status, 0, `page build failed:\n${build.stdout}\n${build.stderr}`);
}

/** A request handler serving the files of `dir` under the URL prefix `prefix` ("/" or "/x/"). */
export function serveDir(dir, prefix = '/') {
  return (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname).slice(prefix.length - 1);
    const file = normalize(join(dir, path === '/' ? 'index.html' : path));
    if (!file.startsWith(dir) || !existsSync(file) || !statSync(file).isFile()) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  };
}

/** Starts a loopback HTTP server with `handler`; answers { server, base }. */
export async function listenLoopback(handler) {
  const server = createServer(handler);
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, base: `http://127.0.0.1:${server.address().port}/` };
}

/**
 * Debian's Chromium, headless, with no background traffic: no host name
 * resolves (the pages are served on 127.0.0.1), so the browser's own services
 * (sign-in, autofill) reach nothing.
 */
export function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-features=AutofillServerCommunication',
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
    ],
  });
}

/**
 * For a test file on the built page: builds it before the tests, serves it
 * on loopback and launches Chromium; stops both after them. The answer's
 * `base` and `browser` are set once the tests run.
 */
export function builtPageInBrowser() {
  const env = { base: '', browser: null, server: null };
  before(async () => {
    buildPage();
    ({ server: env.server, base: env.base } = await listenLoopback(serveDir(dist)));
    env.browser = await launchChromium();
  });
  after(async () => {
    await env.browser?.close();
    await new Promise((r) => (env.server ? env.server.close(r) : r()));
  });
  return env;
}
