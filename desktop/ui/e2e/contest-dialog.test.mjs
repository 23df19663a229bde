// The contest dialog in a browser on the demo back end: choosing a contest and
// its exchange, a start the settings refuse, logging and deleting contacts,
// ending with the confirmation box, earlier logs resumed and deleted, and the
// drop-down lists shown over the dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { builtPageInBrowser } from './browser.mjs';

const web = builtPageInBrowser();

test('contest dialog: start, log, delete, end, resume and delete a log', async () => {
  const context = await web.browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // The confirmation box answers what the test set last, and records its question.
  const asked = [];
  let answer = false;
  page.on('dialog', (d) => {
    asked.push(d.message());
    void (answer ? d.accept() : d.dismiss());
  });
  const toast = (text) => page.getByTestId('toast').filter({ hasText: text }).first().waitFor({ timeout: 5000 });

  await page.goto(web.base);
  await page.getByTestId('shell').waitFor({ timeout: 15000 });
  // The demo's radio sits on 14.195 MHz.
  await toast('Rig connected');

  await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: /Contest/ }).click();
  const dialog = page.getByRole('dialog', { name: 'Contest mode' });
  await dialog.waitFor();
  await dialog.getByText('Choose a contest and start a new log.', { exact: false }).waitFor();
  const startBtn = dialog.getByRole('button', { name: 'Start new contest log' });
  assert.equal(await startBtn.isDisabled(), true);

  // Field Day: the class is upper-cased as typed; without a section the start is refused.
  await dialog.getByRole('button', { name: /ARRL Field Day/ }).click();
  await dialog.getByText('Choose your ARRL/RAC section.').waitFor();
  const classBox = dialog.getByPlaceholder('1A');
  await classBox.fill('3a');
  assert.equal(await classBox.inputValue(), '3A');
  await startBtn.click();
  await toast('Choose your ARRL/RAC section.');
  assert.deepEqual(await page.evaluate(() => window.__backend.invoke('contest_load')), { sessions: [], kept: [] });

  // The section list opens over the dialog.
  await dialog.getByRole('button', { name: 'Choose…' }).click();
  await page.getByRole('listbox').getByRole('option', { name: 'EMA', exact: true }).click();
  await dialog.getByText('Choose your ARRL/RAC section.').waitFor({ state: 'detached' });
  await dialog.getByPlaceholder(/^ARRL Field Day \d{4}-\d\d-\d\d$/).fill('.Club FD');
  await startBtn.click();
  await toast('.Club FD started. This is a new, separate log.');
  const running = dialog.getByTestId('contest-running');
  await running.getByText('I send 3A EMA', { exact: false }).waitFor();

  const call = dialog.locator('[data-field=contest-call]');
  const exch = dialog.locator('[data-field=contest-exch]');
  assert.equal(await exch.getAttribute('placeholder'), '2B EMA');
  await dialog.getByText('on 20m').waitFor();
  for (const [c, x] of [
    ['w1aw', '2b ct'],
    ['k1abc', '1d ct'],
  ]) {
    await call.fill(c);
    await exch.fill(x);
    await dialog.getByRole('button', { name: 'Log', exact: true }).click();
    await toast(`Logged ${c.toUpperCase()}`);
  }
  // The sections' multiplier is new only once per band; the tiles follow.
  const rows = dialog.getByTestId('contest-row');
  const texts = (await rows.allInnerTexts()).map((r) => r.replace(/\s+/g, ' ').trim());
  assert.equal(texts.length, 2);
  assert.match(texts[0], /^2 \d\d:\d\d 20m K1ABC USA 3A EMA 1D CT 2$/);
  assert.match(texts[1], /^1 \d\d:\d\d 20m W1AW USA 3A EMA 2B CT MULT 2$/);
  await running.getByText('Claimed score').waitFor();
  assert.equal(await running.locator('.contest-tile-v').allInnerTexts().then((v) => v.join('|')), '2|4|1|4');

  // A dupe is flagged while it is typed, and Log is off.
  await call.fill('W1AW');
  await dialog.getByText('dupe', { exact: true }).waitFor();
  await exch.fill('2B CT');
  assert.equal(await dialog.getByRole('button', { name: 'Log', exact: true }).isDisabled(), true);

  // Deleting a contact asks nothing; the next one with that section becomes the new multiplier.
  await rows.nth(1).getByRole('button', { name: 'Delete this QSO' }).click();
  await dialog.getByText('Contest log · 1').waitFor();
  await rows.nth(0).getByText('MULT').waitFor();
  assert.deepEqual(asked, []);

  // Ending asks first; no keeps it running.
  await running.getByRole('button', { name: 'End contest' }).click();
  assert.deepEqual(asked, ['End this contest? The log is kept and can still be exported.']);
  await running.waitFor();
  answer = true;
  await running.getByRole('button', { name: 'End contest' }).click();
  await toast('Contest ended. The log is kept and can be exported from the Contest window.');
  const earlier = dialog.getByTestId('contest-earlier');
  await earlier.getByText('.Club FD').waitFor();
  await earlier.getByText(/^1 QSOs · \d{4}-\d\d-\d\d$/).waitFor();

  // An earlier log is exported under a name the file writer accepts, and resumed.
  await earlier.getByRole('button', { name: 'Cabrillo' }).click();
  await toast('Exported 1 QSOs to downloads (Club_FD.log)');
  await earlier.getByRole('button', { name: 'Resume this contest' }).click();
  await running.getByText('.Club FD').waitFor();
  await page.getByRole('navigation', { name: 'Tools' }).locator('button[title=".Club FD: 1 QSOs"]').waitFor();

  // Starting another contest ends this one; deleting it asks first.
  await running.getByRole('button', { name: 'End contest' }).click();
  await dialog.getByRole('button', { name: /ARRL RTTY Roundup/ }).click();
  await dialog.getByRole('button', { name: 'Send a serial number' }).waitFor();
  await startBtn.click();
  await toast('started. This is a new, separate log.');
  await running.getByText('I send 599 0001', { exact: false }).waitFor();
  answer = false;
  await earlier.getByRole('button', { name: 'Delete this log' }).click();
  assert.equal(asked.at(-1), 'Delete ".Club FD" and its 1 QSOs? Export it first if you need it.');
  await earlier.getByText('.Club FD').waitFor();
  answer = true;
  await earlier.getByRole('button', { name: 'Delete this log' }).click();
  await earlier.waitFor({ state: 'detached' });
  await page.waitForFunction(() => window.__backend.invoke('contest_load').then((f) => f.sessions.length === 1), null, { timeout: 5000 });

  // Escape closes the dialog; so does a press on the backdrop.
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await page.getByRole('navigation', { name: 'Tools' }).getByRole('button', { name: /Contest/ }).click();
  await dialog.waitFor();
  await page.mouse.click(4, 4);
  await dialog.waitFor({ state: 'detached' });

  assert.deepEqual(errors, []);
  await context.close();
});
