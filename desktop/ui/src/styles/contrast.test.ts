// Dim text (the small labels, hints and units) must stay readable: at least
// 4.5:1 against the backgrounds it is drawn on.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const css = readFileSync(new URL('./theme.css', import.meta.url), 'utf8');

/** The colour variables of the block whose selector is `selector`. */
function themeVars(selector: string): Record<string, string> {
  const start = css.indexOf(`${selector} {`);
  const body = css.slice(start, css.indexOf('}', start));
  return Object.fromEntries([...body.matchAll(/(--[\w-]+):\s*(#[0-9a-fA-F]{3,6})\b/g)].map((m) => [m[1], m[2]]));
}

function luminance(hex: string): number {
  const h = hex.length === 4 ? hex.replace(/[0-9a-f]/gi, (c) => c + c).slice(1) : hex.slice(1);
  const [r, g, b] = [0, 2, 4].map((i) => {
    const c = parseInt(h.slice(i, i + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe('dim text contrast', () => {
  it('measures as the usual formula does', () => {
    expect(contrast('#000', '#fff')).toBeCloseTo(21, 5);
    expect(contrast('#777777', '#ffffff')).toBeCloseTo(4.48, 2);
  });

  const dark = themeVars(':root');
  it.each(['--bg-0', '--bg-1', '--bg-2', '--bg-3'])('dark theme: dim text on %s', (bg) => {
    expect(contrast(dark['--text-dim'], dark[bg])).toBeGreaterThanOrEqual(4.5);
  });

  it.each([":root[data-theme='light']", ":root[data-theme='neon']"])('%s: dim text on the cards', (sel) => {
    const v = { ...dark, ...themeVars(sel) };
    expect(contrast(v['--text-dim'], v['--bg-1'])).toBeGreaterThanOrEqual(4.5);
  });
});
