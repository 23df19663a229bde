import { afterEach, describe, expect, it, vi } from 'vitest';
import { QUIET_MS, collectorOf } from './collect';

function collector(gc: (() => void) | undefined) {
  const idle: (() => void)[] = [];
  const work = { busy: false };
  const c = collectorOf({
    gc,
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (t) => clearTimeout(t as ReturnType<typeof setTimeout>),
    whenIdle: (run) => idle.push(run),
    busy: () => work.busy,
  });
  const runIdle = () => idle.splice(0).forEach((run) => run());
  return { c, idle, runIdle, work };
}

describe('collectorOf', () => {
  afterEach(() => vi.useRealTimers());

  it('collects once, at an idle moment QUIET_MS after the last work or input', () => {
    vi.useFakeTimers();
    const gc = vi.fn();
    const { c, idle, runIdle } = collector(gc);
    c.soon();
    vi.advanceTimersByTime(QUIET_MS - 1);
    c.soon(); // more work before the quiet time was over: the wait starts anew
    vi.advanceTimersByTime(QUIET_MS - 1);
    c.postpone(); // and so does a key
    vi.advanceTimersByTime(QUIET_MS - 1);
    expect(idle).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(gc).not.toHaveBeenCalled(); // waits for the idle moment
    runIdle();
    expect(gc).toHaveBeenCalledTimes(1);
    // Input with nothing asked asks nothing.
    c.postpone();
    vi.advanceTimersByTime(10 * QUIET_MS);
    runIdle();
    expect(gc).toHaveBeenCalledTimes(1);
    // Later work asks again.
    c.soon();
    vi.advanceTimersByTime(QUIET_MS);
    runIdle();
    expect(gc).toHaveBeenCalledTimes(2);
  });

  it('waits while long work runs, also when the work begins between the quiet time and the idle moment', () => {
    vi.useFakeTimers();
    const gc = vi.fn();
    const { c, idle, runIdle, work } = collector(gc);
    c.soon();
    work.busy = true;
    vi.advanceTimersByTime(5 * QUIET_MS);
    runIdle();
    expect(idle).toHaveLength(0);
    work.busy = false;
    c.postpone(); // the work's end
    vi.advanceTimersByTime(QUIET_MS);
    work.busy = true; // an import begins before the idle moment
    runIdle();
    expect(gc).not.toHaveBeenCalled();
    work.busy = false;
    vi.advanceTimersByTime(QUIET_MS);
    runIdle();
    expect(gc).toHaveBeenCalledTimes(1);
  });

  it('asks nothing when the engine does not expose its collector', () => {
    vi.useFakeTimers();
    const { c, idle } = collector(undefined);
    c.soon();
    c.postpone();
    vi.advanceTimersByTime(2 * QUIET_MS);
    expect(idle).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});
