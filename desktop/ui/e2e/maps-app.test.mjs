// The maps in the real program: spots from a DX-cluster node on loopback and
// 5,000 contacts logged through the page's logging flow into the SQLite
// store; both panes show them, the legends count them, a spot's markup
// reaches its tooltip as text. A screenshot of the whole window goes to
// $ZR_SHOTS (default: a temporary folder) for a person to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { replayNode, repoRoot, startApp, until } from './harness.mjs';

const APP_ID = 'com.quorvex.zeriruru';
const shots = process.env.ZR_SHOTS ?? mkdtempSync(join(tmpdir(), 'zr-shots-'));
const CONTACTS = 5000;

test('both map panes with cluster spots and 5,000 logged contacts', async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'zr-maps-'));
  const config = join(home, 'config', APP_ID);
  mkdirSync(config, { recursive: true, mode: 0o700 });
  writeFileSync(
    join(config, 'settings.json'),
    JSON.stringify({ station: { call: 'ZR1TST', grid: 'JN58td' }, alerts: { sound: false, desktop_notify: false } }),
    { mode: 0o600 },
  );
  const app = await startApp({ home });
  const spots = readFileSync(resolve(repoRoot, 'tests/fixtures/cluster/map-spots.txt'));
  const node = await replayNode(Buffer.concat([Buffer.from('GB7MAP test node\r\nlogin: '), spots]), 'login: ', { hangUp: false });
  t.after(async () => {
    await app.close();
    await node.close();
    rmSync(home, { recursive: true, force: true });
  });
  const { page, invoke } = app;
  await page.locator('[data-testid=station]', { hasText: 'ZR1TST' }).waitFor({ timeout: 20000 });

  // The cluster: connected through the page, its spots reach the store by the page's poll.
  await page.evaluate((key) => window.__store.getState().clusterConnect(key), `127.0.0.1:${node.port}`);
  await until(() => page.evaluate(() => window.__store.getState().clusterSpots.length === 120), { timeout: 30000, what: 'the spots' });
  assert.equal(node.seen.login, 'ZR1TST\r\n');

  // 5,000 contacts through the logging flow, each into the SQLite store
  // (with the health view shown, so that no other view redraws for each).
  await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Health check' }).click();
  const logged = await page.evaluate(async (n) => {
    const grids = [];
    for (const a of 'ABCDEFGHIJKLMNOPQR') for (const b of 'CDEFGHIJKLMNOP') grids.push(`${a}${b}`);
    const bands = [
      ['20m', 14025],
      ['40m', 7030],
      ['15m', 21074],
      ['10m', 28074],
      ['80m', 3530],
    ];
    const now = Date.now();
    const log = window.__store.getState().logQso;
    let ok = 0;
    for (let i = 0; i < n; i++) {
      const [band, khz] = bands[i % bands.length];
      const grid = `${grids[(i * 7) % grids.length]}${i % 10}${(i * 3) % 10}`;
      const done = await log({
        call: `ZZ${i}T${String.fromCharCode(65 + (i % 26))}`,
        grid,
        rstSent: '599',
        rstRcvd: '599',
        timeMs: now - (n - i) * 97_000,
        mode: i % 3 ? 'CW' : 'FT8',
        band,
        freqKhz: khz,
      });
      if (done) ok++;
    }
    return ok;
  }, CONTACTS);
  assert.equal(logged, CONTACTS);
  const list = await invoke('qso_list', { search: '', limit: 1, offset: 0 });
  assert.equal(list.value.total, CONTACTS);

  // The Maps view: the spots pane flat, the contacts pane a globe, both with their outlines.
  await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Maps' }).click();
  const live = page.getByTestId('map-pane-live');
  const session = page.getByTestId('map-pane-session');
  await live.locator('.flat-map[data-outlines="50m"]').waitFor({ timeout: 20000 });
  await session.locator('.globe-map[data-outlines="110m 50m"]').waitFor({ timeout: 20000 });

  // The spots legend counts the call and band pairs placed (every fixture call has a country).
  const pairs = await page.evaluate(() => {
    const seen = new Set();
    for (const s of window.__store.getState().clusterSpots) seen.add(`${s.dx_call} ${s.freq_khz}`);
    return seen.size;
  });
  const spotsLine = await live.getByText(/^DX cluster · \d+ on the map$/).textContent();
  const placed = Number(spotsLine.match(/\d+/)[0]);
  assert.ok(placed > 60 && placed <= pairs, spotsLine);

  // The contacts legend counts every contact of the period the page holds: the newest 2,000.
  await session.getByRole('button', { name: 'All', exact: true }).click();
  const count = async (label) => Number(await session.locator('.map-key', { hasText: label }).locator('.map-key-n').textContent());
  await until(async () => (await count('Last hour')) + (await count('Today')) + (await count('Earlier')) === 2000, { what: 'the contacts legend' });
  assert.equal(await count('Working now'), 0);

  // The spot whose spotter and comment hold markup shows them as text.
  const flat = live.locator('.flat-map');
  await flat.evaluate((el) => void el.zrMap.setView([-32.5, -62.13], 3, { animate: false }));
  const at = await flat.evaluate((el) => {
    const p = el.zrMap.latLngToContainerPoint([-32.5, -62.13]);
    const r = el.getBoundingClientRect();
    return { x: r.left + p.x, y: r.top + p.y };
  });
  await page.mouse.move(at.x, at.y);
  const tip = flat.locator('.leaflet-tooltip');
  await tip.waitFor({ timeout: 10000 });
  assert.match(await tip.textContent(), /^LU9MKP · 24915\.0 kHz 12m · spotted by <b>X<\/b> · <img src=x onerror="window.__pwned=1"> loud · \d+ min ago \(position is the middle of the country\)$/);
  assert.equal(await tip.locator('b, img').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.mouse.move(5, 5);
  await flat.evaluate((el) => void el.zrMap.setView([30, 10], 2, { animate: false }));

  mkdirSync(shots, { recursive: true });
  await page.waitForTimeout(1500);
  await page.screenshot({ path: join(shots, 'maps-program.png') });
});
