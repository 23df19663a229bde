// The real program against damaged files and hostile calls: a settings file
// it cannot read is kept and the operator told, arguments nested a million
// deep are refused and the program goes on, pages of another host of the app
// scheme are not opened, and the web engine keeps to the program's folders.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, tryNavigation } from './harness.mjs';

const ID = 'com.quorvex.zeriruru';

// Cut off in the middle of a write: the call, the grid and a password; or
// cut off before anything was written.
const DAMAGED = [
  ['cut short', '{"station":{"call":"DL1ABC","grid":"JO62qm"},"services":{"qrz_pass":"s3cret","qrz_user":"DL1A', 'the file is not JSON'],
  ['empty', '', 'the file is empty'],
];

for (const [what, damaged, why] of DAMAGED) {
  test(`a settings file the program cannot read (${what}) is kept, and the operator is told where`, async (t) => {
    const home = mkdtempSync(join(tmpdir(), 'zr-e2e-'));
    t.after(() => rmSync(home, { recursive: true, force: true }));
    const config = join(home, 'config', ID);
    mkdirSync(config, { recursive: true });
    writeFileSync(join(config, 'settings.json'), damaged);

    const app = await startApp({ home });
    t.after(() => app.close());
    const { page } = app;
    const told = page.getByTestId('toast').filter({ hasText: 'Your settings could not be read' });
    await told.waitFor({ timeout: 15000 });
    const text = await told.textContent();
    const kept = /The old file was kept as (.+settings\.json\.unreadable-[0-9-]+)\./.exec(text)?.[1];
    assert.ok(kept, text);
    assert.ok(text.includes(`(${why})`), text);
    assert.equal(readFileSync(kept, 'utf8'), damaged);
    assert.deepEqual(
      readdirSync(config).filter((f) => f.startsWith('settings.json.unreadable-')).map((f) => join(config, f)),
      [kept],
    );

    // The automatic saves that follow (the usage ping stores its new id) write
    // the current document, never over the kept bytes.
    await page.waitForFunction(
      () =>
        window.__backend
          .invoke('load_settings')
          .then((s) => s !== null && JSON.parse(s).advanced.install_id !== ''),
      null,
      { timeout: 15000, polling: 250 },
    );
    assert.equal(readFileSync(kept, 'utf8'), damaged);
  });
}

test('arguments nested a million levels deep are refused, and the program goes on', async (t) => {
  const app = await startApp();
  t.after(() => app.close());
  const { page, invoke } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });

  // The page's own JSON writer cannot even build such text, so the call is
  // sent as a hostile script would: straight through the channel transport.
  const answer = await page.evaluate(async (depth) => {
    const transport = window.qt.webChannelTransport;
    const pageHandler = transport.onmessage;
    const mine = new Map();
    transport.onmessage = (m) => {
      const data = JSON.parse(m.data);
      if (data.type === 10 && mine.has(data.id)) return mine.get(data.id)(data.data);
      if (data.type === 1 && data.args?.[0] === 'deep-1') mine.get('reply')?.(data.args);
      return pageHandler(m);
    };
    const send = (msg) => transport.send(JSON.stringify(msg));
    try {
      const objects = await new Promise((resolve) => {
        mine.set('zr-init', resolve);
        send({ type: 3, id: 'zr-init' });
      });
      const invokeIndex = objects.core.methods.find(([name]) => name === 'invoke')[1];
      const reply = new Promise((resolve) => mine.set('reply', resolve));
      mine.set('zr-call', () => {});
      const args = '['.repeat(depth) + ']'.repeat(depth);
      send({ type: 6, object: 'core', method: invokeIndex, args: ['deep-1', 'app_info', args], id: 'zr-call' });
      return await reply;
    } finally {
      transport.onmessage = pageHandler;
    }
  }, 1_000_000);
  assert.deepEqual(answer, ['deep-1', false, 'invalid args for command `app_info`: nested deeper than 512 levels']);

  assert.equal(app.child.exitCode, null);
  const info = await invoke('app_info');
  assert.equal(info.ok, true);
  assert.equal(info.value.name, 'ZOR ZE Riruru');
  // Text the reader refuses (a lone surrogate, as the page's JSON writer
  // escapes it) is named as such, not taken for a missing key.
  const lone = await invoke('save_settings', { json: 'half a pair: \ud800' });
  assert.equal(lone.ok, false);
  assert.match(lone.error, /^invalid args for command `save_settings`: parse error at line 1, column \d+: .*surrogate/);
});

test('only the program\'s own host of the app scheme is opened', async (t) => {
  const app = await startApp();
  t.after(() => app.close());
  const { page, invoke } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  const before = page.url();
  assert.ok(before.startsWith('app://zor/'), before);
  assert.equal(await tryNavigation(page, 'app://evil/index.html'), 'net::ERR_ABORTED');
  assert.equal(page.url(), before);
  assert.equal((await invoke('app_info')).ok, true);
});

test('the web engine keeps to the program\'s own folders', async (t) => {
  const app = await startApp();
  t.after(() => app.close());
  const { page, home } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  // Page storage is written, so the engine has used its profile.
  await page.evaluate(() => localStorage.setItem('zr-probe', '1'));
  await page.waitForFunction(() => localStorage.getItem('zr-probe') === '1');
  assert.deepEqual(readdirSync(join(home, 'data')), [ID]);
  assert.ok(existsSync(join(home, 'data', ID, 'webengine')));
  assert.ok(!existsSync(join(home, 'data', ID, 'webengine-cache')));
  // The cache home may hold other programs' caches (fonts); the engine's own
  // folder is the program's folder there. The engine keeps no HTTP cache, so
  // that folder may stay empty.
  const cache = readdirSync(join(home, 'cache'));
  assert.ok(cache.includes(ID), String(cache));
  assert.ok(!cache.some((f) => f.startsWith('ZOR ZE Riruru') || f.startsWith('QtWebEngine')), String(cache));
});
