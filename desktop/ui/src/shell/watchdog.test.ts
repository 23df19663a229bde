import { describe, expect, it, vi } from 'vitest';
import { RELOADS_KEY, reloadGuarded, watchBlank } from './watchdog';

function session(init?: string) {
  const data: Record<string, string> = init === undefined ? {} : { [RELOADS_KEY]: init };
  return {
    data,
    getItem: (k: string) => (k in data ? data[k] : null),
    setItem: (k: string, v: string) => {
      data[k] = v;
    },
  };
}

function guard(store: ReturnType<typeof session> | null, now = 1_000_000) {
  const reload = vi.fn();
  const answer = reloadGuarded({ storage: () => store, reload, now: () => now });
  return { answer, reload };
}

describe('the guarded reload', () => {
  it('allows three reloads within two minutes, then refuses', () => {
    const s = session();
    const times = [1_000_000, 1_030_000, 1_060_000];
    for (const t of times) expect(guard(s, t).answer).toBe(true);
    const fourth = guard(s, 1_090_000);
    expect(fourth).toMatchObject({ answer: false });
    expect(fourth.reload).not.toHaveBeenCalled();
    expect(JSON.parse(s.data[RELOADS_KEY])).toEqual(times);
  });

  it('forgets reloads older than 120 s', () => {
    const s = session(JSON.stringify([800_000, 880_000, 890_000]));
    const g = guard(s, 1_000_000);
    expect(g.answer).toBe(true);
    expect(g.reload).toHaveBeenCalledOnce();
    expect(JSON.parse(s.data[RELOADS_KEY])).toEqual([890_000, 1_000_000]);
  });

  it.each([['not json'], ['{"a":1}'], ['42'], ['null'], ['["x", null]']])('replaces a stored %j with a new list', (text) => {
    const s = session(text);
    expect(guard(s).answer).toBe(true);
    expect(JSON.parse(s.data[RELOADS_KEY])).toEqual([1_000_000]);
  });

  it('fails closed when the history cannot be read or written', () => {
    const unreadable = session();
    unreadable.getItem = () => {
      throw new Error('SecurityError');
    };
    const unwritable = session();
    unwritable.setItem = () => {
      throw new Error('QuotaExceededError');
    };
    for (const s of [unreadable, unwritable, null]) {
      const g = guard(s);
      expect(g.answer).toBe(false);
      expect(g.reload).not.toHaveBeenCalled();
    }
  });
});

describe('the blank-page watchdog', () => {
  it('reloads after three blank checks in a row; a drawn page in between restarts the count', () => {
    let tick: () => void = () => {};
    let blank = true;
    const root = { get firstElementChild() {
      return blank ? null : ({} as Element);
    } } as Element;
    const reload = vi.fn(() => true);
    watchBlank({ root: () => root, reloadGuarded: reload, setInterval: (fn) => (tick = fn) });
    tick();
    tick();
    blank = false;
    tick();
    blank = true;
    tick();
    tick();
    expect(reload).not.toHaveBeenCalled();
    tick();
    expect(reload).toHaveBeenCalledTimes(1);
    // The count starts again after a reload attempt.
    tick();
    tick();
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('does nothing without a root element', () => {
    let tick: () => void = () => {};
    const reload = vi.fn(() => true);
    watchBlank({ root: () => null, reloadGuarded: reload, setInterval: (fn) => (tick = fn) });
    for (let i = 0; i < 5; i++) tick();
    expect(reload).not.toHaveBeenCalled();
  });
});
