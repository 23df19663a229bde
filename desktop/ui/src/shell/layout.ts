// Saving and restoring where the main window and the pop-outs stand, and
// which view is shown. The record lives in page storage under "vx.layout".
import type { Geometry, WindowOps, WindowState } from '../backend';

export const LAYOUT_KEY = 'vx.layout';
export const AUTO_KEY = 'vx.layoutAuto';
export const WF_KEY = 'vx.wfHeight';

export interface SavedLayout {
  main: WindowState | null;
  view: string;
  wfH: number | null;
  popouts: Record<string, Geometry>;
}

export interface KeyStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface LayoutDeps {
  storage: () => KeyStore | null;
  windows: WindowOps;
  /** Pop-out panel ids in the order of the pop-out table. */
  panels: readonly string[];
  openPopout: (panel: string, geometry?: Geometry) => Promise<void>;
  getView: () => string;
  setView: (view: string) => void;
  toast: (kind: 'ok' | 'warn' | 'error', text: string) => void;
}

const errText = (e: unknown) => String(e instanceof Error ? e.message : e).replace(/^Error: /, '');

function isFiniteNum(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

function asGeometry(v: unknown): Geometry | null {
  if (typeof v !== 'object' || v === null) return null;
  const g = v as Record<string, unknown>;
  return isFiniteNum(g.x) && isFiniteNum(g.y) && isFiniteNum(g.w) && isFiniteNum(g.h) ? { x: g.x, y: g.y, w: g.w, h: g.h } : null;
}

/** The point 80 px right of and 30 px below the corner lies on one of the screens. */
export function pointOnScreens(pos: { x: number; y: number }, screens: Geometry[]): boolean {
  const px = pos.x + 80;
  const py = pos.y + 30;
  return screens.some((s) => px >= s.x && px < s.x + s.w && py >= s.y && py < s.y + s.h);
}

export function createLayout(d: LayoutDeps) {
  const read = (key: string): string | null => {
    try {
      return d.storage()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  };

  /** The saved record; missing, unreadable or not JSON counts as none. */
  const readRecord = (): SavedLayout | null => {
    const text = read(LAYOUT_KEY);
    if (text === null) return null;
    try {
      const v = JSON.parse(text) as unknown;
      if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
      return v as SavedLayout;
    } catch {
      return null;
    }
  };

  const isOnScreen = async (pos: { x: number; y: number }): Promise<boolean> => {
    try {
      return pointOnScreens(pos, await d.windows.screens());
    } catch {
      return false;
    }
  };

  return {
    readRecord,
    isOnScreen,

    hasSavedLayout: () => readRecord() !== null,

    layoutAutoRestore: () => read(AUTO_KEY) === '1',

    setLayoutAutoRestore(on: boolean) {
      try {
        d.storage()?.setItem(AUTO_KEY, on ? '1' : '0');
      } catch {
        /* the choice stays as it was */
      }
    },

    /** Answers the number of pop-outs saved, or null when the save failed (after its toast). */
    async saveLayout(): Promise<number | null> {
      const wf = Number(read(WF_KEY));
      const rec: SavedLayout = {
        main: null,
        view: d.getView(),
        wfH: read(WF_KEY) !== null && Number.isFinite(wf) && wf !== 0 ? wf : null,
        popouts: {},
      };
      if (d.windows.desktop) {
        try {
          const main = await d.windows.get('main');
          if (!main) throw new Error('the main window is not open');
          rec.main = { x: main.x, y: main.y, w: main.w, h: main.h, max: main.max };
          for (const panel of d.panels) {
            const g = await d.windows.get(`popout-${panel}`);
            if (g) rec.popouts[panel] = { x: g.x, y: g.y, w: g.w, h: g.h };
          }
        } catch (e) {
          d.toast('error', `Could not read the window positions: ${errText(e)}`);
          return null;
        }
      }
      try {
        const s = d.storage();
        if (!s) throw new Error('no storage');
        s.setItem(LAYOUT_KEY, JSON.stringify(rec));
      } catch {
        d.toast('error', 'Could not save the layout.');
        return null;
      }
      return Object.keys(rec.popouts).length;
    },

    /** Answers false when nothing is saved, else true. Never reports a failure. */
    async restoreLayout(): Promise<boolean> {
      const rec = readRecord();
      if (!rec) return false;
      if (isFiniteNum(rec.wfH) && rec.wfH !== 0) {
        try {
          d.storage()?.setItem(WF_KEY, String(rec.wfH));
        } catch {
          /* ignored */
        }
      }
      if (typeof rec.view === 'string') d.setView(rec.view);
      if (!d.windows.desktop) return true;

      const main = asGeometry(rec.main);
      if (main) {
        try {
          const now = await d.windows.get('main');
          if (now?.max) await d.windows.maximize('main', false);
          if (await isOnScreen(main)) await d.windows.setOuter('main', main);
          if (rec.main?.max === true) await d.windows.maximize('main', true);
        } catch {
          /* the window stays where it is; the pop-outs are still restored */
        }
      }
      const popouts = typeof rec.popouts === 'object' && rec.popouts !== null ? rec.popouts : {};
      for (const [panel, raw] of Object.entries(popouts)) {
        if (!d.panels.includes(panel)) continue;
        const g = asGeometry(raw);
        const place = g && (await isOnScreen(g)) ? g : undefined;
        await d.openPopout(panel, place);
      }
      return true;
    },
  };
}

export type Layout = ReturnType<typeof createLayout>;
