import { describe, expect, it, vi } from 'vitest';
import { holdDelay, holdMultiplier, leaveValue, shownValue, startHold, stepDecimals, stepValue, typedValue } from './numberLogic';
import { enterEscape } from './keys';
import { placeList } from './placement';
import { upperWithCaret } from './textLogic';

describe('number field steps', () => {
  it.each([
    // value, dir, step, k, bounds, expected
    [0.2, 1, 0.1, 1, {}, 0.3],
    [0.1, 1, 0.2, 1, {}, 0.3],
    [1.005, 1, 0.001, 1, {}, 1.006],
    [14.07, 1, 0.01, 10, {}, 14.17],
    [0, -1, 0.1, 1, {}, -0.1],
    [9, 1, 1, 5, { max: 10 }, 10],
    [1, -1, 1, 10, { min: 0 }, 0],
    [NaN, 1, 1, 1, {}, 1],
    [1e-7, 1, 1e-7, 1, {}, 2e-7],
  ] as const)('%s %s× %s ×%s → %s', (value, dir, step, k, bounds, expected) => {
    expect(stepValue(value, dir, step, k, bounds)).toBe(expected);
  });

  it('counts the decimals of the step as written', () => {
    expect([1, 0.5, 0.25, 0.001, 1e-7, 10].map(stepDecimals)).toEqual([0, 1, 2, 3, 7, 0]);
  });
});

describe('press and hold', () => {
  it('follows the delay and multiplier schedule', () => {
    expect([1, 2, 5, 6, 11, 12, 23, 24, 100].map(holdDelay)).toEqual([420, 220, 220, 120, 120, 70, 70, 40, 40]);
    expect([1, 10, 11, 20, 21, 40, 41, 99].map(holdMultiplier)).toEqual([1, 1, 2, 2, 5, 5, 10, 10]);
  });

  it('steps at once, again after 420 ms, ever faster, by ten after 40 steps, until the maximum', () => {
    vi.useFakeTimers();
    try {
      let value = 0;
      const seen: number[] = [];
      const stop = startHold((k) => {
        value = stepValue(value, 1, 1, k, { max: 500 });
        seen.push(value);
      });
      expect(value).toBe(1);
      vi.advanceTimersByTime(419);
      expect(value).toBe(1);
      vi.advanceTimersByTime(1);
      expect(value).toBe(2);
      // Steps 3–6 come 220 ms apart.
      vi.advanceTimersByTime(220 * 4);
      expect(value).toBe(6);
      vi.advanceTimersByTime(10_000);
      // Ten at a time from the 41st step on, and the maximum holds.
      const i41 = 40;
      expect(seen[i41] - seen[i41 - 1]).toBe(10);
      expect(seen[i41 - 1] - seen[i41 - 2]).toBe(5);
      expect(value).toBe(500);
      stop();
      const n = seen.length;
      vi.advanceTimersByTime(5_000);
      expect(seen.length).toBe(n);
    } finally {
      vi.useRealTimers();
    }
  });

  it('stopping before the first repeat leaves one step', () => {
    vi.useFakeTimers();
    try {
      const steps = vi.fn();
      const stop = startHold(steps);
      stop();
      vi.advanceTimersByTime(2_000);
      expect(steps).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('typing into the number field', () => {
  const b = { min: 0, max: 100 };
  it.each([
    ['', undefined],
    ['-', undefined],
    ['1.', undefined],
    ['1.5', 1.5],
    ['150', undefined], // above the maximum: not sent while typing
    ['-3', undefined],
    ['abc', undefined],
    ['Infinity', undefined],
    ['42', 42],
  ])('typed %j sends %s', (text, sent) => {
    expect(typedValue(text, b)).toBe(sent);
  });

  it.each([
    ['150', 100],
    ['-3', 0],
    ['1.', 1],
    ['abc', undefined],
    ['', undefined],
  ])('leaving with %j sends %s', (text, sent) => {
    expect(leaveValue(text, b)).toBe(sent);
  });

  it('shows "0" for a value that is not a finite number', () => {
    expect([NaN, Infinity, 3.5].map(shownValue)).toEqual(['0', '0', '3.5']);
  });
});

describe('drop-down placement', () => {
  const button = (top: number) => ({ top, bottom: top + 26, left: 40, width: 100 });

  it('opens under the button when there is room', () => {
    const p = placeList(button(100), 800, 5);
    expect(p).toEqual({ above: false, top: 130, left: 40, width: 140, height: 158 });
  });

  it('opens above near the bottom of the window when there is room above', () => {
    const p = placeList(button(700), 800, 5);
    expect(p.above).toBe(true);
    expect(p.bottom).toBe(800 - 700 + 4);
    expect(p.height).toBe(158);
  });

  it('stays under when neither side has room for the whole list', () => {
    // 20 options: 320 px high; 150 px below, 100 px above.
    expect(placeList(button(100), 276, 20).above).toBe(false);
  });

  it('needs room for the list plus 8 px below, and more than the list above', () => {
    const h = 3 * 30 + 8; // 98
    expect(placeList(button(500), 500 + 26 + h + 8, 3).above).toBe(false);
    expect(placeList(button(500), 500 + 26 + h + 7, 3).above).toBe(true);
    expect(placeList(button(h), h + 26 + 10, 3).above).toBe(false);
  });

  it('caps the list at 320 px and keeps it at least 140 px wide', () => {
    const p = placeList({ top: 10, bottom: 36, left: 0, width: 300 }, 900, 40);
    expect(p.height).toBe(320);
    expect(p.width).toBe(300);
  });
});

describe('fields in capitals', () => {
  it.each([
    // typed, caret from, to → value, from, to
    ['dl1abc', 6, 6, 'DL1ABC', 6, 6],
    ['jn58td', 2, 2, 'JN58TD', 2, 2],
    ['ZR1ABC', 3, 3, 'ZR1ABC', 3, 3],
    ['dl1Xabc', 4, 4, 'DL1XABC', 4, 4],
    ['straße 1', 6, 8, 'STRASSE 1', 7, 9],
    ['', 0, 0, '', 0, 0],
  ])('%j with the caret at %s–%s', (typed, from, to, value, f2, t2) => {
    expect(upperWithCaret(typed, from, to)).toEqual({ value, from: f2, to: t2 });
  });

  it('a field without a selection only changes case', () => {
    expect(upperWithCaret('io84', null, null)).toEqual({ value: 'IO84', from: null, to: null });
  });
});

describe('Enter and Escape in a box', () => {
  it.each([
    // key, what is called, whether the key goes no further
    ['Enter', 'enter', true],
    ['Escape', 'escape', true],
    ['a', null, false],
    ['Tab', null, false],
  ] as const)('%s', (key, called, stopped) => {
    const seen: string[] = [];
    const preventDefault = vi.fn();
    enterEscape(() => seen.push('enter'), () => seen.push('escape'))({ key, preventDefault });
    expect(seen).toEqual(called ? [called] : []);
    expect(preventDefault).toHaveBeenCalledTimes(stopped ? 1 : 0);
  });
});
