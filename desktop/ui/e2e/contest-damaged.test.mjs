// Damaged or older contest sessions never stop the page: session files with
// a field missing, with wrong types and not JSON at all, then sessions an
// earlier version left in page storage. The page starts each time, names what
// it kept aside in a toast, keeps the damaged copies and logs into the
// repaired running session. Times no date can hold are repaired like wrong
// types, and links, hidden files and folders among the sessions are set
// aside without being followed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, readlinkSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { newHome, startApp, until } from './harness.mjs';

const MISSING = '{"id":"d","contest":"ww_digi","name":"Old","entries":[]}';
const WRONG_TYPES =
  '{"id":"w","contest":"ww_digi","name":42,"startedMs":"x","endedMs":5,"myCall":null,"myGrid":7,"exch":"x","nextSerial":"1",' +
  '"entries":[{"n":1,"call":5,"band":"20m","timeMs":"now","points":"many"},"junk"]}';
const NOT_JSON = '{"id":"x","entries":[{"n":1,"call":"K1';

/** Whether the web engine has written `text` into its page storage files on disk. */
function pageStorageHolds(data, text) {
  const dir = join(data, 'webengine', 'Local Storage', 'leveldb');
  return existsSync(dir) && readdirSync(dir).some((f) => readFileSync(join(dir, f)).includes(Buffer.from(text, 'latin1')));
}

test('damaged contest sessions leave the page working, with a toast, and their copies kept', async (t) => {
  const made = newHome(t, { station: { call: 'ZR1TST', grid: 'JN58td' }, op: { khz: 14074, mode: 'FT8' }, contest: { type: 'ww_digi' }, advanced: { usage_stats: false } });
  const dir = join(made.data, 'contests', 'sessions');
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const damaged = { 'd.json': MISSING, 'w.json': WRONG_TYPES, 'x.json': NOT_JSON };
  for (const [name, text] of Object.entries(damaged)) writeFileSync(join(dir, name), text, { mode: 0o600 });
  let app = await startApp({ home: made.home });
  t.after(() => app.close({ keepHome: true }));
  let { page } = app;
  const toast = (text) => page.getByTestId('toast').filter({ hasText: text }).first().waitFor({ timeout: 10000 });

  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  await toast(`A contest log could not be read, so it was left out. The file was kept as ${join(dir, 'x.json.damaged-')}`);
  await toast('2 contest logs had missing or damaged fields, which were given their defaults.');
  // Every damaged file is kept byte for byte; the unreadable one no longer sits among the sessions.
  const files = () => readdirSync(dir).sort();
  for (const [name, text] of Object.entries(damaged)) {
    const copy = files().find((f) => f.startsWith(`${name}.damaged-`));
    assert.ok(copy, `a copy of ${name} is kept`);
    assert.equal(readFileSync(join(dir, copy), 'utf8'), text);
  }
  assert.deepEqual(files().filter((f) => f.endsWith('.json')), ['d.json', 'w.json']);

  // The repaired running session takes a contact.
  await page.getByRole('navigation', { name: 'Tools' }).locator('button[title="Old: 0 QSOs"]').click();
  const dialog = page.getByRole('dialog', { name: 'Contest mode' });
  await dialog.getByTestId('contest-running').getByText('Old').waitFor();
  await dialog.locator('[data-field=contest-call]').fill('K1ABC');
  await dialog.locator('[data-field=contest-exch]').fill('FN42');
  await dialog.locator('[data-field=contest-exch]').press('Enter');
  await toast('Logged K1ABC (new multiplier)');
  assert.deepEqual(JSON.parse(readFileSync(join(dir, 'd.json'), 'utf8')).entries.map((e) => e.call), ['K1ABC']);

  // An earlier version's page storage: the same damaged running session under another id, and an element that is no session.
  const old = `[${MISSING.replace('"id":"d"', '"id":"p"').replace('"Old"', '"From page storage"')},7]`;
  await page.evaluate((text) => {
    localStorage.setItem('divev.contests', text);
    localStorage.setItem('divev.contestActive', '"p"');
  }, old);
  await until(() => pageStorageHolds(made.data, 'From page storage'), { timeout: 90000, every: 250, what: 'page storage on disk' });
  const exited = new Promise((r) => app.child.once('exit', r));
  app.invoke('quit_app').catch(() => {});
  await exited;
  await app.close({ keepHome: true });

  app = await startApp({ home: made.home });
  ({ page } = app);
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  await toast(`Some contest logs of an earlier version could not be read whole; the rest were taken over. What was stored is kept as ${join(dir, 'page-storage.json.damaged-')}`);
  const kept = files().find((f) => f.startsWith('page-storage.json.damaged-'));
  assert.equal(readFileSync(join(dir, kept), 'utf8'), old);
  assert.equal(await page.evaluate(() => localStorage.getItem('divev.contests')), null);
  // Taken over as ended, since a session from disk was running; the running one is still "Old".
  const carried = JSON.parse(readFileSync(join(dir, 'p.json'), 'utf8'));
  assert.equal(carried.name, 'From page storage');
  assert.equal(typeof carried.endedMs, 'number');
  await page.getByRole('navigation', { name: 'Tools' }).locator('button[title="Old: 1 QSOs"]').waitFor();
  assert.equal(await page.getByText('The screen hit a problem').count(), 0);
});

test('impossible times leave the Contest window working; links, hidden files and folders are set aside unfollowed', async (t) => {
  const secret = 'qrz-secret-7f3a';
  const made = newHome(t, {
    station: { call: 'ZR1TST', grid: 'JN58td' },
    op: { khz: 14074, mode: 'FT8' },
    contest: { type: 'ww_digi' },
    services: { qrz_user: 'ZR1TST', qrz_pass: secret },
    advanced: { usage_stats: false },
  });
  const dir = join(made.data, 'contests', 'sessions');
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const T = Date.UTC(2026, 5, 27, 18, 0, 0);
  const entry = (n, timeMs, call, grid) => ({ n, timeMs, call, band: '20m', freqKhz: 14074, mode: 'FT8', sentExch: 'JN58', rcvdExch: grid, grid, mult: grid, points: 1, newMult: true });
  const session = (id, name, fields, entries) => ({ id, contest: 'ww_digi', name, myCall: 'ZR1TST', myGrid: 'JN58TD', exch: {}, nextSerial: entries.length + 1, entries, ...fields });
  const files = {
    // Running (no end), its start out of any date's range and a contact's time too.
    'far.json': session('far', 'Far', { startedMs: 9e15 }, [entry(1, T, 'K1ABC', 'FN42'), entry(2, -9e15, 'W1AW', 'FN31')]),
    // Ended at no possible time: it stays ended, never the running one.
    'late.json': session('late', 'Late', { startedMs: T - 86_400_000, endedMs: -9e15 }, [entry(1, 9e15, 'G4ABC', 'IO91')]),
  };
  for (const [name, value] of Object.entries(files)) writeFileSync(join(dir, name), JSON.stringify(value), { mode: 0o600 });
  writeFileSync(join(dir, '.hidden.json'), JSON.stringify(session('hidden', 'Hidden', { startedMs: T, endedMs: T }, [])), { mode: 0o600 });
  mkdirSync(join(dir, 'sub'));
  symlinkSync(made.file, join(dir, 'settings.json'));
  symlinkSync('far.json', join(dir, 'twin.json'));

  const app = await startApp({ home: made.home });
  t.after(() => app.close({ keepHome: true }));
  const { page } = app;
  const toast = (text) => page.getByTestId('toast').filter({ hasText: text }).first().waitFor({ timeout: 10000 });
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  await toast('4 contest logs could not be read, so they were left out.');
  await toast('2 contest logs had missing or damaged fields, which were given their defaults.');

  // The links are kept as links; nothing in the folder holds the settings' password.
  const names = readdirSync(dir);
  for (const [name, target] of [['settings.json', made.file], ['twin.json', 'far.json']]) {
    const aside = names.find((f) => f.startsWith(`${name}.damaged-`));
    assert.ok(aside, `${name} is set aside`);
    assert.ok(lstatSync(join(dir, aside)).isSymbolicLink());
    assert.equal(readlinkSync(join(dir, aside)), target);
  }
  for (const name of ['.hidden.json', 'sub']) assert.ok(names.some((f) => f.startsWith(`${name}.damaged-`)), `${name} is set aside`);
  for (const f of readdirSync(dir)) {
    const st = lstatSync(join(dir, f));
    if (st.isFile()) assert.ok(!readFileSync(join(dir, f), 'utf8').includes(secret), `${f} holds no password`);
  }
  assert.ok(readFileSync(made.file, 'utf8').includes(secret));

  // The Contest window opens on the repaired running session, which exports, ends and deletes.
  await page.evaluate(() => {
    window.confirm = () => true;
  });
  await page.getByRole('navigation', { name: 'Tools' }).locator('button[title="Far: 2 QSOs"]').click();
  const dialog = page.getByRole('dialog', { name: 'Contest mode' });
  const running = dialog.getByTestId('contest-running');
  await running.getByText('started 2026-06-27 18:00:00 UTC', { exact: false }).waitFor();
  const path = join(made.data, 'contests', 'Far.log');
  await running.getByRole('button', { name: 'Cabrillo', exact: true }).click();
  await toast(`Exported 2 QSOs to ${path}`);
  const qsos = readFileSync(path, 'utf8').split('\r\n').filter((l) => l.startsWith('QSO: '));
  assert.equal(qsos.length, 2);
  assert.ok(qsos.every((l) => l.includes(' 2026-06-27 1800 ')), qsos.join('\n'));
  await running.getByRole('button', { name: 'End contest' }).click();
  await toast('Contest ended.');
  assert.equal(typeof JSON.parse(readFileSync(join(dir, 'far.json'), 'utf8')).endedMs, 'number');
  const earlier = dialog.getByTestId('contest-earlier');
  for (const name of ['Far', 'Late']) {
    await earlier.locator('.contest-earlier').filter({ hasText: name }).getByRole('button', { name: 'Delete this log' }).click();
    await until(() => !existsSync(join(dir, `${name.toLowerCase()}.json`)), { timeout: 10000, every: 100, what: `${name} deleted` });
  }
  await dialog.getByText('Choose a contest and start a new log.', { exact: false }).waitFor();
  assert.equal(await page.getByText('The screen hit a problem').count(), 0);
});
