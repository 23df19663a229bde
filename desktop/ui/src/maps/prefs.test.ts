import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { clampInto, readFloat, readShape, readSpin, writeFloat, writeShape, writeSpin } from './prefs';

class MemoryStorage {
  items = new Map<string, string>();
  broken = false;
  getItem(k: string) {
    if (this.broken) throw new Error('storage is off');
    return this.items.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    if (this.broken) throw new Error('storage is full');
    this.items.set(k, v);
  }
}

let store: MemoryStorage;
beforeEach(() => {
  store = new MemoryStorage();
  (globalThis as { localStorage?: unknown }).localStorage = store;
});
afterEach(() => {
  delete (globalThis as { localStorage?: unknown }).localStorage;
});

describe('map choices in page storage', () => {
  it('starts the spots pane flat and the contacts pane as a globe, and keeps a choice', () => {
    expect(readShape('live')).toBe('flat');
    expect(readShape('session')).toBe('globe');
    writeShape('live', 'globe');
    expect(store.items.get('vx.mapShape.live')).toBe('globe');
    expect(readShape('live')).toBe('globe');
  });

  it.each([
    ['globe', 'globe'],
    ['"globe"', 'globe'],
    ['Globe', 'flat'],
    ['round', 'flat'],
    ['{}', 'flat'],
    ['', 'flat'],
  ])('reads a stored shape %j as %s', (text, shape) => {
    store.items.set('vx.mapShape.live', text);
    expect(readShape('live')).toBe(shape);
  });

  it('reads the spin as on only for "1"', () => {
    expect(readSpin()).toBe(false);
    writeSpin(true);
    expect(store.items.get('vx.globeSpin')).toBe('1');
    expect(readSpin()).toBe(true);
    writeSpin(false);
    expect(readSpin()).toBe(false);
    store.items.set('vx.globeSpin', 'yes');
    expect(readSpin()).toBe(false);
  });

  it('keeps a panel place as {x, y} and refuses anything else', () => {
    writeFloat('legend-live', { x: 40.4, y: 300.6 });
    expect(store.items.get('vx.float.legend-live')).toBe('{"x":40,"y":301}');
    expect(readFloat('legend-live')).toEqual({ x: 40, y: 301 });
    for (const bad of ['', 'null', '{"x":1}', '{"x":"a","y":2}', '[1,2]', 'not json']) {
      store.items.set('vx.float.bands-live', bad);
      expect(readFloat('bands-live')).toBeNull();
    }
  });

  it('ignores storage that cannot be read or written', () => {
    store.broken = true;
    expect(readShape('session')).toBe('globe');
    expect(readSpin()).toBe(false);
    expect(readFloat('legend-live')).toBeNull();
    expect(() => writeShape('session', 'flat')).not.toThrow();
    expect(() => writeSpin(true)).not.toThrow();
    expect(() => writeFloat('legend-live', { x: 1, y: 2 })).not.toThrow();
  });
});

describe('clampInto', () => {
  it.each([
    // stored place, pane, panel, place shown
    [{ x: 12, y: 12 }, { w: 800, h: 600 }, { w: 224, h: 300 }, { x: 12, y: 12 }],
    [{ x: 700, y: 500 }, { w: 800, h: 600 }, { w: 224, h: 300 }, { x: 576, y: 300 }],
    [{ x: 700, y: 500 }, { w: 500, h: 400 }, { w: 224, h: 300 }, { x: 276, y: 100 }],
    [{ x: -30, y: -5 }, { w: 500, h: 400 }, { w: 224, h: 300 }, { x: 0, y: 0 }],
    // A pane smaller than the panel: its top left corner.
    [{ x: 50, y: 50 }, { w: 200, h: 200 }, { w: 224, h: 300 }, { x: 0, y: 0 }],
  ])('puts %j in a pane of %j as %j', (at, pane, panel, want) => {
    expect(clampInto(at, pane, panel)).toEqual(want);
  });
});
