// Closing the real program: before the page is ready the main window closes
// at once; after frontend_ready the close is held back and the page hears
// "close-requested"; quit_app ends the process with code 0 and never answers;
// a page that can no longer answer does not keep the window open forever;
// SIGTERM, SIGINT and SIGHUP end the program as quit_app does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { queryStore } from './logStore.mjs';
import { exitWithin, newHome, requestClose, rigctl, startApp, startRigctld, until } from './harness.mjs';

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

// A logout, a shutdown or Ctrl+C: the page is not asked, the keyed radio is
// released and the program ends with 0, a contact logged just before kept in
// the store and the backup file. (How long it takes: bench/quit.mjs.)
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  test(`${signal} releases the transmitter and ends the program with 0`, async (t) => {
    const rig = await startRigctld(['-P', 'RIG']);
    t.after(() => rig.stop());
    const { home, data } = newHome(t, {
      station: { call: 'ZR1SIG', grid: 'JN58td' },
      radio: { connection: 'rigctld', rigctld_port: rig.port, auto_connect: true },
      advanced: { usage_stats: false },
    });
    const app = await startApp({ home });
    t.after(() => app.close());
    const { page, invoke } = app;
    await page.getByTestId('shell').waitFor({ timeout: 20000 });
    // The page listens for the close request: a close would now be held for it.
    await page.waitForFunction(() => window.__store.getState().rig.online, null, { timeout: 20000 });
    assert.deepEqual(await invoke('frontend_ready'), { ok: true, value: null });

    const qso = { id: 0, call: 'K1SIG', grid: 'FN42', band: '20m', mode: 'FT8', freq_hz: 14074000, time_ms: 1705322096000, rst_sent: '-10', rst_rcvd: '+03', comment: '', my_call: 'ZR1SIG', my_grid: 'JN58TD' };
    const added = await invoke('qso_add', { qso });
    assert.equal(added.ok, true, added.error);
    const record = '<CALL:5>K1SIG <QSO_DATE:8>20240115 <TIME_ON:6>123456 <BAND:3>20m <MODE:3>FT8 <EOR>';
    assert.equal((await invoke('log_qso', { adif: `${record}\r\n`, dir: null })).ok, true);

    rigctl(rig.port, 'T', '1');
    assert.deepEqual(rigctl(rig.port, 't'), ['1']);
    app.child.kill(signal);
    assert.equal(await exitWithin(app.child, 15000), 0);
    assert.deepEqual(rigctl(rig.port, 't'), ['0'], 'the transmitter is released');
    assert.ok(readFileSync(join(data, 'zor_ze_riruru.adi'), 'utf8').includes(record));
    assert.deepEqual(queryStore(join(data, 'qso_log.sqlite3'), 'SELECT call FROM qso_log'), [['K1SIG']]);
  });
}
