// The real program against a DX-cluster node on loopback that replays a
// recorded session: the page's commands connect, poll and disconnect it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { replayNode, repoRoot, startApp, until } from './harness.mjs';

const fixtures = resolve(repoRoot, 'tests/fixtures');

test('cluster commands against a replayed node session', async (t) => {
  const app = await startApp();
  t.after(() => app.close());
  const { invoke } = app;

  assert.deepEqual(await invoke('cluster_poll', { after: 0 }), { ok: true, value: { spots: [], status: {} } });
  assert.deepEqual(await invoke('cluster_connect', { host: '127.0.0.1', port: 7300, call: '   ' }), {
    ok: false,
    error: 'Set your callsign in Settings first: the cluster asks who you are.',
  });

  const node = await replayNode(readFileSync(join(fixtures, 'cluster/dxspider-session.bin')), 'login: ');
  t.after(() => node.close());
  const key = `127.0.0.1:${node.port}`;
  assert.deepEqual(await invoke('cluster_connect', { host: '127.0.0.1', port: node.port, call: ' w1aw ' }), {
    ok: true,
    value: null,
  });

  const done = await until(
    async () => {
      const r = await invoke('cluster_poll', { after: 0 });
      return r.value.status[key] === 'Connection closed by the cluster after 0 min' ? r.value : null;
    },
    { what: 'the node session to end' },
  );
  assert.equal(node.seen.login, 'W1AW\r\n');
  assert.deepEqual(
    done.spots.map((s) => [s.seq, s.spotter, s.freq_khz, s.dx_call, s.comment, s.time_utc, s.source]),
    [
      [1, 'G4ABC', 14025, 'JA1XYZ', 'CW 599 up 1', '1834', key],
      [2, 'DL1ABC-#', 7012.3, 'W1AW', 'CW 18 dB 22 WPM CQ', '1835', key],
      [3, 'OH6XY', 21074, 'PY2ABC', 'FT8', '1840', key],
      [4, 'F5XYZ', 7150, 'EA4XYZ', '73 de José tnx', '1845', key],
    ],
  );
  assert.deepEqual(Object.keys(done.spots[0]), [
    'seq',
    'spotter',
    'freq_khz',
    'dx_call',
    'comment',
    'time_utc',
    'source',
    'got_ms',
  ]);
  assert.ok(Math.abs(done.spots[0].got_ms - Date.now()) < 60000);

  const later = await invoke('cluster_poll', { after: 3 });
  assert.deepEqual(later.value.spots.map((s) => s.seq), [4]);

  assert.deepEqual(await invoke('cluster_disconnect', { host: '127.0.0.1', port: node.port }), { ok: true, value: null });
  assert.deepEqual((await invoke('cluster_poll', { after: 4 })).value, { spots: [], status: {} });
});
