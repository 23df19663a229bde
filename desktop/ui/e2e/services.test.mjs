// The online services over the real bridge, against a loopback HTTPS server
// that replays the services' recorded answers: the callsign card and the
// entry bar's fill, the Test buttons, the confirmation update, the uploads
// after logging and a refused login, and no password or key in any toast or
// in the program's output.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { httpsPeer, newHome, repoRoot, startApp, TEST_CA_FILE, until } from './harness.mjs';

const fixture = (name) => readFileSync(join(repoRoot, 'tests/fixtures', name), 'latin1');

const CREDS = {
  qrz_user: 'zr1tst',
  qrz_pass: 'Xml-Pass 42 ',
  qrz_key: 'QRZKEY-8F3A-77',
  qslmaster_key: 'QSLM-KEY-5D21',
  lotw_user: 'zr1tst',
  lotw_pass: 'Lotw-Pass-93',
  eqsl_user: 'ZR1TST',
  eqsl_pass: 'Eqsl-Pass-61',
};
const SECRETS = [CREDS.qrz_pass.trim(), CREDS.qrz_key, CREDS.qslmaster_key, CREDS.lotw_pass, CREDS.eqsl_pass, 'Wrong-Lotw-11'];

/** The recorded answers, given only for the right credentials. */
function services(req) {
  const q = req.query;
  const form = new URLSearchParams(req.body);
  if (req.path === '/xml/current/') {
    if (q.has('username'))
      return { body: q.get('username') === CREDS.qrz_user && q.get('password') === CREDS.qrz_pass ? fixture('qrz-xml/login-ok.xml') : fixture('qrz-xml/login-bad-password.xml') };
    return { body: fixture(q.get('callsign') === 'W1AW' ? 'qrz-xml/lookup-found-subscriber.xml' : 'qrz-xml/lookup-not-found.xml') };
  }
  if (req.path === '/api' && req.method === 'POST') {
    if (form.get('KEY') !== CREDS.qrz_key) return { body: fixture('qrz-logbook/auth-invalid-key.txt') };
    const action = form.get('ACTION');
    if (action === 'STATUS') return { body: fixture('qrz-logbook/status-ok.txt') };
    if (action === 'INSERT') return { body: fixture('qrz-logbook/insert-ok.txt') };
    if (action === 'FETCH') return { body: fixture('qrz-logbook/fetch-three-records.txt') };
  }
  if (req.path === '/api/add-adif') {
    if (req.headers.authorization !== CREDS.qslmaster_key) return { status: 401, body: fixture('qslmaster/401-invalid-key.json'), type: 'application/json' };
    if (form.get('ADIF') === '<eor>') return { status: 422, body: fixture('qslmaster/422-empty-record.json'), type: 'application/json' };
    return { body: fixture('qslmaster/200-ok-queued.json'), type: 'application/json' };
  }
  if (req.path === '/lotwuser/lotwreport.adi') {
    if (q.get('login') !== CREDS.lotw_user || q.get('password') !== CREDS.lotw_pass) return { body: fixture('lotw/bad-login.html'), type: 'text/html' };
    return { body: fixture('lotw/lotwreport-qsl-detail.adi') };
  }
  if (req.path === '/qslcard/DownloadInBox.cfm') {
    if (q.get('UserName') !== CREDS.eqsl_user || q.get('Password') !== CREDS.eqsl_pass) return { body: fixture('eqsl/inbox-bad-login.html'), type: 'text/html' };
    return { body: fixture('eqsl/inbox-built.html'), type: 'text/html' };
  }
  if (req.path === '/downloadedfiles/W1AW4f7c2a9d.adi') return { body: fixture('eqsl/downloadedfile.adi') };
  return { status: 404, body: 'not here' };
}

test('the online services through the bridge: card, fill, tests, confirmations, uploads', async (t) => {
  const peer = await httpsPeer(services);
  t.after(() => peer.close());
  const urls = Object.fromEntries(['QRZ_XML', 'QRZ_LOGBOOK', 'QSLMASTER', 'LOTW', 'EQSL'].map((s) => [`ZR_${s}_URL`, peer.base]));
  const { home } = newHome(t, {
    station: { call: 'ZR1TST', grid: 'JN58td' },
    services: { ...CREDS, qrz_lookup: true, qrz_upload: false, qslmaster_upload: true, confirm_auto: false },
  });
  const app = await startApp({ home, env: { ...urls, ZR_HTTP_CA_FILE: TEST_CA_FILE } });
  t.after(() => app.close());
  const { page } = app;

  // Every toast the page shows, kept for the end.
  await page.waitForFunction(() => window.__store !== undefined);
  await page.evaluate(() => {
    window.__toastsSeen = [];
    window.__store.subscribe((s) => {
      for (const x of s.toasts) if (!window.__toastsSeen.includes(x.text)) window.__toastsSeen.push(x.text);
    });
  });

  // Typing a call: one lookup for the whole call, the card and the empty fields filled.
  const call = page.locator('[data-testid=entry-bar] input[data-field=call]');
  await call.waitFor({ timeout: 20000 });
  await call.click();
  await page.keyboard.type('w1aw', { delay: 60 });
  const card = page.locator('[data-testid=callsign-card] .qrz-card');
  await card.locator('.qrz-call', { hasText: 'W1AW' }).waitFor({ timeout: 20000 });
  assert.match(await card.innerText(), /Test Operator\s+Exampletown, United States\s+Grid FN31pr\s+QRZ\.com/);
  await until(async () => (await page.locator('[data-field=grid]').inputValue()) === 'FN31PR', { what: 'the grid to be filled' });
  assert.deepEqual(
    [await page.locator('[data-field=name]').inputValue(), await page.locator('[data-field=qth]').inputValue()],
    ['Test', 'Exampletown'],
  );
  const lookups = peer.seen.filter((r) => r.path === '/xml/current/' && r.query.has('callsign'));
  assert.deepEqual(lookups.map((r) => r.query.get('callsign')), ['W1AW']);

  // The Online services page: each Test button shows the service's answer.
  await page.evaluate(() => window.__store.getState().openSettings('services'));
  const settings = page.locator('[data-testid=settings] .set-page[data-section=services]');
  await settings.waitFor();
  for (const label of ['QRZ password', 'Logbook API key', 'API key', 'Password'])
    assert.equal(await settings.locator('.kit-row', { hasText: label }).first().locator('input').getAttribute('type'), 'password');
  const uploadSwitch = settings.locator('.kit-row', { hasText: 'Send each logged contact to QRZ' }).locator('[role=switch]');
  assert.equal(await uploadSwitch.getAttribute('aria-checked'), 'false');
  const answers = [
    ['qrzxml', 'Login works. Your QRZ subscription is active.'],
    ['qrz', 'Works: 3 contacts in your QRZ logbook'],
    ['qslmaster', 'Key accepted'],
    ['lotw', 'Login works'],
    ['eqsl', 'Login works'],
  ];
  for (const [service, answer] of answers) {
    const row = settings.locator(`.svc-test[data-service=${service}]`);
    await row.locator('button').click();
    await row.locator('button[data-state=ok]', { hasText: 'Connected' }).waitFor({ timeout: 20000 });
    assert.equal(await row.locator('.svc-test-text').innerText(), answer);
  }
  // A good QRZ key switches the upload on at once, saved without Save.
  assert.equal(await uploadSwitch.getAttribute('aria-checked'), 'true');
  assert.equal(await page.evaluate(() => window.__store.getState().settings.services.qrz_upload), true);

  // The confirmation update, then a refused login with the service's own sentence.
  await settings.getByRole('button', { name: 'Update now' }).click();
  await page.locator('[data-testid=toast]', { hasText: /^Confirmations updated \(QRZ \d+, LOTW 3, EQSL 3\)$/ }).waitFor({ timeout: 20000 });
  assert.match(await settings.locator('[data-testid=confirm-note]').innerText(), /^Last updated .+: QRZ \d+, LOTW 3, EQSL 3$/);
  await settings.locator('.set-group', { hasText: 'Logbook of The World' }).locator('.kit-row', { hasText: 'Password' }).locator('input').fill('Wrong-Lotw-11');
  assert.equal(await settings.locator('[data-testid=confirm-note]').innerText(), 'Save your changes first.');
  const lotw = settings.locator('.svc-test[data-service=lotw]');
  await lotw.locator('button', { hasText: 'Test' }).click();
  await lotw.locator('button[data-state=bad]', { hasText: 'Failed, retest' }).waitFor({ timeout: 20000 });
  assert.equal(await lotw.locator('.svc-test-text').innerText(), 'LoTW login failed: check your username and password');
  await page.locator('[data-testid=settings]').getByRole('button', { name: 'Cancel' }).click();
  await settings.waitFor({ state: 'detached' });

  // Logging sends the record to both logbooks; QRZ's answer is announced.
  await call.press('Enter');
  await page.locator('[data-testid=toast]', { hasText: 'QRZ Logbook accepted W1AW' }).waitFor({ timeout: 20000 });
  const insert = await until(() => peer.seen.find((r) => r.path === '/api' && new URLSearchParams(r.body).get('ACTION') === 'INSERT'), { what: 'the QRZ upload' });
  const adif = new URLSearchParams(insert.body).get('ADIF');
  assert.match(adif, /<station_callsign:6>ZR1TST/i);
  assert.match(adif, /<call:4>W1AW/i);
  assert.match(adif, /<band:3>20M/);
  assert.match(adif, /<gridsquare:6>FN31PR/i);
  const queued = await until(() => peer.seen.find((r) => r.path === '/api/add-adif' && new URLSearchParams(r.body).get('ADIF') !== '<eor>'), { what: 'the QSL Master upload' });
  assert.match(new URLSearchParams(queued.body).get('ADIF'), /<call:4>W1AW.*<band:3>20m/is);
  assert.equal(await page.evaluate(() => window.__store.getState().qrzPushed), 1);

  // A call the service does not know: its sentence on the card; the synchronised confirmation under it.
  await call.click();
  await page.keyboard.type('k1abc');
  await card.locator('.qrz-err').waitFor({ timeout: 20000 });
  assert.equal(await card.locator('.qrz-err').innerText(), 'Could not look up K1ABC: K1ABC was not found on QRZ.com');
  assert.equal(await card.locator('.qrz-confirmed').innerText(), 'Confirmed on 20m');
  assert.deepEqual(await page.evaluate(() => window.__store.getState().confirmedStates.MA), ['K1ABC']);

  // No secret anywhere the operator or a log file could see it.
  const toasts = await page.evaluate(() => window.__toastsSeen);
  assert.ok(toasts.length >= 3, toasts.join('\n'));
  for (const secret of SECRETS) {
    for (const text of toasts) assert.ok(!text.includes(secret), `a toast shows a secret: ${text}`);
    assert.ok(!app.stderr().includes(secret), 'the program wrote a secret to its error output');
    assert.ok(!app.stdout().includes(secret), 'the program wrote a secret to its output');
  }
});
