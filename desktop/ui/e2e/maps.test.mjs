// Both map renderers in Debian's Chromium, on the built page with the demo
// back end: the flat map's half-level zoom steps, limits, bounds and jump
// back across the date line; the globe's zoom and latitude limits and its
// spin; tooltips holding markup shown as text; the night side following its
// setting. Screenshots of both renderers with the day-night line, paths and
// markers in the three themes go to $ZR_SHOTS (default: a temporary folder).
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { builtPageInBrowser, dist } from './browser.mjs';
import { until as untilTrue } from './harness.mjs';

const shots = process.env.ZR_SHOTS ?? mkdtempSync(join(tmpdir(), 'zr-shots-'));
// Midnight UTC at the June solstice: the operator in Europe is on the night side.
const NIGHT = Date.parse('2024-06-21T00:30:00Z');
// Late afternoon in Europe: day and night both in view, the line across the Atlantic.
const DUSK = Date.parse('2024-06-20T19:00:00Z');
const MARKUP = '<b>bold</b> <img src=x onerror="window.__pwned = 1">';

const web = builtPageInBrowser();
before(() => mkdirSync(shots, { recursive: true }));

/**
 * The page at a fixed clock with the maps open: the operator at JN58td, the
 * panes' shapes as given, spots from the cluster (one with markup in its
 * comment and spotter) and contacts of this run.
 */
async function openMaps({ theme = 'dark', live = 'flat', session = 'globe', at = NIGHT, terminator = true, viewport = { width: 1400, height: 860 } } = {}) {
  const context = await web.browser.newContext({ viewport });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // The page's clock starts at the chosen instant and runs on from there.
  await context.addInitScript(
    ([l, s, at]) => {
      localStorage.setItem('vx.mapShape.live', l);
      localStorage.setItem('vx.mapShape.session', s);
      const now = Date.now.bind(Date);
      const shift = at - now();
      Date.now = () => now() + shift;
    },
    [live, session, at],
  );
  await page.goto(web.base);
  await page.getByTestId('shell').waitFor({ timeout: 15000 });
  await page.evaluate(
    ({ theme, terminator, markup }) => {
      const store = window.__store;
      store.getState().update((d) => ({
        ...d,
        display: { ...d.display, theme },
        station: { ...d.station, grid: 'JN58td' },
        map: { ...d.map, terminator },
      }));
      const now = Date.now();
      const spot = (i, call, khz, minAgo, comment = 'CQ DX', spotter = 'DK1XX') => ({
        seq: 1000 + i,
        spotter,
        freq_khz: khz,
        dx_call: call,
        comment,
        time_utc: '0000Z',
        source: 'test',
        got_ms: now - minAgo * 60000,
      });
      const spots = [
        spot(1, 'DL1ABC', 14025, 1, markup, markup),
        spot(2, 'JA1XYZ', 14074, 3),
        spot(3, 'W1AW', 14205, 6),
        spot(4, 'PY2QRB', 14010, 9),
        spot(5, 'VK2AB', 14020, 12),
        spot(6, 'ZS6BQW', 14230, 20),
        spot(7, 'VE7ORM', 14070, 25),
        spot(8, 'LU1AA', 14030, 40),
        spot(9, 'ZL2AB', 14010, 2),
        spot(10, 'KH6AB', 14040, 4),
      ];
      const grids = ['FN42', 'PM95', 'QF56', 'IO91', 'GG66', 'KG44', 'CN89', 'IL18', 'KP20', 'EM12', 'RE78', 'MO05', 'LK04', 'FM18', 'DM79', 'JO62', 'KP03', 'BL11'];
      const log = grids.map((grid, i) => ({
        call: `K${i}AB`,
        grid,
        timeMs: now - i * 25 * 60000,
        mode: 'CW',
        band: '20m',
        rstSent: '599',
        rstRcvd: '599',
        freqKhz: 14025,
        myCall: 'ZR1DEMO',
        myGrid: 'JN58TD',
      }));
      store.setState({ clusterSpots: spots, log, sessionStartMs: now - 86400000 });
    },
    { theme, terminator, markup: MARKUP },
  );
  await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Maps' }).click();
  await page.getByTestId('maps-view').waitFor();
  return { context, page, errors };
}

const num = (loc, name) => loc.evaluate((el, n) => Number(el.dataset[n]), name);
/** Waits until the renderer's reported value satisfies `ok`. */
async function until(loc, name, ok, what) {
  const end = Date.now() + 10000;
  let v;
  while (Date.now() < end) {
    v = await num(loc, name);
    if (ok(v)) return v;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`${what}: ${name} is ${v}`);
}

/** Screen position of a place on the flat map (spherical Mercator around the reported centre). */
function flatPoint(loc, lat, lon) {
  return loc.evaluate(
    (el, [lat, lon]) => {
      const r = el.getBoundingClientRect();
      const d = el.dataset;
      const scale = 256 * 2 ** Number(d.zoom);
      const x = (l) => (scale * (l + 180)) / 360;
      const y = (p) => {
        const s = Math.sin((p * Math.PI) / 180);
        return scale * (0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI));
      };
      return { x: r.left + el.clientWidth / 2 + x(lon) - x(Number(d.lon)), y: r.top + el.clientHeight / 2 + y(lat) - y(Number(d.lat)) };
    },
    [lat, lon],
  );
}

/** Screen position of a place on the globe's front side (orthographic around the reported centre). */
function globePoint(loc, lat, lon) {
  return loc.evaluate(
    (el, [lat, lon]) => {
      const r = el.getBoundingClientRect();
      const d = el.dataset;
      const rad = Math.PI / 180;
      const R = (Math.min(r.width, r.height) / 2) * 0.86 * Number(d.zoom);
      const p0 = Number(d.lat) * rad;
      const dl = (lon - Number(d.lon)) * rad;
      const p = lat * rad;
      return {
        x: r.left + r.width / 2 + R * Math.cos(p) * Math.sin(dl),
        y: r.top + r.height / 2 - R * (Math.cos(p0) * Math.sin(p) - Math.sin(p0) * Math.cos(p) * Math.cos(dl)),
      };
    },
    [lat, lon],
  );
}

async function drag(page, from, dx, dy, steps = 20) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= steps; i++) await page.mouse.move(from.x + (dx * i) / steps, from.y + (dy * i) / steps);
  await page.mouse.up();
}

/** Waits until `read` answers the same twice in a row, 300 ms apart, the first 300 ms from now. */
async function steady(read, what, timeout = 10000) {
  let last;
  await new Promise((r) => setTimeout(r, 300));
  await untilTrue(
    async () => {
      const now = await read();
      const same = now === last;
      last = now;
      return same;
    },
    { every: 300, timeout, what },
  );
}

/** Waits until the view stops moving (inertia and the pull back inside the bounds included). */
const settled = (loc) =>
  steady(() => loc.evaluate((el) => `${el.dataset.lat},${el.dataset.lon},${el.dataset.zoom}`), 'the map to come to rest');

/** Waits until a renderer has its outlines and its view has come to rest, then for two frames to be painted. */
async function drawn(loc) {
  await loc.locator('xpath=self::*[@data-outlines]').waitFor({ timeout: 20000 });
  await settled(loc);
  await loc.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

const centreOf = async (loc) => {
  const b = await loc.boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
};

test('the flat map zooms by half levels between 1 and 9, keeps inside its bounds and jumps back across the date line', async () => {
  const { context, page, errors } = await openMaps();
  const flat = page.getByTestId('map-pane-live').getByTestId('flat-map');
  // First view: the operator at zoom 3.
  await until(flat, 'zoom', (z) => z === 3, 'first view');
  const lat0 = await num(flat, 'lat');
  assert.ok(Math.abs(lat0 - 48.146) < 0.1, `first view at ${lat0}`);
  const zoomIn = flat.locator('.leaflet-control-zoom-in');
  const zoomOut = flat.locator('.leaflet-control-zoom-out');
  // One click, one half level, waiting for each step to finish.
  const step = async (button, by) => {
    const z = await num(flat, 'zoom');
    await button.click();
    return until(flat, 'zoom', (v) => v === z + by, `a step from ${z}`);
  };
  assert.equal(await step(zoomIn, 0.5), 3.5);
  while ((await num(flat, 'zoom')) > 1) await step(zoomOut, -0.5);
  assert.match(await zoomOut.getAttribute('class'), /leaflet-disabled/);
  await zoomOut.click({ force: true });
  await settled(flat);
  assert.equal(await num(flat, 'zoom'), 1);
  while ((await num(flat, 'zoom')) < 9) await step(zoomIn, 0.5);
  assert.match(await zoomIn.getAttribute('class'), /leaflet-disabled/);
  await zoomIn.click({ force: true });
  await settled(flat);
  assert.equal(await num(flat, 'zoom'), 9);
  while ((await num(flat, 'zoom')) > 2) await step(zoomOut, -0.5);

  // Dragged far north it settles with its top edge inside the bounds.
  const mid = await centreOf(flat);
  const box = await flat.boundingBox();
  for (let i = 0; i < 3; i++) {
    await drag(page, { x: mid.x + 100, y: box.y + 40 }, 0, box.height - 80);
    await settled(flat);
  }
  const north = await num(flat, 'north');
  assert.ok(north > 85 && north <= 88.001, `the top edge stops at the bounds: ${north}`);

  // Dragged a long way east, past the date line, the view jumps back to the main copy of the world.
  await drag(page, { x: mid.x + 200, y: mid.y }, -700, 0, 30);
  await settled(flat);
  const lon = await until(flat, 'lon', (l) => l < 0, 'centre after the date line');
  assert.ok(lon >= -180 && lon <= 180, `centre longitude ${lon}`);
  // About 250° east of the operator, written as the same place west of the date line.
  assert.ok(lon > -130 && lon < -60, `centre longitude ${lon}`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the globe zooms between 0.8 and 8, stops at 85° of latitude and turns slowly when asked', async () => {
  const { context, page, errors } = await openMaps({ live: 'globe' });
  const globe = page.getByTestId('map-pane-live').getByTestId('globe-map');
  await until(globe, 'zoom', (z) => z === 1, 'first view');
  const mid = await centreOf(globe);
  await page.mouse.move(mid.x, mid.y);
  await page.mouse.wheel(0, -4000);
  await until(globe, 'zoom', (z) => z === 8, 'wheel in');
  await page.mouse.wheel(0, 6000);
  await until(globe, 'zoom', (z) => z === 0.8, 'wheel out');
  await globe.getByRole('button', { name: 'Zoom in' }).click();
  await until(globe, 'zoom', (z) => Math.abs(z - 1.12) < 1e-3, 'button in');

  // A long drag down turns the north towards the viewer, but never past 85°.
  await drag(page, { x: mid.x, y: mid.y - 200 }, 0, 600);
  await until(globe, 'lat', (l) => l === 85, 'latitude limit');
  // Still there once the coasting after the drag has ended.
  await settled(globe);
  assert.equal(await num(globe, 'lat'), 85);

  // The spin turns it by itself and is remembered.
  const spin = globe.getByRole('button', { name: 'Turn slowly' });
  await spin.click();
  await globe.getByRole('button', { name: 'Stop turning' }).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('vx.globeSpin')), '1');
  const lon0 = await num(globe, 'lon');
  await until(globe, 'lon', (l) => l !== lon0, 'spinning');
  await globe.getByRole('button', { name: 'Stop turning' }).click();
  assert.equal(await page.evaluate(() => localStorage.getItem('vx.globeSpin')), '0');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a tooltip holding markup shows it as text on both renderers', async () => {
  const { context, page, errors } = await openMaps();
  const want = `DL1ABC · 14025.0 kHz 20m · spotted by ${MARKUP} · ${MARKUP} · 1 min ago (position is the middle of the country)`;
  const pane = page.getByTestId('map-pane-live');

  const flat = pane.getByTestId('flat-map');
  await until(flat, 'zoom', (z) => z === 3, 'first view');
  await settled(flat);
  const at = await flatPoint(flat, 51, 10);
  await page.mouse.move(at.x, at.y);
  const tip = flat.locator('.leaflet-tooltip');
  await tip.waitFor();
  assert.equal(await tip.textContent(), want);
  assert.equal(await tip.locator('b, img').count(), 0);

  await pane.getByRole('button', { name: 'Globe', exact: true }).click();
  const globe = pane.getByTestId('globe-map');
  await until(globe, 'zoom', (z) => z === 1, 'globe shown');
  await page.mouse.move(10, 10);
  const g = await globePoint(globe, 51, 10);
  await page.mouse.move(g.x, g.y);
  const gtip = globe.getByRole('tooltip');
  await gtip.waitFor();
  assert.equal(await gtip.textContent(), want);
  assert.equal(await gtip.locator('*').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  // The shape chosen is kept for the next start.
  assert.equal(await page.evaluate(() => localStorage.getItem('vx.mapShape.live')), 'globe');
  assert.deepEqual(errors, []);
  await context.close();
});

/** Brightness of the renderer's own drawing at a screen point (flat: the canvas of the world pane). */
function shadeAt(loc, canvasSel, p) {
  return loc.evaluate(
    (el, [sel, x, y]) => {
      const c = el.querySelector(sel);
      const r = c.getBoundingClientRect();
      const px = Math.floor(((x - r.left) * c.width) / r.width);
      const py = Math.floor(((y - r.top) * c.height) / r.height);
      const [R, G, B, A] = c.getContext('2d').getImageData(px, py, 1, 1).data;
      return { lum: (R + G + B) / 3, alpha: A };
    },
    [canvasSel, p.x, p.y],
  );
}

test('the night side follows the day-night setting on both renderers', async () => {
  for (const terminator of [true, false]) {
    const { context, page, errors } = await openMaps({ terminator, session: 'globe' });
    // The flat map: a patch of the Bay of Biscay at night.
    const flat = page.getByTestId('map-pane-live').getByTestId('flat-map');
    await until(flat, 'zoom', (z) => z === 3, 'first view');
    await drawn(flat);
    const sea = await shadeAt(flat, '.leaflet-world-pane canvas', await flatPoint(flat, 45.5, -5));
    if (terminator) assert.ok(sea.alpha > 60, `night over the sea: alpha ${sea.alpha}`);
    else assert.equal(sea.alpha, 0, 'no night over the sea');
    // The globe: its sea beside the operator, dark with the night side over it.
    const globe = page.getByTestId('map-pane-session').getByTestId('globe-map');
    await until(globe, 'lat', (l) => Math.abs(l - 48.146) < 0.01, 'globe at home');
    await drawn(globe);
    const g = await shadeAt(globe, '.globe-canvas', await globePoint(globe, 45.5, -5));
    if (terminator) assert.ok(g.lum < 8, `night sea on the globe: ${g.lum}`);
    else assert.ok(g.lum >= 8, `sea on the globe without night: ${g.lum}`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('the panes: expand, reports, the station being worked, and panels that stay where they were put', async () => {
  const { context, page, errors } = await openMaps({ live: 'flat', session: 'globe' });
  const live = page.getByTestId('map-pane-live');
  const session = page.getByTestId('map-pane-session');

  // Either pane can fill the view, and give it back.
  await live.getByRole('button', { name: 'Expand this map' }).click();
  await session.waitFor({ state: 'detached' });
  await live.getByRole('button', { name: 'Back to both maps' }).click();
  await session.waitFor();

  // Reports: asked at once; the legend counts the receivers in the window.
  await live.getByRole('button', { name: 'Reports', exact: true }).click();
  await live.getByText('Heard you · 9 stations').waitFor();
  await live.getByText(/^Updated \d\d:\d\dZ$/).waitFor();
  await live.getByRole('button', { name: '15 min', exact: true }).click();
  await live.getByText('Heard you · 3 stations').waitFor();
  await live.getByRole('button', { name: 'Spots', exact: true }).click();
  await live.getByText('DX cluster · 10 on the map').waitFor();
  // Band only: the radio is on 20m, and every test spot is on 20m too.
  await live.getByRole('button', { name: '20m only', exact: true }).click();
  await live.getByText('DX cluster · 10 on the map').waitFor();
  await live.getByRole('button', { name: '15 min', exact: true }).click();
  await live.getByText('DX cluster · 7 on the map').waitFor();
  // A new spot is drawn on the spots map; the contacts globe, which shows no spots, is not drawn again.
  await page.evaluate(() => {
    window.__contactsDraws = 0;
    const clear = CanvasRenderingContext2D.prototype.clearRect;
    CanvasRenderingContext2D.prototype.clearRect = function (...args) {
      if (this.canvas.closest('[data-testid=map-pane-session]')) window.__contactsDraws++;
      return clear.apply(this, args);
    };
  });
  // The contacts globe may still be making its resting drawings after the
  // changes above: counted from once it has drawn nothing for 300 ms.
  await steady(() => page.evaluate(() => window.__contactsDraws), 'the contacts globe at rest', 15000);
  await page.evaluate(() => {
    window.__contactsDraws = 0;
    const { clusterSpots } = window.__store.getState();
    window.__store.setState({ clusterSpots: [{ ...clusterSpots[0], seq: 2000, dx_call: 'OH2BH', got_ms: Date.now() }, ...clusterSpots] });
  });
  await live.getByText('DX cluster · 8 on the map').waitFor();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal(await page.evaluate(() => window.__contactsDraws), 0);

  // The station in the entry bar: counted, and the globe turns and zooms to show both ends.
  const globe = session.getByTestId('globe-map');
  await until(globe, 'zoom', (z) => z === 1, 'home');
  await page.evaluate(() => window.__store.getState().setEntry({ call: 'DL1ABC', grid: 'JO62' }));
  const working = session.locator('.map-key', { hasText: 'Working now' }).locator('.map-key-n');
  assert.equal(await working.textContent(), '1');
  await until(globe, 'zoom', (z) => z === 5, 'the fit to both ends');
  await page.evaluate(() => window.__store.getState().setEntry({ call: '', grid: '' }));
  await until(globe, 'zoom', (z) => z === 1, 'back home');
  assert.equal(await working.textContent(), '0');

  // A panel dragged by its title stays there, and comes back inside a smaller pane.
  const legend = page.getByTestId('float-legend-live');
  const title = legend.getByTitle('Drag to move this window');
  const t = await title.boundingBox();
  await drag(page, { x: t.x + 40, y: t.y + 8 }, 300, 260, 10);
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('vx.float.legend-live')));
  assert.deepEqual(stored, { x: 312, y: 272 });

  // The next start in a smaller window.
  await page.setViewportSize({ width: 1120, height: 720 });
  await page.reload();
  await page.getByTestId('shell').waitFor({ timeout: 15000 });
  await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Maps' }).click();
  const pane = await page.getByTestId('map-pane-live').boundingBox();
  const box = await page.getByTestId('float-legend-live').boundingBox();
  assert.ok(box.x + box.width <= pane.x + pane.width + 1 && box.y + box.height <= pane.y + pane.height + 1, 'the legend lies inside its pane');
  assert.ok(pane.width - 2 - 224 < 312, 'the pane is too narrow for the stored place');
  assert.ok(Math.abs(box.x + box.width - (pane.x + pane.width - 1)) <= 1, 'it sits against the right edge');

  // Where the two panels now meet the legend lies on top, until the band
  // conditions are pressed: then they come to the front.
  const bands = await page.getByTestId('float-bands-live').boundingBox();
  const meet = { x: (Math.max(box.x, bands.x) + Math.min(box.x + box.width, bands.x + bands.width)) / 2, y: (Math.max(box.y, bands.y) + Math.min(box.y + box.height, bands.y + bands.height)) / 2 };
  assert.ok(meet.x > Math.max(box.x, bands.x) && meet.y > Math.max(box.y, bands.y), 'the panels overlap in the smaller pane');
  const onTop = () => page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('.float-panel')?.dataset.testid, meet);
  assert.equal(await onTop(), 'float-legend-live');
  await page.mouse.click(bands.x + 20, bands.y + bands.height - 12);
  assert.equal(await onTop(), 'float-bands-live');
  await page.getByTestId('float-legend-live').locator('.float-title').click();
  assert.equal(await onTop(), 'float-legend-live');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the outlines are not part of the page start: they load after the first paint, when a map shows', async () => {
  // The start-up page neither loads nor preloads the map code or the outlines.
  assert.doesNotMatch(readFileSync(join(dist, 'index.html'), 'utf8'), /countries-|MapsView|leaflet/);
  const context = await web.browser.newContext();
  const page = await context.newPage();
  await page.goto(web.base);
  await page.getByTestId('shell').waitFor({ timeout: 15000 });
  // The Operate screen's contacts map is the first map shown.
  await page.waitForFunction(() => document.querySelector('[data-testid=session-map] .globe-map')?.dataset.outlines === '110m 50m', null, {
    timeout: 15000,
  });
  const t = await page.evaluate(() => ({
    paint: performance.getEntriesByName('first-contentful-paint')[0]?.startTime,
    outlines: performance.getEntriesByType('resource').filter((e) => /countries-(50|110)m/.test(e.name)).map((e) => e.startTime),
  }));
  assert.equal(t.outlines.length, 2);
  assert.ok(typeof t.paint === 'number');
  for (const at of t.outlines) assert.ok(at > t.paint, `outlines asked for at ${at} ms, first paint at ${t.paint} ms`);
  await context.close();
});


test('in a small pane the hint keeps clear of the map buttons, and the settings dialog lies over every part of the map', async () => {
  for (const session of ['globe', 'flat']) {
    const { context, page, errors } = await openMaps({ session, viewport: { width: 1120, height: 720 } });
    await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Operate' }).click();
    const map = page.getByTestId('session-map');
    await map.locator('.map-surface[data-outlines]').waitFor({ timeout: 15000 });
    // In this small pane the globe's hint wraps beside its buttons, not under them.
    const crossed = await map.evaluate((m) => {
      const hint = m.querySelector('.map-hint')?.getBoundingClientRect();
      if (!hint) return [];
      return [...m.querySelectorAll('.map-buttons button')]
        .map((b) => b.getBoundingClientRect())
        .filter((b) => b.left < hint.right && hint.left < b.right && b.top < hint.bottom && hint.top < b.bottom)
        .map((b) => `${b.left},${b.top}`);
    });
    assert.deepEqual(crossed, [], `${session}: the hint runs under a map button`);
    await page.evaluate(() => window.__store.getState().openSettings('station'));
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    // The centre of every chip, button and hint of the map: what is drawn there is the dialog or its backdrop.
    const above = await map.evaluate((m) =>
      [...m.querySelectorAll('button, .map-hint, .leaflet-control a')].map((el) => {
        const r = el.getBoundingClientRect();
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return `${el.textContent || el.getAttribute('title')}: ${top && m.contains(top) ? 'map' : 'dialog'}`;
      }),
    );
    assert.ok(above.length >= 5, `the map has its chips and buttons: ${above}`);
    assert.deepEqual(
      above.filter((s) => s.endsWith(': map')),
      [],
      `${session}: parts of the map over the dialog`,
    );
    assert.deepEqual(errors, []);
    await context.close();
  }
});
test('screenshots of both renderers with the day-night line, paths and markers in the three themes', async () => {
  for (const theme of ['dark', 'light', 'neon']) {
    for (const [live, session] of [
      ['flat', 'globe'],
      ['globe', 'flat'],
    ]) {
      const { context, page, errors } = await openMaps({ theme, live, session, at: DUSK });
      // The fits ended and the outlines drawn on both panes.
      await drawn(page.getByTestId('map-pane-live').locator('[data-zoom]'));
      await drawn(page.getByTestId('map-pane-session').locator('[data-zoom]'));
      await page.screenshot({ path: join(shots, `maps-${theme}-${live}-${session}.png`) });
      assert.deepEqual(errors, []);
      await context.close();
    }
  }
  // The minimum window size.
  const { context, page } = await openMaps({ theme: 'dark', at: DUSK, viewport: { width: 1120, height: 720 } });
  await drawn(page.getByTestId('map-pane-live').locator('[data-zoom]'));
  await drawn(page.getByTestId('map-pane-session').locator('[data-zoom]'));
  await page.screenshot({ path: join(shots, 'maps-dark-1120x720.png') });
  await context.close();
});
