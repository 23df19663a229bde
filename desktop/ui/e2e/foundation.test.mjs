// The real program: it starts, its page reaches the core through the bridge,
// and the first commands answer with their exact shapes and texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, tryNavigation } from './harness.mjs';

test('the program starts and the page talks to the core', async (t) => {
  const app = await startApp();
  t.after(() => app.close());
  const { page, invoke } = app;

  await page.getByTestId('shell').waitFor({ timeout: 20000 });

  const info = await invoke('app_info');
  assert.equal(info.ok, true);
  assert.deepEqual(Object.keys(info.value), ['core', 'name', 'threads', 'version']);
  assert.equal(info.value.name, 'ZOR ZE Riruru');
  assert.equal(info.value.version, '0.0.8');
  assert.ok(info.value.threads >= 1);

  const stats = await invoke('sys_stats');
  assert.equal(stats.ok, true);
  assert.deepEqual(Object.keys(stats.value), ['cpu', 'mem_used', 'mem_total', 'app_cpu', 'app_mem']);
  assert.ok(stats.value.mem_used <= stats.value.mem_total);

  assert.deepEqual(await invoke('app_inf'), { ok: false, error: 'Command app_inf not found' });
  assert.deepEqual(await invoke('save_settings', {}), {
    ok: false,
    error: 'invalid args `json` for command `save_settings`: command save_settings missing required key json',
  });
  assert.deepEqual(await invoke('save_settings', { json: 42 }), {
    ok: false,
    error: 'invalid args `json` for command `save_settings`: invalid type: integer `42`, expected a string',
  });

  // Settings survive the round trip through the bridge unchanged.
  const doc = JSON.stringify({ station: { call: 'W1AW' }, note: 'grüße "quoted"' });
  assert.deepEqual(await invoke('save_settings', { json: doc }), { ok: true, value: null });
  assert.deepEqual(await invoke('load_settings'), { ok: true, value: doc });

  // Calls issued together are each answered once.
  const many = await Promise.all(Array.from({ length: 20 }, () => invoke('app_info')));
  assert.ok(many.every((r) => r.ok));

  const backup = join(app.home, 'data', 'com.quorvex.zeriruru', 'zor_ze_riruru.adi');
  assert.ok(existsSync(backup));
  assert.equal(
    readFileSync(backup, 'utf8'),
    'ZOR ZE Riruru ADIF log\n<ADIF_VER:5>3.1.4\n<PROGRAMID:13>ZOR ZE Riruru\n<EOH>\n\n',
  );

  const shot = await page.screenshot();
  assert.ok(shot.length > 1000);
});

test('the page cannot leave the program', async (t) => {
  const app = await startApp();
  t.after(() => app.close());
  const { page } = app;
  const before = page.url();
  assert.equal(await tryNavigation(page, 'http://127.0.0.1:9/evil'), 'net::ERR_ABORTED');
  assert.equal(page.url(), before);
  assert.equal(await page.evaluate(() => typeof window.__backend.invoke), 'function');
});
