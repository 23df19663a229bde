// The page shell and the interface kit in Debian's chromium: the built page
// on the demo back end in each theme and in low-power mode, and a fixture
// page of the real widgets and overlays for the keyboard, the error
// boundary, the watchdog and the reload guard. Screenshots go to
// $ZR_SHOTS (default: a temporary folder) for a person to look at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildPage, dist, launchChromium, listenLoopback, serveDir, uiDir } from './browser.mjs';
import { until } from './harness.mjs';

const fixtureOut = mkdtempSync(join(tmpdir(), 'zr-kit-'));
const shots = process.env.ZR_SHOTS ?? mkdtempSync(join(tmpdir(), 'zr-shots-'));

let server;
let base;
let browser;

before(async () => {
  buildPage();
  const fx = spawnSync('npx', ['vite', 'build', '--config', 'e2e/fixture/vite.config.mjs'], {
    cwd: uiDir,
    encoding: 'utf8',
    env: { ...process.env, FIXTURE_OUT: fixtureOut },
  });
  assert.equal(fx.status, 0, `fixture build failed:\n${fx.stdout}\n${fx.stderr}`);
  mkdirSync(shots, { recursive: true });
  const app = serveDir(dist, '/');
  const kit = serveDir(fixtureOut, '/kit/');
  ({ server, base } = await listenLoopback((req, res) => (req.url.startsWith('/kit/') ? kit(req, res) : app(req, res))));
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await new Promise((r) => (server ? server.close(r) : r()));
  rmSync(fixtureOut, { recursive: true, force: true });
});

const style = (page, sel, prop, pseudo = null) =>
  page
    .locator(sel)
    .first()
    .evaluate((el, [p, pe]) => getComputedStyle(el, pe)[p], [prop, pseudo]);
const rootAttr = (page, name) => page.evaluate((n) => document.documentElement.getAttribute(n), name);

async function newPage(viewport = { width: 1400, height: 860 }) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  return { context, page, errors };
}

test('the main window in the three themes and in low-power mode', async () => {
  const { context, page, errors } = await newPage();
  await page.goto(base);
  await page.getByTestId('shell').waitFor({ timeout: 15000 });
  assert.equal(await rootAttr(page, 'data-theme'), 'dark');
  assert.equal(await page.title(), 'ZOR ZE Riruru');

  // The rail names its region and marks the view shown.
  const rail = page.getByRole('navigation', { name: 'Tools' });
  assert.equal(await rail.getByRole('button', { name: 'Operate' }).getAttribute('aria-current'), 'page');
  await rail.getByRole('button', { name: 'Log', exact: true }).click();
  await page.locator('.vf-title', { hasText: 'Log book' }).waitFor();
  assert.equal(await rail.getByRole('button', { name: 'Log', exact: true }).getAttribute('aria-current'), 'page');
  // A view loaded on first use, with its frame buttons.
  await rail.getByRole('button', { name: 'Statistics' }).click();
  await page.locator('.vf-title', { hasText: 'Statistics' }).waitFor();
  await page.getByTestId('stats-view').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Pop out' }).count(), 0);
  assert.equal(await page.getByRole('button', { name: 'Refresh' }).count(), 1);
  await page.getByRole('button', { name: 'Close' }).click();
  await page.locator('.vf-title').waitFor({ state: 'detached' });
  await rail.getByRole('button', { name: 'DX Cluster' }).click();
  await page.locator('.vf-title', { hasText: 'DX cluster' }).waitFor();

  // In the browser the pop-out is a browser window that mirrors this one.
  const [pop] = await Promise.all([context.waitForEvent('page'), page.getByRole('button', { name: 'Pop out' }).click()]);
  assert.match(pop.url(), /\?popout=spots$/);
  await pop.getByTestId('cluster-view').waitFor({ timeout: 10000 });
  assert.equal(await pop.locator('.rail').count(), 0);
  await page.locator('.seg').getByRole('radio', { name: 'Neon' }).click();
  await pop.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'neon', null, { timeout: 5000 });
  await pop.close();

  const fontsReady = () => page.evaluate(() => document.fonts.ready.then(() => [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family)));
  for (const theme of ['dark', 'light', 'neon']) {
    await page.locator('.seg').getByRole('radio', { name: theme, exact: false }).click();
    await page.waitForFunction((t) => document.documentElement.getAttribute('data-theme') === t, theme);
    const loaded = await fontsReady();
    if (theme === 'dark') assert.ok(loaded.includes('Orbitron') && loaded.includes('Rajdhani'), `fonts loaded: ${loaded}`);
    await page.screenshot({ path: join(shots, `demo-${theme}.png`) });
  }
  // Light: white cards without a glow.
  await page.locator('.seg').getByRole('radio', { name: 'Light' }).click();
  assert.equal(await style(page, '.card', 'backgroundColor'), 'rgb(255, 255, 255)');
  assert.equal(await style(page, '.card', 'boxShadow'), 'none');

  // Low power: the setting reaches the root attribute and takes the glow away.
  // The page saves the theme a moment after a click; the stored document is
  // edited only once the last save is done, or that save would undo the edit.
  const savedTheme = (t) => page.waitForFunction((want) => JSON.parse(localStorage.getItem('divev.settings') ?? '{}').display?.theme === want, t);
  await savedTheme('light');
  await page.locator('.seg').getByRole('radio', { name: 'Dark' }).click();
  assert.notEqual(await style(page, '.card', 'boxShadow'), 'none');
  // The glows and grid lie on the body's layer behind the page.
  assert.match(await style(page, 'body', 'backgroundImage', '::before'), /^radial-gradient/);
  await savedTheme('dark');
  await page.evaluate(() => {
    const doc = JSON.parse(localStorage.getItem('divev.settings') ?? '{}');
    doc.display = { ...doc.display, theme: 'dark', low_power: true };
    localStorage.setItem('divev.settings', JSON.stringify(doc));
  });
  await page.reload();
  await page.getByTestId('shell').waitFor({ timeout: 15000 });
  assert.equal(await rootAttr(page, 'data-lowpower'), '1');
  assert.equal(await style(page, '.card', 'boxShadow'), 'none');
  assert.equal(await style(page, '.card', 'backdropFilter'), 'none');
  assert.equal(await style(page, 'body', 'backgroundImage'), 'none');
  assert.equal(await style(page, 'body', 'content', '::before'), 'none');
  await page.screenshot({ path: join(shots, 'demo-dark-lowpower.png') });

  assert.deepEqual(errors, []);
  await context.close();
});

test('kit: drop-down placement and values, number field keys, theme rules', async () => {
  const { context, page, errors } = await newPage({ width: 900, height: 700 });
  // The page's clock is the test's: time runs as usual until the test holds it.
  await context.clock.install();
  await page.goto(`${base}kit/`);
  await page.getByTestId('top-select').waitFor();

  // Near the top the list opens under its button, near the bottom above it.
  for (const [id, under] of [
    ['top-select', true],
    ['bottom-select', false],
  ]) {
    const btn = page.getByTestId(id).locator('button');
    await btn.click();
    const list = page.getByRole('listbox');
    const b = await btn.boundingBox();
    const l = await list.boundingBox();
    if (under) assert.ok(Math.abs(l.y - (b.y + b.height + 4)) <= 1, `under: ${JSON.stringify({ b, l })}`);
    else assert.ok(Math.abs(l.y + l.height - (b.y - 4)) <= 1, `above: ${JSON.stringify({ b, l })}`);
    assert.ok(l.width >= 140);
    // A press outside the list closes it.
    await page.mouse.click(880, 10);
    await list.waitFor({ state: 'detached' });
  }

  // A select row with numeric values hands over a number.
  await page.getByRole('button', { name: '100 W' }).click();
  await page.getByRole('option', { name: '5 W' }).click();
  assert.deepEqual(await page.evaluate(() => window.__picked), [5]);

  // Number field: a click on Increase steps once; arrows step by one, with Shift by ten; the maximum holds.
  const field = page.getByTestId('number');
  await field.getByRole('button', { name: 'Increase' }).click();
  assert.equal(await page.getByTestId('value').textContent(), '1');
  await field.locator('input').focus();
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Shift+ArrowUp');
  assert.equal(await page.getByTestId('value').textContent(), '12');
  await field.locator('input').fill('75');
  assert.equal(await page.getByTestId('value').textContent(), '12');
  await page.mouse.click(880, 10);
  assert.equal(await page.getByTestId('value').textContent(), '50');

  // Holding Decrease repeats (at once, then after 420 ms and every 220 ms) and
  // stops on release; the page's clock stands still but for the test's steps.
  // A step made by a timer is shown after React's next task: a value that must
  // come is waited for, one that must stay is read after a message round trip.
  const becomes = (v) => until(async () => (await page.getByTestId('value').textContent()) === v, { timeout: 5000, what: `the value ${v}` });
  const shown = async () => {
    await page.evaluate(
      () =>
        new Promise((r) => {
          const c = new MessageChannel();
          c.port1.onmessage = () => r();
          c.port2.postMessage(0);
        }),
    );
    return page.getByTestId('value').textContent();
  };
  const dec = await field.getByRole('button', { name: 'Decrease' }).boundingBox();
  await page.mouse.move(dec.x + dec.width / 2, dec.y + dec.height / 2);
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  await page.mouse.down();
  await becomes('49');
  await page.clock.runFor(419);
  assert.equal(await shown(), '49');
  await page.clock.runFor(1);
  await becomes('48');
  await page.clock.runFor(440);
  await becomes('46');
  await page.mouse.up();
  await page.clock.runFor(1000);
  assert.equal(await shown(), '46');
  await page.clock.resume();

  // Theme rules: neon labels pink and buttons in capitals; low power stops the pulse
  // (a ring that runs when the light comes on, over a steady glow).
  assert.equal(await style(page, '[data-testid="pulse"]', 'animationName', '::after'), 'vx-ring');
  assert.equal(await style(page, '[data-testid="pulse"]', 'display', '::before'), 'block');
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'neon'));
  assert.equal(await style(page, '.label', 'color'), 'rgb(255, 42, 109)');
  assert.equal(await style(page, '.btn', 'textTransform'), 'uppercase');
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
  assert.equal(await style(page, '.btn', 'textTransform'), 'none');
  await page.evaluate(() => document.documentElement.setAttribute('data-lowpower', '1'));
  for (const pseudo of ['::before', '::after']) assert.equal(await style(page, '[data-testid="pulse"]', 'display', pseudo), 'none');

  assert.deepEqual(errors, []);
  await context.close();
});

test('the close and update dialogs answer the keyboard and the mouse', async () => {
  const { context, page, errors } = await newPage({ width: 900, height: 700 });
  await page.goto(`${base}kit/`);
  await page.getByTestId('top-select').waitFor();
  const setState = (s) => page.evaluate((p) => window.__store.setState(p), s);
  const getState = (k) => page.evaluate((key) => window.__store.getState()[key], k);

  // Escape with a drop-down open closes only the list; the next one the dialog.
  await page.getByTestId('top-select').locator('button').click();
  await setState({ closeConfirm: true });
  const close = page.getByRole('alertdialog');
  await close.waitFor();
  assert.equal(await page.getByRole('listbox').count(), 1);
  await page.keyboard.press('Escape');
  await page.getByRole('listbox').waitFor({ state: 'detached' });
  assert.equal(await getState('closeConfirm'), true);
  await page.keyboard.press('Escape');
  await close.waitFor({ state: 'detached' });
  assert.equal(await getState('closeConfirm'), false);

  // "No" has the focus; a press inside the box keeps it open, one on the dark layer closes it.
  await setState({ closeConfirm: true });
  await close.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'No');
  await close.getByText('Are you sure you want to close').click();
  assert.equal(await getState('closeConfirm'), true);
  await page.mouse.click(5, 5);
  await close.waitFor({ state: 'detached' });

  // Update dialog: "Install now" has the focus; "Install later" keeps the version known.
  await setState({ updateAsk: true, updateLatest: '0.0.9' });
  const upd = page.getByRole('alertdialog');
  await upd.getByText('A new version (0.0.9) of ZOR ZE Riruru is available.', { exact: false }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Install now');
  await page.keyboard.press('Escape');
  await upd.waitFor({ state: 'detached' });
  assert.equal(await getState('updateLatest'), '0.0.9');
  await setState({ updateAsk: true });
  await upd.getByRole('button', { name: 'Install later' }).click();
  await upd.waitFor({ state: 'detached' });
  assert.equal(await getState('updateAsk'), false);

  // The dialogs cover the toasts.
  await page.evaluate(() => window.__store.getState().toast('info', 'under the dialog'));
  await setState({ closeConfirm: true });
  const z = await page.evaluate(() => [
    Number(getComputedStyle(document.querySelector('.toasts')).zIndex),
    Number(getComputedStyle(document.querySelector('.modal-layer')).zIndex),
  ]);
  assert.ok(z[1] > z[0]);

  assert.deepEqual(errors, []);
  await context.close();
});

test('a broken screen reloads under the guard; a blank page is reloaded by the watchdog', async () => {
  const { context, page } = await newPage({ width: 900, height: 700 });
  const reloads = () => page.evaluate(() => JSON.parse(sessionStorage.getItem('zor-reloads') ?? '[]'));
  // The page's clock is the test's: time runs as usual until the test holds it.
  await context.clock.install();
  await page.goto(`${base}kit/`);
  await page.getByTestId('top-select').waitFor();

  // The error screen, then a reload 4 s later that is recorded.
  await page.evaluate(() => (window.__marker = 1));
  await page.getByRole('button', { name: 'Crash' }).click();
  await page.getByText('The screen hit a problem and is restarting…').waitFor();
  await page.getByText('the test view broke', { exact: false }).waitFor();
  await page.waitForFunction(() => window.__marker === undefined, null, { timeout: 8000 });
  await page.getByTestId('top-select').waitFor();
  assert.equal((await reloads()).length, 1);

  // With three reloads in the last two minutes the error screen stays.
  await page.evaluate(() => {
    const now = Date.now();
    sessionStorage.setItem('zor-reloads', JSON.stringify([now - 3000, now - 2000, now - 1000]));
    window.__marker = 2;
  });
  await page.getByRole('button', { name: 'Crash' }).click();
  await page.getByText('The screen hit a problem and is restarting…').waitFor();
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 100));
  await page.clock.runFor(5500);
  assert.equal(await page.evaluate(() => window.__marker), 2);
  await page.clock.resume();
  // "Reload now" reloads without the guard.
  await page.getByRole('button', { name: 'Reload now' }).click();
  await page.getByTestId('top-select').waitFor();
  assert.equal((await reloads()).length, 3);

  // A stored history that is not a list starts a new one; an emptied root is reloaded after three checks.
  await page.evaluate(() => {
    sessionStorage.setItem('zor-reloads', '{"broken": true}');
    window.__marker = 3;
    document.getElementById('root').replaceChildren();
  });
  await page.waitForFunction(() => window.__marker === undefined, null, { timeout: 20000, polling: 500 });
  await page.getByTestId('top-select').waitFor();
  assert.equal((await reloads()).length, 1);
  await context.close();
});
