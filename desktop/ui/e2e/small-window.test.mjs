// The real program at its smallest window, 1120 x 720, in each theme: the
// page does not scroll sideways, the Operate panes end inside the window, the
// entry bar keeps its boxes and buttons on one line with one-line labels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newHome, smallestWindow, startApp } from './harness.mjs';

test('the smallest window in every theme', async (t) => {
  const { home } = newHome(t, { station: { call: 'ZR1SMW', grid: 'JN58TD' }, advanced: { usage_stats: false } });
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  await smallestWindow(page);
  await page.locator('[data-testid=entry-bar] input[data-field=call]').fill('DL1ABC');

  for (const theme of ['Dark', 'Light', 'Neon']) {
    await page.locator('.seg').getByRole('radio', { name: theme }).click();
    await page.waitForFunction((th) => document.documentElement.getAttribute('data-theme') === th, theme.toLowerCase());
    await page.evaluate(() => document.fonts.ready);
    const m = await page.evaluate(() => {
      const box = (el) => el.getBoundingClientRect();
      const bar = document.querySelector('[data-testid=entry-bar]');
      const labels = [...bar.querySelectorAll('label > .label')].map(box);
      const fields = [...bar.querySelectorAll('input[data-field]')].map(box);
      const buttons = [...bar.querySelectorAll('button')].map(box);
      // The clock's digits lie in a box of their own over a hidden copy that holds their place.
      const digits = bar.querySelector('.entry-time > span');
      const ink = document.createRange();
      ink.selectNodeContents(digits);
      return {
        status: bar.querySelector('[data-testid=entry-status]').textContent,
        digits: [ink.getBoundingClientRect(), box(digits)].map((r) => [r.left, r.width, r.bottom].map((v) => Math.round(v * 4) / 4)),
        scroll: document.documentElement.scrollWidth,
        right: Math.max(...[...document.querySelectorAll('.card')].map((c) => box(c).right)),
        labelHeights: labels.map((r) => Math.round(r.height)),
        fieldBottoms: fields.map((r) => Math.round(r.bottom)),
        callTop: Math.round(fields[0].top),
        buttonTops: buttons.map((r) => Math.round(r.top)),
      };
    });
    assert.match(m.status, /^\d\d:\d\d:\d\dz · /, `${theme}: the status line reads ${m.status}`);
    assert.deepEqual(m.digits[0], m.digits[1], `${theme}: the clock's digits do not fill their box`);
    assert.equal(m.scroll, 1120, `${theme}: the page scrolls sideways`);
    assert.ok(m.right <= 1120, `${theme}: a card ends at ${m.right}`);
    assert.equal(new Set(m.labelHeights).size, 1, `${theme}: a label wraps (${m.labelHeights})`);
    assert.equal(new Set(m.fieldBottoms).size, 1, `${theme}: the boxes are not on one line (${m.fieldBottoms})`);
    // Log and Clear stand beside the boxes, not under them.
    for (const top of m.buttonTops) assert.ok(top < m.fieldBottoms[0], `${theme}: a button drops to a second line (${m.buttonTops} vs ${m.callTop})`);
  }
});

/** Texts the page cuts: an element that hides what overflows it, holding more than it shows. */
const cutTexts = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('body *')]
      .filter((e) => {
        if (e.closest('svg') || e.matches('input, textarea') || e.offsetParent === null) return false;
        const cs = getComputedStyle(e);
        const clips = cs.overflowX === 'hidden' || cs.textOverflow === 'ellipsis';
        return clips && e.textContent.trim() !== '' && e.scrollWidth > e.clientWidth + 1;
      })
      .map((e) => `${e.className}: ${e.textContent.trim().slice(0, 60)}`),
  );

test('the smallest window cuts no label in any theme, with a contest running', async (t) => {
  const { home } = newHome(t, {
    station: { call: 'ZR1SMW', grid: 'JN58TD' },
    op: { khz: 14080, mode: 'RTTY' },
    contest: { type: 'rtty_ru' },
    advanced: { usage_stats: false },
  });
  const app = await startApp({ home });
  t.after(() => app.close());
  const { page } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  await smallestWindow(page);
  // The contest's own name, as the dialog offers it: "ARRL RTTY Roundup 2026-12-14".
  await page.getByRole('navigation', { name: 'Tools' }).locator('button[title="Contest mode"]').click();
  const dialog = page.getByRole('dialog', { name: 'Contest mode' });
  await dialog.getByRole('button', { name: 'Start new contest log' }).click();
  await dialog.getByText('running', { exact: true }).waitFor();
  await dialog.getByRole('button', { name: 'Close' }).click();
  await page.getByTestId('entry-contest').filter({ hasText: /ARRL RTTY Roundup \d{4}-\d\d-\d\d/ }).waitFor();

  for (const theme of ['Dark', 'Light', 'Neon']) {
    await page.locator('.seg').getByRole('radio', { name: theme }).click();
    await page.waitForFunction((th) => document.documentElement.getAttribute('data-theme') === th, theme.toLowerCase());
    await page.evaluate(() => document.fonts.ready);
    for (const view of ['operate', 'awards', 'log', 'stats']) {
      await page.evaluate((v) => window.__store.getState().setView(v), view);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.deepEqual(await cutTexts(page), [], `${theme}, ${view}`);
    }
  }
});
