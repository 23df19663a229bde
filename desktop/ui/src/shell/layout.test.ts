import { describe, expect, it } from 'vitest';
import { createLayout, pointOnScreens, type KeyStore, type LayoutDeps } from './layout';
import type { Geometry, WindowOps, WindowState } from '../backend';

const PANELS = ['map', 'worked', 'log', 'awards', 'spots', 'pota', 'sota'];

function memStore(init: Record<string, string> = {}): KeyStore & { data: Record<string, string> } {
  const data = { ...init };
  return {
    data,
    getItem: (k) => (k in data ? data[k] : null),
    setItem: (k, v) => {
      data[k] = v;
    },
  };
}

/** Windows that keep their outer geometry and log every call. */
function fakeWindows(open: Record<string, WindowState>, screens: Geometry[] = [{ x: 0, y: 0, w: 1920, h: 1080 }]) {
  const calls: string[] = [];
  const ops: WindowOps = {
    desktop: true,
    get: async (label) => (open[label] ? { ...open[label] } : null),
    setOuter: async (label, g) => {
      calls.push(`set ${label} ${g.x},${g.y} ${g.w}x${g.h}`);
      open[label] = { ...open[label], ...g };
    },
    maximize: async (label, on) => {
      calls.push(`max ${label} ${on}`);
      open[label] = { ...open[label], max: on };
    },
    screens: async () => screens,
    open: async () => true,
    focus: async () => {},
    emit: async () => {},
  };
  return { ops, calls, open };
}

function setup(opts: { storage?: ReturnType<typeof memStore> | null; windows?: WindowOps; view?: string } = {}) {
  const storage = opts.storage === undefined ? memStore() : opts.storage;
  const toasts: string[] = [];
  const opened: string[] = [];
  let view = opts.view ?? 'operate';
  const deps: LayoutDeps = {
    storage: () => storage,
    windows: opts.windows ?? fakeWindows({}).ops,
    panels: PANELS,
    openPopout: async (panel, g) => {
      opened.push(g ? `${panel} ${g.x},${g.y} ${g.w}x${g.h}` : `${panel} default`);
    },
    getView: () => view,
    setView: (v) => {
      view = v;
    },
    toast: (kind, text) => toasts.push(`${kind}: ${text}`),
  };
  return { layout: createLayout(deps), storage, toasts, opened, view: () => view };
}

describe('saving a layout', () => {
  it('records the main window, the view, the waterfall height and the open pop-outs in table order', async () => {
    const w = fakeWindows({
      main: { x: 10, y: 20, w: 1560, h: 940, max: false },
      'popout-spots': { x: 1930, y: 0, w: 1100, h: 700, max: false },
      'popout-map': { x: 2000, y: 50, w: 1100, h: 700, max: false },
    });
    const t = setup({ windows: w.ops, view: 'cluster', storage: memStore({ 'vx.wfHeight': '180' }) });
    expect(await t.layout.saveLayout()).toBe(2);
    const rec = JSON.parse(t.storage!.data['vx.layout']);
    expect(rec).toEqual({
      main: { x: 10, y: 20, w: 1560, h: 940, max: false },
      view: 'cluster',
      wfH: 180,
      popouts: { map: { x: 2000, y: 50, w: 1100, h: 700 }, spots: { x: 1930, y: 0, w: 1100, h: 700 } },
    });
    expect(Object.keys(rec.popouts)).toEqual(['map', 'spots']);
  });

  it.each([[null], ['0'], ['abc']])('takes no waterfall height from %j', async (wf) => {
    const t = setup({ storage: memStore(wf === null ? {} : { 'vx.wfHeight': wf }), windows: fakeWindows({ main: { x: 0, y: 0, w: 1, h: 1, max: false } }).ops });
    await t.layout.saveLayout();
    expect(JSON.parse(t.storage!.data['vx.layout']).wfH).toBeNull();
  });

  it('stores nothing and says why when the windows cannot be read', async () => {
    const w = fakeWindows({});
    w.ops.get = async () => {
      throw 'No window is called main';
    };
    const t = setup({ windows: w.ops });
    expect(await t.layout.saveLayout()).toBeNull();
    expect(t.toasts).toEqual(['error: Could not read the window positions: No window is called main']);
    expect(t.storage!.data['vx.layout']).toBeUndefined();
  });

  it('reports storage that cannot be written', async () => {
    const s = memStore();
    s.setItem = () => {
      throw new Error('QuotaExceededError');
    };
    const t = setup({ storage: s, windows: fakeWindows({ main: { x: 0, y: 0, w: 1, h: 1, max: false } }).ops });
    expect(await t.layout.saveLayout()).toBeNull();
    expect(t.toasts).toEqual(['error: Could not save the layout.']);
  });

  it('in the browser demo stores the view only', async () => {
    const demo = { ...fakeWindows({}).ops, desktop: false };
    const t = setup({ windows: demo, view: 'awards' });
    expect(await t.layout.saveLayout()).toBe(0);
    expect(JSON.parse(t.storage!.data['vx.layout'])).toEqual({ main: null, view: 'awards', wfH: null, popouts: {} });
  });
});

describe('restoring a layout', () => {
  it('gives back the same outer geometry that was saved', async () => {
    const w = fakeWindows({ main: { x: 100, y: 80, w: 1400, h: 900, max: false } });
    const t = setup({ windows: w.ops });
    await t.layout.saveLayout();
    w.open.main = { x: 0, y: 0, w: 1200, h: 760, max: false };
    expect(await t.layout.restoreLayout()).toBe(true);
    expect(w.open.main).toEqual({ x: 100, y: 80, w: 1400, h: 900, max: false });
  });

  it('unmaximises, places, then maximises a window saved maximised', async () => {
    const w = fakeWindows({ main: { x: 0, y: 0, w: 1920, h: 1040, max: true } });
    const t = setup({ windows: w.ops });
    await t.layout.saveLayout();
    await t.layout.restoreLayout();
    expect(w.calls).toEqual(['max main false', 'set main 0,0 1920x1040', 'max main true']);
  });

  it('a layout of a screen no longer there keeps the maximised state but not the place; its pop-outs open at the default place', async () => {
    const rec = {
      main: { x: 2500, y: 100, w: 1500, h: 900, max: true },
      view: 'map',
      wfH: 220,
      popouts: { log: { x: 2600, y: 200, w: 960, h: 680 }, pota: { x: 300, y: 200, w: 1000, h: 640 } },
    };
    const w = fakeWindows({ main: { x: 0, y: 0, w: 1560, h: 940, max: false } });
    const t = setup({ windows: w.ops, storage: memStore({ 'vx.layout': JSON.stringify(rec) }) });
    expect(await t.layout.restoreLayout()).toBe(true);
    expect(w.calls).toEqual(['max main true']);
    expect(t.opened).toEqual(['log default', 'pota 300,200 1000x640']);
    expect(t.view()).toBe('map');
    expect(t.storage!.data['vx.wfHeight']).toBe('220');
  });

  it.each([[undefined], ['not json'], ['[1,2]'], ['null']])('with %j stored answers false and changes nothing', async (text) => {
    const w = fakeWindows({ main: { x: 0, y: 0, w: 1, h: 1, max: false } });
    const t = setup({ windows: w.ops, view: 'log', storage: memStore(text === undefined ? {} : { 'vx.layout': text }) });
    expect(await t.layout.restoreLayout()).toBe(false);
    expect(t.layout.hasSavedLayout()).toBe(false);
    expect(w.calls).toEqual([]);
    expect(t.view()).toBe('log');
  });

  it('a main window that cannot be moved does not stop the pop-outs', async () => {
    const w = fakeWindows({ main: { x: 0, y: 0, w: 1, h: 1, max: false } });
    w.ops.setOuter = async () => {
      throw 'cannot move';
    };
    const rec = { main: { x: 5, y: 5, w: 1200, h: 800, max: false }, view: 'operate', wfH: null, popouts: { awards: { x: 5, y: 5, w: 1000, h: 680 } } };
    const t = setup({ windows: w.ops, storage: memStore({ 'vx.layout': JSON.stringify(rec) }) });
    expect(await t.layout.restoreLayout()).toBe(true);
    expect(t.opened).toEqual(['awards 5,5 1000x680']);
  });

  it('in the browser demo switches to the saved view only', async () => {
    const w = fakeWindows({});
    const rec = { main: null, view: 'stats', wfH: null, popouts: {} };
    const t = setup({ windows: { ...w.ops, desktop: false }, storage: memStore({ 'vx.layout': JSON.stringify(rec) }) });
    expect(await t.layout.restoreLayout()).toBe(true);
    expect(t.view()).toBe('stats');
    expect(w.calls).toEqual([]);
  });
});

describe('screens and the auto-restore choice', () => {
  it('tests the point 80 px right and 30 px below the corner', () => {
    const screens = [
      { x: 0, y: 0, w: 1920, h: 1080 },
      { x: 1920, y: 0, w: 1280, h: 1024 },
    ];
    expect(pointOnScreens({ x: -70, y: -20 }, screens)).toBe(true);
    expect(pointOnScreens({ x: -81, y: 0 }, screens)).toBe(false);
    expect(pointOnScreens({ x: 3100, y: 0 }, screens)).toBe(true);
    expect(pointOnScreens({ x: 3120, y: 0 }, screens)).toBe(false);
    expect(pointOnScreens({ x: 2000, y: 1000 }, screens)).toBe(false);
    expect(pointOnScreens({ x: 0, y: 0 }, [])).toBe(false);
  });

  it('a failing screen list counts as off screen', async () => {
    const w = fakeWindows({});
    w.ops.screens = async () => {
      throw 'no screens';
    };
    expect(await setup({ windows: w.ops }).layout.isOnScreen({ x: 0, y: 0 })).toBe(false);
  });

  it('stores "1" or "0" and reads only "1" as on; unreadable storage reads as off', () => {
    const t = setup();
    expect(t.layout.layoutAutoRestore()).toBe(false);
    t.layout.setLayoutAutoRestore(true);
    expect(t.storage!.data['vx.layoutAuto']).toBe('1');
    expect(t.layout.layoutAutoRestore()).toBe(true);
    t.layout.setLayoutAutoRestore(false);
    expect(t.storage!.data['vx.layoutAuto']).toBe('0');
    const broken = memStore();
    broken.getItem = () => {
      throw new Error('SecurityError');
    };
    expect(setup({ storage: broken }).layout.layoutAutoRestore()).toBe(false);
  });
});
