// The DX cluster and the activation lists in the real program: the page
// connects its start-up node (a loopback node replaying recorded spots), the
// Cluster view and the Operate card fill, a click on a spot fills the entry
// bar and tunes rigctld's dummy radio, a wanted call spotted later plays its
// alert, markup in a comment stays text, a node's refusal reads as a
// sentence, and the park list comes from a loopback HTTPS server. Screenshots
// of both views in the three themes go to $ZR_SHOTS (default: a temporary
// folder) for a person to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { httpsPeer, newHome, replayNode, repoRoot, smallestWindow, startApp, startRigctld, TEST_CA_FILE, until } from './harness.mjs';

const fixtures = resolve(repoRoot, 'tests/fixtures');
const shots = process.env.ZR_SHOTS ?? mkdtempSync(join(tmpdir(), 'zr-shots-'));

test('cluster view, Operate card, working a spot, spot alert and the park list', async (t) => {
  const rig = await startRigctld();
  t.after(() => rig.stop());
  const spots = readFileSync(join(fixtures, 'cluster/map-spots.txt'));
  const node = await replayNode(Buffer.concat([Buffer.from('GB7MAP test node\r\nlogin: '), spots]), 'login: ', { hangUp: false });
  t.after(() => node.close());
  const key = `127.0.0.1:${node.port}`;
  const site = await httpsPeer((req) => ({ type: 'application/json', body: req.path.startsWith('/spot/activator') ? readFileSync(join(fixtures, 'pota/spot-activator.json'), 'utf8') : '[]' }));
  t.after(() => site.close());

  const { home } = newHome(t, {
    station: { call: 'ZR1TST', grid: 'JN58td' },
    radio: { connection: 'rigctld', rigctld_host: '127.0.0.1', rigctld_port: rig.port, auto_connect: true, follow_rig: true },
    services: { cluster_hosts: [key], cluster_auto_hosts: [key], cluster_auto: true },
    alerts: { sound: true, desktop_notify: false, wanted: ['VK9*'] },
  });
  const app = await startApp({ home, env: { ZR_POTA_URL: site.base, ZR_HTTP_CA_FILE: TEST_CA_FILE } });
  t.after(() => app.close());
  const { page } = app;
  await smallestWindow(page);

  // The start-up node is connected by the page (3 s after start) and its spots arrive by the poll.
  await until(() => page.evaluate(() => window.__store.getState().clusterSpots.length === 120), { timeout: 30000, what: 'the spots' });
  assert.equal(node.seen.login, 'ZR1TST\r\n');
  await until(() => page.evaluate(() => window.__store.getState().rig.online), { what: 'the radio' });

  // The Operate card shows the newest spots.
  // Only the rows in sight are drawn; the table counts all 60.
  const card = page.getByTestId('operate-spots');
  await card.getByRole('row').first().waitFor();
  assert.equal(await card.getAttribute('aria-rowcount'), '60');
  assert.ok((await card.getByRole('row').count()) < 60);
  assert.match(await card.getByRole('row').first().innerText(), /^OX3AB\s+28480\.0\s+10m/);

  // The Cluster view: the node chip lit, every spot in the title, the newest on top.
  const rail = page.getByRole('navigation', { name: 'Tools' });
  await rail.getByRole('button', { name: 'DX Cluster' }).click();
  const view = page.getByTestId('cluster-view');
  await view.getByText('DX spots · 120').waitFor();
  const chip = view.getByTestId('cluster-chip').first();
  assert.equal(await chip.getAttribute('data-on'), 'true');
  assert.equal(await chip.getAttribute('title'), `${key} · connected`);
  const rows = view.getByTestId('cluster-spots').getByRole('row');
  assert.match(await rows.nth(1).innerText(), /OX3AB/);

  // Markup in a spotter's call and a comment arrives as text, also in the row's tooltip.
  await view.getByPlaceholder('Call, country, comment').fill('LU9MKP');
  await view.getByText('DX spots · 1').waitFor();
  const lu = rows.nth(1);
  assert.match(await lu.innerText(), /<b>X<\/b>/);
  assert.match(await lu.innerText(), /<img src=x onerror="window.__pwned=1"> loud/);
  assert.equal(await page.evaluate(() => document.querySelectorAll('img[src="x"], b').length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // Filters: 40m CW, then clearing them; the search is emptied for the click below.
  await view.getByPlaceholder('Call, country, comment').fill('');
  await view.getByRole('button', { name: '40m', exact: true }).click();
  await view.getByRole('button', { name: 'CW', exact: true }).click();
  const title = view.getByText(/^DX spots · \d+$/);
  await until(async () => Number((await title.innerText()).split('· ')[1]) < 20, { what: 'the filtered list' });
  const khzCells = await rows.evaluateAll((rs) => rs.slice(1).map((r) => Number(r.children[1].textContent)));
  assert.ok(khzCells.length > 0 && khzCells.every((k) => k >= 7000 && k <= 7300), `40m rows: ${khzCells}`);

  // Clicking a spot: the call goes in the entry bar, the radio tunes, the Operate view shows.
  const first = rows.nth(1);
  const call = (await first.getByRole('cell').nth(2).innerText()).trim();
  const khz = Number((await first.getByRole('cell').nth(1).innerText()).trim());
  assert.equal(await first.getAttribute('title'), 'Click to work this station: the rig tunes and the call goes in the entry bar');
  await first.click();
  await page.getByTestId('operate-view').waitFor();
  await until(() => page.evaluate(() => window.__store.getState().entry.call), { what: 'the entry bar' });
  assert.equal(await page.evaluate(() => window.__store.getState().entry.call), call);
  await until(async () => (await app.invoke('cat_status')).value?.freq_hz === Math.round(khz * 1000), { what: 'the radio to tune' });
  // The mode is set after the frequency, as the strip does it.
  await until(async () => (await app.invoke('cat_status')).value?.mode === 'CW', { what: 'the radio to switch to CW' });

  // A second node, added by hand, spots a wanted call: its alert is played.
  await page.evaluate(() => {
    const b = window.__backend;
    const play = b.playAlert.bind(b);
    window.__played = [];
    b.playAlert = (req, wait) => {
      window.__played.push(req);
      return play(req, wait);
    };
  });
  const late = await replayNode(
    Buffer.from('login: DX de G4ABC:     14025.0  VK9XA        CW 599                         1850Z\r\n', 'latin1'),
    'login: ',
    { hangUp: false },
  );
  t.after(() => late.close());
  await rail.getByRole('button', { name: 'DX Cluster' }).click();
  await view.getByRole('button', { name: 'All clusters' }).click();
  await view.getByPlaceholder('Your own: host:port').fill(`127.0.0.1 ${late.port}`);
  await view.getByRole('button', { name: 'Add', exact: true }).click();
  await page.getByText('Use host:port, for example dxc.nc7j.com:23').waitFor();
  await view.getByPlaceholder('Your own: host:port').fill(`127.0.0.1:${late.port}`);
  await view.getByPlaceholder('Your own: host:port').press('Enter');
  await view.getByTestId('cluster-list').getByTestId('cluster-chip').filter({ hasText: `127.0.0.1:${late.port}` }).click();
  const played = await until(() => page.evaluate(() => window.__played.find((r) => r.sound === 'chime')), { what: 'the wanted alert' });
  assert.deepEqual(played, { sound: 'chime', volume: 60, rate: 0 });

  // A node that refuses the login: its closing line reads as a sentence beside its chip.
  const refused = await replayNode(readFileSync(join(fixtures, 'cluster/refused-session.bin')), 'login: ');
  t.after(() => refused.close());
  const rkey = `127.0.0.1:${refused.port}`;
  await page.evaluate((k) => window.__store.getState().clusterList({ add: k }), rkey);
  await view.getByTestId('cluster-list').getByTestId('cluster-chip').filter({ hasText: rkey }).click();
  await view.getByText('Not connected: your callsign is already on 3 other clusters (the limit)').first().waitFor({ timeout: 20000 });

  // Screenshots of the Cluster view and the Operate card in each theme.
  await view.getByRole('button', { name: '40m', exact: true }).click();
  await view.getByRole('button', { name: 'CW', exact: true }).click();
  for (const theme of ['dark', 'light', 'neon']) {
    await page.evaluate((th) => window.__store.getState().update((d) => ({ ...d, display: { ...d.display, theme: th } })), theme);
    await page.evaluate(() => window.__store.getState().setView('cluster'));
    await view.getByText('DX spots · 121').waitFor();
    await page.screenshot({ path: join(shots, `cluster-${theme}.png`) });
    await page.evaluate(() => window.__store.getState().setView('operate'));
    await page.getByTestId('operate-spots').waitFor();
    await page.screenshot({ path: join(shots, `operate-${theme}.png`) });
  }

  // The park list over HTTPS; a row is worked in its own mode.
  await rail.getByRole('button', { name: 'POTA' }).click();
  const parks = page.getByTestId('activations-pota');
  await parks.getByText('Parks on the Air · 4').waitFor().catch(async (e) => {
    throw new Error(`${e.message}\n${await parks.innerText()}`);
  });
  assert.ok(site.seen.some((r) => r.path.startsWith('/spot/activator')));
  await parks.getByPlaceholder('Call, reference, name').fill('us-9902');
  await parks.getByText('Parks on the Air · 1').waitFor();
  await page.screenshot({ path: join(shots, 'pota-neon.png') });
  await parks.getByTestId('activation-rows').getByRole('row').nth(1).click();
  await until(() => page.evaluate(() => window.__store.getState().entry.call === 'K1ABC'), { what: 'the activator in the entry bar' });
  await until(async () => (await app.invoke('cat_status')).value?.freq_hz === 7_185_000, { what: 'the radio to tune to the park' });
  // The mode is sent after the frequency.
  await until(async () => (await app.invoke('cat_status')).value?.mode === 'LSB', { what: 'the radio in LSB' });
});
