import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { demoBackend } from '../backend/demo';
import { createAppStore } from '../store/store';
import { HELLO_MS, mirrorClient, mirrorHost, mirrorKeys, PATCH_MS, type Channel, type MirrorMessage } from './mirror';

/** An in-memory bus: every window gets every message but its own, after a tick. */
function bus() {
  const log: MirrorMessage[] = [];
  const members = new Map<string, (m: MirrorMessage) => void>();
  return {
    log,
    join(id: string): Channel {
      return {
        send: (msg) => {
          const m = { ...msg, from: id } as MirrorMessage;
          log.push(m);
          for (const [other, h] of members) if (other !== id) queueMicrotask(() => h(structuredClone(m)));
        },
        listen: (h) => void members.set(id, h),
      };
    },
    leave: (id: string) => members.delete(id),
  };
}

const newStore = () => createAppStore({ backend: demoBackend({ storage: null }) });
const timers = { set: (fn: () => void, ms: number) => setTimeout(fn, ms), clear: (h: unknown) => clearTimeout(h as number) };

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe('the state mirror', () => {
  it('a pop-out says hello every 800 ms until the first state, then gets every mirrored field', async () => {
    const b = bus();
    const main = newStore();
    const pop = newStore();
    mirrorClient(pop, b.join('pop'), timers);
    await vi.advanceTimersByTimeAsync(HELLO_MS * 2 + 10);
    expect(b.log.filter((m) => m.t === 'hello')).toHaveLength(3);
    expect(pop.getState().ready).toBe(false);

    main.setState({ ready: true, settings: { ...main.getState().settings, station: { ...main.getState().settings.station, call: 'ZR9X' } } });
    mirrorHost(main, b.join('main'), timers);
    // The host announces itself once ready; the pop-out takes it.
    await vi.advanceTimersByTimeAsync(0);
    expect(pop.getState().ready).toBe(true);
    expect(pop.getState().settings.station.call).toBe('ZR9X');
    await vi.advanceTimersByTimeAsync(HELLO_MS * 3);
    expect(b.log.filter((m) => m.t === 'hello')).toHaveLength(3);
  });

  it('sends only changed fields, at most one patch per 150 ms, after a hello', async () => {
    const b = bus();
    const main = newStore();
    main.setState({ ready: true });
    mirrorHost(main, b.join('main'), timers);
    const pop = newStore();
    mirrorClient(pop, b.join('pop'), timers);
    await vi.advanceTimersByTimeAsync(0);
    const states = b.log.filter((m) => m.t === 'state');
    const full = states[states.length - 1] as Extract<MirrorMessage, { t: 'state' }>;
    expect(Object.keys(full.patch)).toEqual([...mirrorKeys]);

    const before = b.log.length;
    main.setState({ op: { khz: 7074, mode: 'FT8' } });
    main.setState({ op: { khz: 7075, mode: 'FT8' } });
    main.setState({ statsTick: 5 }); // not mirrored
    await vi.advanceTimersByTimeAsync(PATCH_MS - 1);
    expect(b.log.length).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    const sent = b.log.slice(before);
    expect(sent).toHaveLength(1);
    expect((sent[0] as Extract<MirrorMessage, { t: 'state' }>).patch).toEqual({ op: { khz: 7075, mode: 'FT8' } });
    await vi.advanceTimersByTimeAsync(0);
    expect(pop.getState().op).toEqual({ khz: 7075, mode: 'FT8' });
    expect(pop.getState().statsTick).toBe(0);
  });

  it('pop-out actions run in the main window; settings changes and view switches stay local no-ops', async () => {
    const b = bus();
    const main = newStore();
    main.setState({ ready: true });
    const tuned: unknown[][] = [];
    main.setState({ tuneTo: (...a: unknown[]) => void tuned.push(a) } as never);
    mirrorHost(main, b.join('main'), timers);
    const pop = newStore();
    mirrorClient(pop, b.join('pop'), timers);
    await vi.advanceTimersByTimeAsync(0);

    pop.getState().tuneTo(14074);
    pop.getState().tuneTo(7030, 'CW');
    await vi.advanceTimersByTimeAsync(0);
    // An absent mode stays absent rather than becoming null.
    expect(tuned).toEqual([[14074], [7030, 'CW']]);

    const call = pop.getState().settings.station.call;
    pop.getState().update((d) => ({ ...d, station: { ...d.station, call: 'HACK' } }));
    pop.getState().setView('log');
    expect(pop.getState().settings.station.call).toBe(call);
    expect(pop.getState().view).toBe('operate');
    expect(pop.getState().toasts.map((t) => t.text)).toEqual(['Change settings in the main window.']);

    // Names outside the six are ignored by the main window.
    b.join('rogue').send({ t: 'act', name: 'update', args: [] });
    await vi.advanceTimersByTimeAsync(0);
    expect(main.getState().toasts).toEqual([]);
  });

  it('after the main page reloads, every open pop-out gets its state at once and keeps following it', async () => {
    const b = bus();
    const first = newStore();
    first.setState({ ready: true });
    mirrorHost(first, b.join('main-1'), timers);
    const pop = newStore();
    mirrorClient(pop, b.join('pop'), timers);
    const other = newStore();
    mirrorClient(other, b.join('pop-2'), timers);
    await vi.advanceTimersByTimeAsync(0);
    expect([pop.getState().ready, other.getState().ready]).toEqual([true, true]);

    // The reloaded main page: a new store and a new mirror id, not ready at first.
    b.leave('main-1');
    const second = newStore();
    mirrorHost(second, b.join('main-2'), timers);
    await vi.advanceTimersByTimeAsync(1000);
    second.setState({ ready: true, op: { khz: 21074, mode: 'FT8' } });
    await vi.advanceTimersByTimeAsync(0);
    expect(pop.getState().op).toEqual({ khz: 21074, mode: 'FT8' });
    expect(other.getState().op).toEqual({ khz: 21074, mode: 'FT8' });
    // Later changes keep flowing without any new pop-out opening.
    second.setState({ op: { khz: 28074, mode: 'FT8' } });
    await vi.advanceTimersByTimeAsync(PATCH_MS + 1);
    expect(pop.getState().op).toEqual({ khz: 28074, mode: 'FT8' });
    expect(other.getState().op).toEqual({ khz: 28074, mode: 'FT8' });
  });
});
