// The arithmetic of the number field: bounds, rounding to the step's
// decimals, the press-and-hold schedule and what typed text sends.

export interface Bounds {
  min?: number;
  max?: number;
}

export function clamp(v: number, { min, max }: Bounds): number {
  if (min !== undefined && v < min) v = min;
  if (max !== undefined && v > max) v = max;
  return v;
}

/** Digits after the point in the step written as text (0 for a whole step). */
export function stepDecimals(step: number): number {
  const text = String(step);
  const e = /e-(\d+)$/i.exec(text);
  if (e) {
    // 1e-7 and the like: the mantissa's own decimals plus the exponent.
    const mantissa = text.slice(0, e.index);
    const dot = mantissa.indexOf('.');
    return Number(e[1]) + (dot < 0 ? 0 : mantissa.length - dot - 1);
  }
  const dot = text.indexOf('.');
  return dot < 0 ? 0 : text.length - dot - 1;
}

/**
 * One step in direction `dir` (+1 or -1) with multiplier `k`, rounded to at
 * least six decimals so that 0.1 + 0.2 gives 0.3, then clamped.
 */
export function stepValue(value: number, dir: 1 | -1, step: number, k: number, bounds: Bounds): number {
  const base = Number.isFinite(value) ? value : 0;
  const places = Math.max(stepDecimals(step), 6);
  const raw = base + dir * step * k;
  const rounded = Number(raw.toFixed(Math.min(places, 100)));
  return clamp(rounded, bounds);
}

/** Delay before the next repeat, after `n` steps made so far. */
export function holdDelay(n: number): number {
  if (n <= 1) return 420;
  if (n < 6) return 220;
  if (n < 12) return 120;
  if (n < 24) return 70;
  return 40;
}

/** Multiplier of the `m`-th step of one press (1-based). */
export function holdMultiplier(m: number): number {
  if (m <= 10) return 1;
  if (m <= 20) return 2;
  if (m <= 40) return 5;
  return 10;
}

/** Text that is still being written and sends nothing yet. */
export function isPartial(text: string): boolean {
  return text === '' || text === '-' || text.endsWith('.');
}

/** Reads typed text as a finite number, or undefined. */
export function readNumber(text: string): number | undefined {
  const t = text.trim();
  if (t === '') return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

/** What typing sends at once: a finite number within the bounds, else nothing. */
export function typedValue(text: string, bounds: Bounds): number | undefined {
  if (isPartial(text)) return undefined;
  const n = readNumber(text);
  if (n === undefined) return undefined;
  return clamp(n, bounds) === n ? n : undefined;
}

/** What leaving the field sends: a finite number clamped to the bounds, else nothing. */
export function leaveValue(text: string, bounds: Bounds): number | undefined {
  const n = readNumber(text);
  return n === undefined ? undefined : clamp(n, bounds);
}

/** The value as the field shows it when nothing is being typed. */
export function shownValue(value: number): string {
  return Number.isFinite(value) ? String(value) : '0';
}

/**
 * The press-and-hold driver: steps at once, then again after the schedule's
 * delays until stopped. Timers come from `timers` so tests can drive them.
 */
export function startHold(
  stepOnce: (multiplier: number) => void,
  timers: { set: (fn: () => void, ms: number) => unknown; clear: (h: unknown) => void } = {
    set: (fn, ms) => setTimeout(fn, ms),
    clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  },
): () => void {
  let n = 0;
  let handle: unknown = null;
  let stopped = false;
  const tick = () => {
    if (stopped) return;
    n += 1;
    stepOnce(holdMultiplier(n));
    handle = timers.set(tick, holdDelay(n));
  };
  tick();
  return () => {
    stopped = true;
    if (handle !== null) timers.clear(handle);
    handle = null;
  };
}
