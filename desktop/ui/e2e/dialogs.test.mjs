// The program's own dialogs on a real X display with a window manager (Xvfb
// and twm): Upload Log's file dialog and the page's confirmation box are read
// off the screen in each theme, and their texts must stand out from their
// background by 4.5:1 at least; the box is titled with the program's name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newHome, until } from './harness.mjs';
import { grabX, onPath, startFramedApp, startXvfb } from './xdisplay.mjs';

const luminance = (rgb) => {
  const [r, g, b] = rgb.map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const contrast = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

/**
 * The contrast of a text's place on the screen: its background is the
 * colour most of its pixels have, its text the colour (of at least three
 * pixels, so not a stray one) that stands out most from that background.
 * Null while the place is still one colour (the text not drawn yet).
 */
function textContrast(image, { x, y, w, h }) {
  const counts = new Map();
  for (let j = y; j < Math.min(y + h, image.height); j++)
    for (let i = x; i < Math.min(x + w, image.width); i++) {
      const key = image.rgb(i, j).join(',');
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  const colours = [...counts].map(([k, n]) => [k.split(',').map(Number), n]);
  if (colours.length < 2) return null;
  const [background] = colours.reduce((a, b) => (b[1] > a[1] ? b : a));
  const text = colours.filter(([, n]) => n >= 3).map(([c]) => contrast(c, background));
  return Math.max(...text);
}

/** The newest description of a dialog the program gave (ZR_TEST_HOOKS), whose title passes `test`. */
function dialogReport(app, test) {
  const lines = app
    .stderr()
    .split('\n')
    .filter((l) => l.startsWith('zr-test-dialog '))
    .map((l) => JSON.parse(l.slice('zr-test-dialog '.length)));
  return lines.filter((d) => test(d.title)).at(-1);
}

/**
 * Waits until the dialog is on the screen with every text drawn, and answers
 * its title and each text's contrast, the lowest first.
 */
async function measure(app, display, test, what, needs) {
  return until(
    () => {
      const d = dialogReport(app, test);
      if (!d || !needs(d)) return null;
      const image = grabX(display, Number(d.window));
      const measured = d.texts.map((t) => ({ text: t.text, ratio: textContrast(image, t) }));
      if (measured.some((m) => m.ratio === null)) return null;
      return { title: d.title, texts: measured.sort((a, b) => a.ratio - b.ratio) };
    },
    { timeout: 20000, every: 250, what },
  );
}

for (const theme of ['dark', 'light', 'neon']) {
  test(`dialogs are readable in the ${theme} theme`, { skip: !onPath('Xvfb') && 'Xvfb is not installed' }, async (t) => {
    const xvfb = await startXvfb();
    t.after(() => xvfb.stop());
    const { home } = newHome(t, { station: { call: 'ZR1DLG', grid: 'JN58td' }, display: { theme }, advanced: { usage_stats: false } });
    const app = await startFramedApp(t, xvfb, home);
    const { page } = app;
    await page.waitForFunction((th) => document.documentElement.getAttribute('data-theme') === th, theme);

    // Upload Log's file dialog, opened in the home folder with its folders listed.
    await page.evaluate(() => window.__store.getState().setView('log'));
    await page.getByTestId('upload-log').click();
    const picker = await measure(
      app,
      xvfb.display,
      (title) => title !== 'ZOR ZE Riruru',
      'the file dialog on the screen',
      (d) => ['config', 'data'].every((name) => d.texts.some((x) => x.text === name)),
    );
    assert.ok(picker.texts.length >= 4, JSON.stringify(picker));
    assert.ok(picker.texts[0].ratio >= 4.5, `file dialog in ${theme}: ${JSON.stringify(picker.texts.slice(0, 5))}`);

    // The page's confirmation box, over the file dialog. It is left to the
    // program: the test's browser connection must not answer it.
    page.on('dialog', () => {});
    const question = 'End this contest? The log is kept and can still be exported.';
    await page.evaluate((q) => setTimeout(() => window.confirm(q)), question);
    const box = await measure(
      app,
      xvfb.display,
      (title) => title === 'ZOR ZE Riruru',
      'the confirmation box on the screen',
      (d) => d.texts.some((x) => x.text === question),
    );
    assert.deepEqual(
      box.texts.map((x) => x.text).sort(),
      ['Cancel', 'OK', question].sort(),
      'the question and its two buttons, under the program\'s name',
    );
    assert.ok(box.texts[0].ratio >= 4.5, `confirmation box in ${theme}: ${JSON.stringify(box.texts)}`);
  });
}
