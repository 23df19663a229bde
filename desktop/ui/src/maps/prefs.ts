// The map choices kept in page storage across runs: each pane's shape, the
// floating panels' places and the globe's spin. Storage that cannot be read
// or written is ignored and the defaults apply.
import type { PaneKind } from './scene';

export type Shape = 'flat' | 'globe';

function raw(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function put(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    /* the choice lives on in memory */
  }
}

/** Text stored plain or as a JSON string. */
function text(key: string): string | null {
  const v = raw(key);
  if (v === null) return null;
  try {
    const parsed: unknown = JSON.parse(v);
    return typeof parsed === 'string' ? parsed : v;
  } catch {
    return v;
  }
}

export const DEFAULT_SHAPE: Record<PaneKind, Shape> = { live: 'flat', session: 'globe' };

export function readShape(pane: PaneKind): Shape {
  const v = text(`vx.mapShape.${pane}`);
  return v === 'flat' || v === 'globe' ? v : DEFAULT_SHAPE[pane];
}

export function writeShape(pane: PaneKind, shape: Shape): void {
  put(`vx.mapShape.${pane}`, shape);
}

export function readSpin(): boolean {
  return text('vx.globeSpin') === '1';
}

export function writeSpin(on: boolean): void {
  put('vx.globeSpin', on ? '1' : '0');
}

export interface Offset {
  x: number;
  y: number;
}

export function readFloat(panel: string): Offset | null {
  const v = raw(`vx.float.${panel}`);
  if (v === null) return null;
  try {
    const o = JSON.parse(v) as Partial<Offset> | null;
    return o && Number.isFinite(o.x) && Number.isFinite(o.y) ? { x: Number(o.x), y: Number(o.y) } : null;
  } catch {
    return null;
  }
}

export function writeFloat(panel: string, at: Offset): void {
  put(`vx.float.${panel}`, JSON.stringify({ x: Math.round(at.x), y: Math.round(at.y) }));
}

/** A panel's offset kept inside its pane. */
export function clampInto(at: Offset, pane: { w: number; h: number }, panel: { w: number; h: number }): Offset {
  return {
    x: Math.max(0, Math.min(at.x, pane.w - panel.w)),
    y: Math.max(0, Math.min(at.y, pane.h - panel.h)),
  };
}
