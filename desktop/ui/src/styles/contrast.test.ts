// Text must stay readable in every theme: WCAG AA, at least 4.5:1, for each
// text colour on each background it is drawn on, the tones (green, amber,
// red, accent) on their own tinted pills included.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const css = readFileSync(new URL('./theme.css', import.meta.url), 'utf8');

type Rgb = [number, number, number];

/** The colour variables of the block whose selector is `selector`: "#hex" or "r, g, b". */
function themeVars(selector: string): Record<string, Rgb> {
  const start = css.indexOf(`${selector} {`);
  expect(start).toBeGreaterThanOrEqual(0);
  const body = css.slice(start, css.indexOf('}', start));
  const out: Record<string, Rgb> = {};
  for (const m of body.matchAll(/(--[\w-]+):\s*([^;]+);/g)) {
    const v = m[2].trim();
    const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(v);
    if (hex) {
      const h = hex[1].length === 3 ? [...hex[1]].map((c) => c + c).join('') : hex[1];
      out[m[1]] = [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)) as Rgb;
    } else if (/^\d+,\s*\d+,\s*\d+$/.test(v)) {
      out[m[1]] = v.split(',').map(Number) as Rgb;
    }
  }
  return out;
}

function luminance(c: Rgb): number {
  const [r, g, b] = c.map((x) => {
    const s = x / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a: Rgb, b: Rgb): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** `fg` at `alpha` over `bg`, as a translucent tint is drawn. */
const over = (fg: Rgb, alpha: number, bg: Rgb): Rgb => fg.map((c, i) => c * alpha + bg[i] * (1 - alpha)) as Rgb;

const dark = themeVars(':root');
const THEMES: [string, Record<string, Rgb>][] = [
  ['dark', dark],
  ['light', { ...dark, ...themeVars(":root[data-theme='light']") }],
  ['neon', { ...dark, ...themeVars(":root[data-theme='neon']") }],
];
const TEXT = ['--text-hi', '--text-mid', '--text-dim', '--accent', '--accent-2', '--green', '--amber', '--red'];
const BACKGROUNDS = ['--bg-0', '--bg-1', '--bg-2', '--bg-3'];
// A pill of a tone: its colour as text on a 12 % tint of itself, on the strips' backgrounds.
const TONES = ['--accent', '--green', '--amber', '--red'];
const TINT = 0.12;

describe('text contrast in the three themes', () => {
  it('measures as the usual formula does', () => {
    expect(contrast([0, 0, 0], [255, 255, 255])).toBeCloseTo(21, 5);
    expect(contrast([0x77, 0x77, 0x77], [255, 255, 255])).toBeCloseTo(4.48, 2);
  });

  it.each(THEMES)('%s: every text colour on every background', (_, v) => {
    const low: string[] = [];
    for (const t of TEXT)
      for (const b of BACKGROUNDS) {
        const r = contrast(v[t], v[b]);
        if (r < 4.5) low.push(`${t} on ${b}: ${r.toFixed(2)}`);
      }
    expect(low).toEqual([]);
  });

  it.each(THEMES)('%s: the tones on their own pills, and text on filled buttons and chips', (_, v) => {
    const low: string[] = [];
    for (const t of TONES) {
      for (const b of ['--bg-0', '--bg-1']) {
        const r = contrast(v[t], over(v[`${t}-rgb`], TINT, v[b]));
        if (r < 4.5) low.push(`${t} on its tint over ${b}: ${r.toFixed(2)}`);
      }
    }
    for (const fill of ['--accent', '--green']) {
      const r = contrast(v['--on-fill'], v[fill]);
      if (r < 4.5) low.push(`--on-fill on ${fill}: ${r.toFixed(2)}`);
    }
    expect(low).toEqual([]);
  });
});
