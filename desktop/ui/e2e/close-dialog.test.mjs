// The real program: closing the main window asks the operator first; "No"
// keeps it running, "Yes" saves the settings and ends the program with 0.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from './harness.mjs';

// The update check, the reachability probe and the solar feed of the page's
// start-up go to a closed loopback port.
const LOOPBACK_ONLY = { ZR_SITE_HOST: '127.0.0.1:9', ZR_NET_PROBE: '127.0.0.1:9', ZR_SOLAR_URL: 'http://127.0.0.1:9' };

/** A close request on the main window from outside the page, as the title bar would send it. */
async function requestClose(app) {
  const cdp = await app.browser.newBrowserCDPSession();
  const { targetInfos } = await cdp.send('Target.getTargets');
  const main = targetInfos.find((t) => t.type === 'page' && t.url.startsWith('app://') && !t.url.includes('popout'));
  const sent = cdp.send('Target.closeTarget', { targetId: main.targetId }).catch(() => {});
  await Promise.race([sent, new Promise((r) => setTimeout(r, 2000))]);
  await cdp.detach().catch(() => {});
}

function exitWithin(child, ms) {
  const exited = child.exitCode !== null ? Promise.resolve(child.exitCode) : new Promise((r) => child.once('exit', (c, s) => r(c ?? s)));
  return Promise.race([exited, new Promise((r) => setTimeout(() => r('running'), ms))]);
}

test('the close dialog: No keeps the program, Yes saves the settings and quits', async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'zr-e2e-'));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const dir = join(home, 'config', 'com.quorvex.zeriruru');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'settings.json'), JSON.stringify({ station: { call: 'ZR4Q' }, advanced: { usage_stats: false } }));

  const app = await startApp({ home, env: LOOPBACK_ONLY });
  t.after(() => app.close());
  const { page } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  // The page has armed the close request once its listener stands.
  await page.waitForTimeout(500);

  const dialog = page.getByRole('alertdialog');
  await requestClose(app);
  await dialog.getByText('Close — Are you sure?').waitFor({ timeout: 10000 });
  await dialog.getByRole('button', { name: 'No' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await exitWithin(app.child, 1000), 'running');

  // Yes saves the settings as they are (here with a new theme) and ends the program.
  await page.locator('.seg').getByRole('radio', { name: 'Neon' }).click();
  await requestClose(app);
  await dialog.waitFor({ timeout: 10000 });
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'No');
  await dialog.getByRole('button', { name: 'Yes' }).click();
  assert.equal(await exitWithin(app.child, 10000), 0);
  assert.equal(JSON.parse(readFileSync(join(dir, 'settings.json'), 'utf8')).display.theme, 'neon');
});
