// The globe's view and how it moves: turning by drag with coasting after
// it, slow spinning, wheel and button zoom, and eased turns to a fit. Pure
// state changes, one frame at a time, so the component only draws.
import { clamp, globeFitOf, wrapLon, type LatLon } from './geo';
import type { FitRequest } from './scene';

export const ZOOM_MIN = 0.8;
export const ZOOM_MAX = 8;
const LAT_LIMIT = 85;
const TWEEN_MS = 900;
const COAST_DECAY = 0.93;
const COAST_STOP = 0.01;
const SPIN_STEP = 0.12;
const CLICK_MS = 400;
const CLICK_PX = 4;
/** Where the globe looks when the operator's position is unknown. */
export const FIRST_VIEW: LatLon = { lat: 30, lon: 10 };

interface Drag {
  x: number;
  y: number;
  t: number;
  lon: number;
  lat: number;
  lastX: number;
  lastY: number;
  moved: number;
}

interface Tween {
  t0: number;
  fromLon: number;
  fromLat: number;
  toLon: number;
  toLat: number;
  z0: number;
  z1: number | null;
}

export interface GlobeView {
  lon: number;
  lat: number;
  zoom: number;
  /** Coasting speed after a drag, degrees per frame. */
  vLon: number;
  vLat: number;
  drag: Drag | null;
  tween: Tween | null;
  /** Frames in a row that did not move. */
  still: number;
  spin: boolean;
}

export function createGlobeView(me: LatLon | null, spin: boolean): GlobeView {
  const at = me ?? FIRST_VIEW;
  return { lon: at.lon, lat: at.lat, zoom: 1, vLon: 0, vLat: 0, drag: null, tween: null, still: 0, spin };
}

/** The globe's radius in CSS pixels for a canvas of w × h. */
export const globeRadius = (w: number, h: number, zoom: number) => (Math.min(w, h) / 2) * 0.86 * zoom;

const ease = (p: number) => (p < 0.5 ? 2 * p * p : 1 - (-2 * p + 2) ** 2 / 2);

/** Moves the view by one display frame; answers whether it moved. */
export function advance(v: GlobeView, now: number): boolean {
  let moving = false;
  if (v.tween) {
    const tw = v.tween;
    const p = Math.min(1, Math.max(0, (now - tw.t0) / TWEEN_MS));
    const e = ease(p);
    v.lon = wrapLon(tw.fromLon + e * wrapLon(tw.toLon - tw.fromLon));
    v.lat = tw.fromLat + (tw.toLat - tw.fromLat) * e;
    if (tw.z1 !== null) v.zoom = tw.z0 + (tw.z1 - tw.z0) * e;
    if (p >= 1) v.tween = null;
    moving = true;
  } else if (!v.drag && (Math.abs(v.vLon) > COAST_STOP || Math.abs(v.vLat) > COAST_STOP)) {
    v.lon = wrapLon(v.lon + v.vLon);
    v.lat = clamp(v.lat + v.vLat, -LAT_LIMIT, LAT_LIMIT);
    v.vLon *= COAST_DECAY;
    v.vLat *= COAST_DECAY;
    moving = true;
  } else if (v.spin && !v.drag) {
    v.lon = wrapLon(v.lon + SPIN_STEP);
    moving = true;
  }
  if (v.drag) moving = true;
  v.still = moving ? 0 : v.still + 1;
  return moving;
}

/** Whether this frame is drawn: while moving, when what it shows changed, and twice after coming to rest. */
export function shouldDraw(moving: boolean, still: number, key: string, lastKey: string | null): boolean {
  return moving || key !== lastKey || still === 8 || still === 9;
}

/**
 * Whether the frame loop asks for another frame after this one: while the
 * globe moves and until its two resting drawings are done. A globe at rest
 * asks for none; whatever changes it (a drag, the wheel, a button, a fit, a
 * new scene, size, theme or outline set) wakes the loop again.
 */
export function wantsFrame(moving: boolean, still: number): boolean {
  return moving || still < 9;
}

export function pressPointer(v: GlobeView, x: number, y: number, now: number): void {
  v.drag = { x, y, t: now, lon: v.lon, lat: v.lat, lastX: x, lastY: y, moved: 0 };
  v.tween = null;
  v.vLon = 0;
  v.vLat = 0;
}

/** A pointer move during a drag, with the globe's radius R in CSS pixels. */
export function dragPointer(v: GlobeView, x: number, y: number, R: number): void {
  const d = v.drag;
  if (!d) return;
  const k = 180 / Math.PI / R;
  const lon = wrapLon(d.lon - (x - d.x) * k);
  const lat = clamp(d.lat + (y - d.y) * k, -LAT_LIMIT, LAT_LIMIT);
  v.vLon = 0.6 * wrapLon(lon - v.lon);
  v.vLat = 0.6 * (lat - v.lat);
  v.lon = lon;
  v.lat = lat;
  d.moved += Math.abs(x - d.lastX) + Math.abs(y - d.lastY);
  d.lastX = x;
  d.lastY = y;
}

/** Ends a drag; answers whether it was a click (short and nearly still), which also stops coasting. */
export function releasePointer(v: GlobeView, now: number): boolean {
  const d = v.drag;
  v.drag = null;
  if (!d) return false;
  const click = now - d.t < CLICK_MS && d.moved < CLICK_PX;
  if (click) {
    v.vLon = 0;
    v.vLat = 0;
  }
  return click;
}

export function wheelZoom(v: GlobeView, delta: number): void {
  v.zoom = clamp(v.zoom * Math.exp(-0.0015 * delta), ZOOM_MIN, ZOOM_MAX);
}

export function zoomBy(v: GlobeView, factor: number): void {
  v.zoom = clamp(v.zoom * factor, ZOOM_MIN, ZOOM_MAX);
}

function tweenTo(v: GlobeView, to: LatLon, now: number, zoom: number | null): void {
  v.tween = { t0: now, fromLon: v.lon, fromLat: v.lat, toLon: to.lon, toLat: to.lat, z0: v.zoom, z1: zoom };
}

/** "Turn to your location": zoom back to 1 at once and turn to the operator (or the first view). */
export function turnHome(v: GlobeView, me: LatLon | null, now: number): void {
  v.zoom = 1;
  tweenTo(v, me ?? FIRST_VIEW, now, null);
}

/** A new fit request: turn to its home at zoom 1, or to the middle of its points with a zoom that shows them all. */
export function fitGlobe(v: GlobeView, fit: FitRequest, now: number): void {
  v.vLon = 0;
  v.vLat = 0;
  if (fit.home) {
    tweenTo(v, fit.home, now, 1);
    return;
  }
  const view = globeFitOf(fit.points);
  if (view) tweenTo(v, view, now, view.zoom);
}
