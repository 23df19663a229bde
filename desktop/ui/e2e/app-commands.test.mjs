// The application commands through the real program's bridge: export files,
// refused links, and the network commands answering from the task pool with
// the maker's hosts pointed at loopback ports where nothing listens.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { freePort, startApp } from './harness.mjs';

test('application commands answer through the bridge', async (t) => {
  const site = `127.0.0.1:${await freePort()}`;
  const app = await startApp({ env: { ZR_SITE_HOST: site, ZR_NET_PROBE: `127.0.0.1:${await freePort()}` } });
  t.after(() => app.close());
  const { invoke } = app;

  const data = join(app.home, 'data', 'com.quorvex.zeriruru');
  const written = await invoke('write_text_file', { name: 'cq ww.cbr', content: 'QSO: 14025 CW\r\n', append: true });
  assert.deepEqual(written, { ok: true, value: join(data, 'contests', 'cq ww.cbr') });
  assert.equal(readFileSync(written.value, 'utf8'), 'QSO: 14025 CW\r\n');
  assert.deepEqual(await invoke('write_text_file', { name: '../escape.txt', content: 'x' }), {
    ok: false,
    error: 'invalid file name',
  });
  assert.deepEqual(await invoke('write_binary_file', { name: 'a.png', base64: 'iVBO\nRw==' }), {
    ok: false,
    error: 'Invalid symbol 10, offset 4.',
  });
  assert.deepEqual(await invoke('open_link', { url: 'https://www.qrz.com.evil.net/db/W1AW' }), {
    ok: false,
    error: 'That link is not allowed.',
  });
  assert.deepEqual(await invoke('open_data_dir'), { ok: true, value: data });

  // Two checks issued together both answer.
  const checks = await Promise.all([invoke('net_check'), invoke('net_check')]);
  assert.deepEqual(checks, [
    { ok: false, error: 'No internet connection' },
    { ok: false, error: 'No internet connection' },
  ]);

  const update = await invoke('check_update');
  assert.equal(update.ok, true);
  assert.deepEqual(Object.keys(update.value), ['available', 'current', 'latest', 'url']);
  assert.deepEqual(update.value, {
    available: false,
    current: '0.0.8',
    latest: null,
    url: `https://${site}/zor-ze-riruru/`,
  });
  assert.deepEqual(await invoke('send_ping', { installId: 'abcdefgh-1234', locale: 'en-US', state: 'start' }), {
    ok: true,
    value: null,
  });
});
