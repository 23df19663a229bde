// Desktop notifications in the real program: the page is granted them, and
// each one reaches the session bus's notification service as plain text.
// The bus is a private one of this test, watched with dbus-monitor; no
// service owns the name, so every request is refused and the window goes on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { endChild, startApp, until } from './harness.mjs';

const hasBus = spawnSync('sh', ['-c', 'command -v dbus-daemon && command -v dbus-monitor']).status === 0;

async function privateBus(t) {
  const dir = mkdtempSync(join(tmpdir(), 'zr-bus-'));
  const conf = join(dir, 'bus.conf');
  writeFileSync(
    conf,
    `<busconfig><type>session</type><listen>unix:dir=${dir}</listen><auth>EXTERNAL</auth>` +
      '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>' +
      '<allow own="*"/></policy></busconfig>',
  );
  const daemon = spawn('dbus-daemon', [`--config-file=${conf}`, '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  let printed = '';
  daemon.stdout.on('data', (d) => (printed += d));
  t.after(async () => {
    await endChild(daemon);
    rmSync(dir, { recursive: true, force: true });
  });
  const address = await until(() => printed.includes('\n') && printed.trim(), { what: 'the bus address' });
  const monitor = spawn('dbus-monitor', ['--address', address, "interface='org.freedesktop.Notifications'"], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let seen = '';
  monitor.stdout.on('data', (d) => (seen += d));
  t.after(() => endChild(monitor));
  // Watching once a signal of the watched interface shows up.
  const probe = ['--address=' + address, '--type=signal', '/probe', 'org.freedesktop.Notifications.Probe'];
  await until(() => spawnSync('dbus-send', probe).status === 0 && seen.includes('member=Probe'), { every: 100, what: 'the monitor' });
  return { address, seen: () => seen };
}

test('the page is granted notifications and they reach the notification service as plain text', { skip: !hasBus && 'dbus is not installed', timeout: 90000 }, async (t) => {
  const bus = await privateBus(t);
  const app = await startApp({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
  t.after(() => app.close());
  const { page } = app;

  assert.equal(await page.evaluate(() => Notification.requestPermission()), 'granted');
  assert.equal(await page.evaluate(() => Notification.permission), 'granted');

  // A peer's text with markup in it: the service must get it escaped.
  await page.evaluate(() => {
    new Notification('Wanted station: K1ABC <i>', { body: '<b>CQ</b> & 73', silent: true });
  });
  const call = await until(
    () => {
      const at = bus.seen().indexOf('member=Notify');
      return at >= 0 && bus.seen().slice(at).includes('array [') && bus.seen().slice(at);
    },
    { what: 'the Notify call' },
  );
  assert.match(call, /string "ZOR ZE Riruru"/);
  assert.match(call, /string "Wanted station: K1ABC <i>"/);
  assert.match(call, /string "&lt;b&gt;CQ&lt;\/b&gt; &amp; 73"/);
  assert.match(call, /string "suppress-sound"\s+variant\s+boolean true/);

  // Nobody serves notifications on this bus: the window still answers.
  assert.equal(await page.evaluate(() => new Promise((r) => setTimeout(() => r(1 + 1), 0))), 2);
  assert.equal((await app.invoke('app_info')).ok, true);
});
