// The flat map's country outlines, drawn straight onto the map widget's
// canvas. The widget's own polygons cut every ring to the view and simplify
// it again after each pan; the outlines do not change while the map pans, so
// they are projected and thinned once per zoom level, and each redraw only
// picks the rings whose box meets the view and strokes them.
import { continuousRing } from './geo';
import type { OutlineSet } from './outlines';

/** One ring or line in pixels of the whole world at one zoom, with its box. */
export interface PixelLine {
  xy: Float64Array;
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export interface PixelOutlines {
  land: PixelLine[];
  borders: PixelLine[];
}

/** A line of [lon, lat] made continuous, projected, and thinned to points at least `tol` pixels apart (its last point kept). */
export function pixelLine(line: readonly (readonly number[])[], project: (lat: number, lon: number) => { x: number; y: number }, tol: number): PixelLine {
  const pts = continuousRing(line);
  const out: number[] = [];
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  let lx = NaN;
  let ly = NaN;
  const tol2 = tol * tol;
  pts.forEach(([lon, lat], i) => {
    const { x, y } = project(lat, lon);
    const last = i === pts.length - 1;
    if (out.length > 0 && !last && (x - lx) ** 2 + (y - ly) ** 2 < tol2) return;
    out.push(x, y);
    lx = x;
    ly = y;
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
  });
  return { xy: Float64Array.from(out), minX, minY, maxX, maxY };
}

/** The outline set in world pixels at one zoom. */
export function pixelOutlines(set: OutlineSet, project: (lat: number, lon: number) => { x: number; y: number }, tol = 0.6): PixelOutlines {
  return {
    land: set.land.flatMap((p) => p.geo.coordinates.map((ring) => pixelLine(ring, project, tol))),
    borders: set.borders.map((p) => pixelLine(p.geo.coordinates, project, tol)),
  };
}

export interface PixelBox {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

/**
 * The lines to draw for a view box (in the same pixels), each with the shift
 * of the world copy it is drawn in: the world is `worldPx` wide and drawn at
 * shifts of −1, 0 and +1 worlds.
 */
export function linesInView(lines: readonly PixelLine[], view: PixelBox, worldPx: number): { line: PixelLine; dx: number }[] {
  const out: { line: PixelLine; dx: number }[] = [];
  for (const k of [-1, 0, 1]) {
    const dx = k * worldPx;
    for (const line of lines)
      if (line.maxX + dx >= view.minX && line.minX + dx <= view.maxX && line.maxY >= view.minY && line.minY <= view.maxY) out.push({ line, dx });
  }
  return out;
}

/** Adds the lines to the context's current path, shifted by (dx − ox, −oy). */
export function tracePath(ctx: CanvasRenderingContext2D, items: readonly { line: PixelLine; dx: number }[], ox: number, oy: number, close: boolean): void {
  for (const { line, dx } of items) {
    const xy = line.xy;
    if (xy.length < 4) continue;
    ctx.moveTo(xy[0] + dx - ox, xy[1] - oy);
    for (let i = 2; i < xy.length; i += 2) ctx.lineTo(xy[i] + dx - ox, xy[i + 1] - oy);
    if (close) ctx.closePath();
  }
}
