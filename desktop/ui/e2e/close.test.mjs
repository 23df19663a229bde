// Closing the real program: before the page is ready the main window closes
// at once; after frontend_ready the close is held back and the page hears
// "close-requested"; quit_app ends the process with code 0 and never answers;
// a page that can no longer answer does not keep the window open forever.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { exitWithin, requestClose, startApp, until } from './harness.mjs';

async function listenForClose(page) {
  await page.evaluate(async () => {
    window.__closeRequests = [];
    await window.__backend.listen('close-requested', (p) => window.__closeRequests.push(p));
  });
}

test('before frontend_ready the main window closes at once', async (t) => {
  // The page says it is ready as soon as it listens for the close request, so
  // a page whose scripts do not run stands for one that has not got there yet.
  const app = await startApp({
    env: { QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --no-sandbox --blink-settings=scriptEnabled=false' },
    ready: false,
  });
  t.after(() => app.close());
  await requestClose(app);
  assert.equal(await exitWithin(app.child, 10000), 0);
});

test('after frontend_ready a close is held back and quit_app exits with 0', async (t) => {
  const app = await startApp();
  t.after(() => app.close());
  const { page, invoke } = app;
  await listenForClose(page);
  assert.deepEqual(await invoke('frontend_ready'), { ok: true, value: null });
  assert.deepEqual(await invoke('frontend_ready'), { ok: true, value: null });

  await requestClose(app);
  await page.waitForFunction(() => window.__closeRequests.length === 1, null, { timeout: 10000 });
  assert.deepEqual(await page.evaluate(() => window.__closeRequests), [null]);
  await requestClose(app);
  await page.waitForFunction(() => window.__closeRequests.length === 2, null, { timeout: 10000 });
  assert.equal(app.child.exitCode, null, 'the program is still running');

  // A reload keeps the close armed without a new frontend_ready.
  await page.reload();
  await page.waitForFunction(() => window.__backend !== undefined, null, { timeout: 20000 });
  await listenForClose(page);
  await requestClose(app);
  await page.waitForFunction(() => window.__closeRequests.length === 1, null, { timeout: 10000 });
  assert.equal(app.child.exitCode, null);

  // quit_app never answers: the process ends first.
  const answered = page
    .evaluate(() =>
      window.__backend.invoke('quit_app').then(
        () => 'answered',
        (e) => 'rejected: ' + e,
      ),
    )
    .catch(() => 'no answer');
  assert.equal(await exitWithin(app.child, 10000), 0);
  assert.equal(await answered, 'no answer');
});

test('a crashed page lets the next close request end the program', async (t) => {
  const app = await startApp();
  t.after(() => app.close());
  const { page, invoke } = app;
  assert.deepEqual(await invoke('frontend_ready'), { ok: true, value: null });
  await requestClose(app); // held back; also notes the main target
  assert.equal(await exitWithin(app.child, 1000), 'running');
  const cdp = await page.context().newCDPSession(page);
  // The browser side learns of the crash as the program does.
  const crashed = page.waitForEvent('crash', { timeout: 20000 });
  cdp.send('Page.crash').catch(() => {}); // answered by no one: the renderer is gone
  await crashed;
  assert.equal(await exitWithin(app.child, 1000), 'running');
  await requestClose(app);
  assert.equal(await exitWithin(app.child, 10000), 0);
});

test('a hung page lets a second close request end the program', async (t) => {
  const app = await startApp();
  t.after(() => app.close());
  const { page, invoke } = app;
  await listenForClose(page);
  assert.deepEqual(await invoke('frontend_ready'), { ok: true, value: null });
  await requestClose(app);
  await page.waitForFunction(() => window.__closeRequests.length === 1, null, { timeout: 10000 });

  // A live page answered the first probe, so a quick second close is held too.
  await requestClose(app);
  await page.waitForFunction(() => window.__closeRequests.length === 2, null, { timeout: 10000 });

  // The page hangs; the title it sets first reaches the program although the
  // page answers nothing more.
  page.evaluate(() => {
    document.title = 'hung';
    for (;;);
  }).catch(() => {});
  const browserCdp = await app.browser.newBrowserCDPSession();
  t.after(() => browserCdp.detach().catch(() => {}));
  const mainTitle = async () => (await browserCdp.send('Target.getTargets')).targetInfos.find((i) => i.targetId === app.mainTarget)?.title;
  await until(async () => (await mainTitle()) === 'hung', { what: 'the page to hang' });
  await requestClose(app); // held, probe goes unanswered
  assert.equal(await exitWithin(app.child, 2000), 'running');
  // Once the probe has gone unanswered long enough, a close request ends the program.
  await until(
    async () => {
      if (app.child.exitCode === null) await requestClose(app).catch(() => {});
      return (await exitWithin(app.child, 1000)) !== 'running';
    },
    { timeout: 30000, what: 'a close request to end the hung program' },
  );
  assert.equal(await exitWithin(app.child, 10000), 0);
});
