import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QrzInfo } from '../backend/types';
import { createLookup, LOOKUP_WAIT_MS, qrzLookupCache, type LookupCreds, type LookupView } from './lookup';

const CREDS: LookupCreds = { user: ' op ', pass: ' pw ', enabled: true };
const info = (call: string): QrzInfo => ({ call, name: 'Test Operator', address: 'Town, Land', country: 'Land', grid: 'FN31', image_url: null });

/** A lookup whose service answers each call after `ms`, failing for calls in `fail`. */
function harness({ ms = 100, fail = [] as string[] } = {}) {
  const asked: [string, string, string][] = [];
  const seen: LookupView[] = [];
  const ask = (u: string, p: string, c: string) => {
    asked.push([u, p, c]);
    return new Promise<QrzInfo>((res, rej) => setTimeout(() => (fail.includes(c) ? rej(`Error: ${c} was not found on QRZ.com`) : res(info(c))), ms));
  };
  const lookup = createLookup(ask, (v) => seen.push(v));
  return { asked, seen, lookup, last: () => seen[seen.length - 1] };
}

beforeEach(() => {
  vi.useFakeTimers();
  qrzLookupCache.clear();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the lookup while typing', () => {
  it('asks once, for the whole call, when keys come faster than the wait', async () => {
    const { asked, lookup, last } = harness();
    for (const typed of ['K1', 'K1A', 'K1AB', 'K1ABC']) {
      lookup.run(typed, CREDS);
      await vi.advanceTimersByTimeAsync(LOOKUP_WAIT_MS - 50);
    }
    expect(asked).toEqual([]);
    expect(last()).toEqual({ info: null, err: null, busy: true });
    await vi.advanceTimersByTimeAsync(200);
    // The user name goes out trimmed, the password as typed.
    expect(asked).toEqual([['op', ' pw ', 'K1ABC']]);
    expect(last()).toEqual({ info: info('K1ABC'), err: null, busy: false });
  });

  it('asks a call that answered once never again while the page lives', async () => {
    const { asked, lookup, last } = harness();
    lookup.run('K1ABC', CREDS);
    await vi.advanceTimersByTimeAsync(1000);
    lookup.run('G4XYZ', CREDS);
    await vi.advanceTimersByTimeAsync(1000);
    lookup.run('K1ABC', CREDS);
    // At once, from the cache, without a wait.
    expect(last()).toEqual({ info: info('K1ABC'), err: null, busy: false });
    // Another user of the hook finds it too.
    const other = harness();
    other.lookup.run('G4XYZ', CREDS);
    await vi.advanceTimersByTimeAsync(1000);
    expect([asked.map((a) => a[2]), other.asked]).toEqual([['K1ABC', 'G4XYZ'], []]);
  });

  it('shares one request among the users that ask the same call at the same time', async () => {
    const { asked, lookup, last } = harness();
    const seen: LookupView[] = [];
    const other = createLookup((u, p, c) => (asked.push([u, p, c]), Promise.resolve(info(c))), (v) => seen.push(v));
    lookup.run('K1ABC', CREDS);
    other.run('K1ABC', CREDS);
    await vi.advanceTimersByTimeAsync(1000);
    expect(asked).toHaveLength(1);
    expect([last()?.info?.call, seen[seen.length - 1]?.info?.call]).toEqual(['K1ABC', 'K1ABC']);
  });

  it('keeps no failure: the same call is asked again when entered again', async () => {
    const { asked, lookup, last } = harness({ fail: ['ZZ9ZZ'] });
    lookup.run('ZZ9ZZ', CREDS);
    await vi.advanceTimersByTimeAsync(1000);
    expect(last()).toEqual({ info: null, err: 'ZZ9ZZ was not found on QRZ.com', busy: false });
    lookup.run('ZZ9ZZ', CREDS);
    expect(last()).toEqual({ info: null, err: null, busy: true });
    await vi.advanceTimersByTimeAsync(1000);
    expect(asked).toHaveLength(2);
  });

  it('lets a late answer fill only the cache, never the state of a newer call', async () => {
    const { lookup, seen, last } = harness({ ms: 2000 });
    lookup.run('K1ABC', CREDS);
    await vi.advanceTimersByTimeAsync(LOOKUP_WAIT_MS + 10);
    lookup.run('G4XYZ', CREDS);
    const shown = seen.length;
    await vi.advanceTimersByTimeAsync(2000);
    expect(seen.slice(shown)).toEqual([]);
    expect(last()).toEqual({ info: null, err: null, busy: true });
    expect(qrzLookupCache.get('K1ABC')).toEqual(info('K1ABC'));
    await vi.advanceTimersByTimeAsync(2500);
    expect(last()?.info?.call).toBe('G4XYZ');
  });

  it.each([
    ['a call shorter than three characters', 'K1', CREDS],
    ['no call', null, CREDS],
    ['the lookup switched off', 'K1ABC', { ...CREDS, enabled: false }],
    ['a user name without a password', 'K1ABC', { ...CREDS, pass: '' }],
    ['a blank user name', 'K1ABC', { ...CREDS, user: '  ' }],
  ])('asks nothing for %s', async (_, call, creds) => {
    const { asked, lookup, last } = harness();
    lookup.run(call, creds);
    await vi.advanceTimersByTimeAsync(5000);
    expect(asked).toEqual([]);
    expect(last()).toEqual({ info: null, err: null, busy: false });
  });

  it('stops with its user: the pending request is never sent', async () => {
    const { asked, lookup } = harness();
    lookup.run('K1ABC', CREDS);
    lookup.stop();
    await vi.advanceTimersByTimeAsync(5000);
    expect(asked).toEqual([]);
  });
});
