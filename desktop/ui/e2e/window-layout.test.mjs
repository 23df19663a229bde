// The real program on an X display (Xvfb): the window operations of the
// bridge, saving and restoring the window layout through the rail's Layout
// menu, and screenshots of the main window in the three themes, saved to
// $ZR_SHOTS when it is set.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { newHome, startApp, until } from './harness.mjs';
import { grabX, startFramedApp, startXvfb } from './xdisplay.mjs';

/** A window's state once its outer frame is `want`; what it is when that never comes. */
function settle(page, want, label = 'main') {
  const at = () => page.evaluate((l) => window.__windows.get(l), label);
  const same = (g) => g !== null && g.x === want.x && g.y === want.y && g.w === want.w && g.h === want.h;
  return until(
    async () => {
      const g = await at();
      return same(g) && g;
    },
    { timeout: 10000, every: 100, what: `${label} at ${JSON.stringify(want)}` },
  ).catch(() => at());
}

const frameOf = ({ x, y, w, h }) => ({ x, y, w, h });

test('a layout saved and restored gives the same outer geometry', async (t) => {
  const xvfb = await startXvfb();
  t.after(() => xvfb.stop());
  const home = mkdtempSync(join(tmpdir(), 'zr-e2e-'));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const dir = join(home, 'config', 'com.quorvex.zeriruru');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'settings.json'), JSON.stringify({ station: { call: 'ZR2TST', grid: 'JN58td' }, advanced: { usage_stats: false } }));

  const app = await startApp({ home, env: { QT_QPA_PLATFORM: 'xcb', DISPLAY: xvfb.display } });
  t.after(() => app.close());
  const { page } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  await page.waitForFunction(() => window.__windows !== undefined);

  const win = (op, ...args) =>
    page.evaluate(
      ([o, a]) =>
        window.__windows[o](...a).then(
          (value) => ({ ok: true, value }),
          (error) => ({ ok: false, error: String(error) }),
        ),
      [op, args],
    );

  // The screens in physical pixels, and only the program's own windows.
  const screens = await win('screens');
  assert.deepEqual(screens, { ok: true, value: [{ x: 0, y: 0, w: 1920, h: 1080 }] });
  assert.deepEqual(await win('get', 'popout-map'), { ok: true, value: null });
  assert.deepEqual(await win('get', 'evil'), { ok: false, error: 'No window is called evil' });
  assert.equal((await win('setOuter', 'main', { x: 0, y: 0, w: 0, h: 10 })).error, 'The window geometry is not valid');

  // Setting an outer geometry reads back the same outer geometry.
  const a = { x: 120, y: 70, w: 1300, h: 820 };
  assert.equal((await win('setOuter', 'main', a)).ok, true);
  assert.deepEqual(await settle(page, a), { ...a, max: false });

  const menu = page.getByRole('menu', { name: 'Layout' });
  const layoutBtn = page.getByRole('button', { name: 'Layout' });
  const toast = (text) => page.getByTestId('toast').filter({ hasText: text }).last().waitFor({ timeout: 5000 });

  // Save with the Log view shown.
  await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Log', exact: true }).click();
  await layoutBtn.click();
  await menu.getByText('Nothing saved yet.', { exact: false }).waitFor();
  await menu.getByRole('menuitem', { name: 'Save layout' }).click();
  await toast('Layout saved.');
  const rec = JSON.parse(await page.evaluate(() => localStorage.getItem('vx.layout')));
  assert.deepEqual(rec, { main: { ...a, max: false }, view: 'log', wfH: null, popouts: {} });

  // Move and resize, switch the view, restore: the saved geometry and view come
  // back, and repeated rounds neither move nor grow the window.
  for (let round = 0; round < 3; round++) {
    const b = { x: 300 + round * 10, y: 200, w: 1180, h: 760 };
    await win('setOuter', 'main', b);
    await settle(page, b);
    await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Maps' }).click();
    await layoutBtn.click();
    await menu.getByRole('menuitem', { name: 'Restore layout' }).click();
    await toast('Layout restored.');
    assert.deepEqual(await settle(page, a), { ...a, max: false }, `round ${round}`);
    assert.equal(await page.locator('.vf-title').textContent(), 'Log book');
    await layoutBtn.click();
    await menu.getByRole('menuitem', { name: 'Save layout' }).click();
    await toast('Layout saved.');
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('vx.layout'))).main, { ...a, max: false });
  }

  // A pop-out is opened by the view frame, saved with its geometry, and only
  // brought to the front (not moved) when restored while open.
  await page.getByRole('button', { name: 'Pop out' }).click();
  await page.waitForFunction(() => window.__windows.get('popout-log').then((g) => g !== null), null, { timeout: 10000, polling: 200 });
  const p = { x: 1000, y: 100, w: 900, h: 640 };
  assert.equal((await win('setOuter', 'popout-log', p)).ok, true);
  await settle(page, p, 'popout-log');
  await layoutBtn.click();
  await menu.getByRole('menuitem', { name: 'Save layout' }).click();
  await toast('Layout saved with 1 pop-out window.');
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('vx.layout'))).popouts, { log: p });
  await win('setOuter', 'popout-log', { x: 50, y: 50, w: 800, h: 600 });
  await settle(page, { x: 50, y: 50, w: 800, h: 600 }, 'popout-log');
  await layoutBtn.click();
  await menu.getByRole('menuitem', { name: 'Restore layout' }).click();
  await toast('Layout restored.');
  const pop = (await win('get', 'popout-log')).value;
  assert.deepEqual([pop.x, pop.y, pop.w, pop.h], [50, 50, 800, 600]);

  // The auto-restore choice is stored at once.
  await layoutBtn.click();
  await menu.getByRole('checkbox', { name: 'Restore it when the program starts' }).check();
  assert.equal(await page.evaluate(() => localStorage.getItem('vx.layoutAuto')), '1');
  // Escape closes the menu, and so does a press outside it.
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
  await layoutBtn.click();
  await page.mouse.click(900, 400);
  await menu.waitFor({ state: 'detached' });

  // Screenshots of the main window in each theme, for a person to look at.
  if (process.env.ZR_SHOTS) {
    mkdirSync(process.env.ZR_SHOTS, { recursive: true });
    await win('setOuter', 'main', { x: 0, y: 0, w: 1560, h: 940 });
    await settle(page, { x: 0, y: 0, w: 1560, h: 940 });
    await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: 'Operate' }).click();
    for (const theme of ['Dark', 'Light', 'Neon']) {
      await page.locator('.seg').getByRole('radio', { name: theme }).click();
      await page.waitForFunction((t) => document.documentElement.getAttribute('data-theme') === t, theme.toLowerCase());
      // Two frames: the new theme's styles are painted before the shot.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await page.screenshot({ path: join(process.env.ZR_SHOTS, `program-${theme.toLowerCase()}.png`) });
    }
  }
});

test('with a window manager that draws a frame, save and restore keep the outer size', async (t) => {
  const xvfb = await startXvfb();
  t.after(() => xvfb.stop());
  const home = mkdtempSync(join(tmpdir(), 'zr-e2e-'));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const dir = join(home, 'config', 'com.quorvex.zeriruru');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'settings.json'), JSON.stringify({ station: { call: 'ZR2TWM' }, advanced: { usage_stats: false } }));
  const app = await startFramedApp(t, xvfb, home);
  const { page } = app;
  await page.waitForFunction(() => window.__windows !== undefined);
  const win = (op, ...args) => page.evaluate(([o, a]) => window.__windows[o](...a), [op, args]);

  // The window manager's frame makes the outer size larger than the page's.
  const inner = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
  const a = { x: 60, y: 40, w: 1320, h: 830 };
  await win('setOuter', 'main', a);
  assert.deepEqual(frameOf(await settle(page, a)), a);
  const innerA = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
  assert.ok(innerA[1] < a.h, `the frame takes some height: inner ${innerA} outer ${a.w}x${a.h} (at start ${inner})`);

  const layoutBtn = page.getByRole('button', { name: 'Layout' });
  const menu = page.getByRole('menu', { name: 'Layout' });
  const toast = (text) => page.getByTestId('toast').filter({ hasText: text }).last().waitFor({ timeout: 5000 });
  await layoutBtn.click();
  await menu.getByRole('menuitem', { name: 'Save layout' }).click();
  await toast('Layout saved.');
  for (let round = 0; round < 3; round++) {
    const b = { x: 200, y: 150, w: 1200, h: 760 };
    await win('setOuter', 'main', b);
    assert.deepEqual(frameOf(await settle(page, b)), b);
    await layoutBtn.click();
    await menu.getByRole('menuitem', { name: 'Restore layout' }).click();
    await toast('Layout restored.');
    assert.deepEqual(frameOf(await settle(page, a)), a, `round ${round}`);
    await layoutBtn.click();
    await menu.getByRole('menuitem', { name: 'Save layout' }).click();
    await toast('Layout saved.');
    const saved = JSON.parse(await page.evaluate(() => localStorage.getItem('vx.layout'))).main;
    assert.deepEqual({ x: saved.x, y: saved.y, w: saved.w, h: saved.h }, a, `saved in round ${round}`);
  }
});

/** How many distinct colours the X server's screen shows. */
function screenColours(display) {
  const image = grabX(display);
  const seen = new Set();
  for (let y = 0; y < image.height; y += 2) for (let x = 0; x < image.width; x += 2) seen.add(image.rgb(x, y).join(','));
  return seen.size;
}

test('without a graphics card the window shows the page drawn in software and loads no OpenGL', async (t) => {
  const xvfb = await startXvfb();
  t.after(() => xvfb.stop());
  const { home } = newHome(t, { station: { call: 'ZR2SW', grid: 'JN58td' }, advanced: { usage_stats: false } });
  const app = await startApp({ home, env: { QT_QPA_PLATFORM: 'xcb', DISPLAY: xvfb.display } });
  t.after(() => app.close());
  await app.page.getByTestId('globe-map').waitFor({ timeout: 20000 });

  // Xvfb's OpenGL is a software rasteriser: the program draws without it and
  // never loads it (nor the rasteriser's threads).
  const maps = readFileSync(`/proc/${app.child.pid}/maps`, 'utf8').split('\n');
  assert.deepEqual(maps.filter((l) => /_dri\.so|libLLVM|libGLX_mesa/.test(l)), []);
  const threads = readdirSync(`/proc/${app.child.pid}/task`).map((id) => readFileSync(`/proc/${app.child.pid}/task/${id}/comm`, 'utf8'));
  assert.equal(threads.filter((n) => n.startsWith('llvmpipe')).length, 0);

  // What the X server shows is the page: an empty root window is one colour,
  // the Operate view with its globe hundreds.
  await until(() => screenColours(xvfb.display) > 200, { timeout: 10000, every: 250, what: 'the page on the screen' });
});
