// Drawing the globe on a 2-D canvas: the background picture (stars, glow,
// sea, graticule, land, night side, rim), then the paths and points of the
// scene over it. Points are stamped from small pictures made once per
// colour and size, so hundreds of glowing discs cost no more than copies.
import { geoCircle, geoDistance, geoGraticule10, geoOrthographic, geoPath, type GeoPermissibleObjects, type GeoProjection } from 'd3-geo';
import type { FeatureCollection } from 'geojson';
import { subsolarPoint, wrapLon } from './geo';
import { globeRadius, type GlobeView } from './globeView';
import type { HitArea } from './hit';
import type { MapLine, MapPoint, MapScene } from './scene';

export interface GlobeColours {
  sea: string;
  land: string;
  border: string;
  graticule: string;
  /** Glow and rim. */
  rim: string;
}

/** The globe's colours for a theme; `cssVar` reads a colour variable of the page's stylesheet. */
export function globeColours(theme: string, cssVar: (name: string) => string): GlobeColours {
  if (theme === 'dark')
    return { sea: '#040a12', land: '#0a1c2c', border: 'rgba(45,212,191,0.5)', graticule: 'rgba(45,212,191,0.13)', rim: 'rgba(45,212,191,0.55)' };
  return {
    sea: cssVar('--bg-0') || '#eef0fa',
    land: cssVar('--bg-3') || '#f2f3fc',
    border: cssVar('--border') || '#dde0f5',
    graticule: 'rgba(120,130,170,0.18)',
    rim: cssVar('--accent') || '#2dd4bf',
  };
}

export function globeProjection(v: Pick<GlobeView, 'lon' | 'lat' | 'zoom'>, w: number, h: number): GeoProjection {
  return geoOrthographic()
    .scale(globeRadius(w, h, v.zoom))
    .translate([w / 2, h / 2])
    .rotate([-v.lon, -v.lat])
    .clipAngle(90);
}

/** The 140 stars behind the globe: fixed positions (fractions of the canvas) and brightness. */
export const STARS: readonly { x: number; y: number; a: number }[] = Array.from({ length: 140 }, (_, i) => ({
  x: (((Math.sin(91.7 * i) * 0.5 + 0.5) % 1) + 1) % 1,
  y: (((Math.sin(47.3 * i + 2) * 0.5 + 0.5) % 1) + 1) % 1,
  a: 0.15 + ((37 * i) % 10) / 30,
}));

const SPHERE: GeoPermissibleObjects = { type: 'Sphere' };
const GRATICULE = geoGraticule10();

/** "rgba(r,g,b,a)" with its alpha replaced, or null for a colour in another form. */
export function withAlpha(colour: string, alpha: number): string | null {
  const m = /^rgba\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*[\d.]+\s*\)$/.exec(colour.trim());
  return m ? `rgba(${m[1]},${m[2]},${m[3]},${alpha})` : null;
}

/** The night hemisphere at time t: a circle of 90° around the point opposite the sun. */
export function nightSide(t: number) {
  const sun = subsolarPoint(t);
  return geoCircle()
    .center([wrapLon(sun.lon + 180), -sun.lat])
    .radius(90)
    .precision(2)();
}

export interface Background {
  w: number;
  h: number;
  R: number;
  colours: GlobeColours;
  land: FeatureCollection | null;
  /** The time whose night side is drawn, or null with the day-night line switched off. */
  nightAt: number | null;
}

/** The background picture, in CSS pixels (the caller has scaled the context to the pixel ratio). */
export function drawBackground(ctx: CanvasRenderingContext2D, proj: GeoProjection, bg: Background): void {
  const { w, h, R, colours } = bg;
  const path = geoPath(proj, ctx);
  ctx.clearRect(0, 0, w, h);
  ctx.fillStyle = 'rgb(190,235,255)';
  for (const s of STARS) {
    ctx.globalAlpha = s.a;
    ctx.fillRect(s.x * w, s.y * h, 1.2, 1.2);
  }
  ctx.globalAlpha = 1;
  const [cx, cy] = proj.translate();
  const glow = withAlpha(colours.rim, 0.35);
  if (glow) {
    const g = ctx.createRadialGradient(cx, cy, 0.98 * R, cx, cy, 1.22 * R);
    g.addColorStop(0, glow);
    g.addColorStop(1, withAlpha(colours.rim, 0)!);
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(cx, cy, 1.22 * R, 0, 2 * Math.PI);
    ctx.fill();
  }
  ctx.beginPath();
  path(SPHERE);
  ctx.fillStyle = colours.sea;
  ctx.fill();
  ctx.beginPath();
  path(GRATICULE);
  ctx.lineWidth = 0.6;
  ctx.strokeStyle = colours.graticule;
  ctx.stroke();
  if (bg.land) {
    ctx.beginPath();
    path(bg.land);
    ctx.fillStyle = colours.land;
    ctx.fill();
    ctx.lineWidth = 0.7;
    ctx.strokeStyle = colours.border;
    ctx.stroke();
  }
  if (bg.nightAt !== null) {
    ctx.beginPath();
    path(nightSide(bg.nightAt));
    ctx.fillStyle = 'rgba(0,0,0,0.38)';
    ctx.fill();
    ctx.lineWidth = 1;
    ctx.strokeStyle = 'rgba(139,92,246,0.6)';
    ctx.stroke();
  }
  ctx.beginPath();
  path(SPHERE);
  ctx.lineWidth = 1.2;
  ctx.strokeStyle = colours.rim;
  ctx.shadowColor = colours.rim;
  ctx.shadowBlur = 14;
  ctx.stroke();
  ctx.shadowBlur = 0;
}

/** Points nearer the edge than this (radians) are not drawn: they would sit on the rim. */
const EDGE = Math.PI / 2 - 0.02;

export interface PlacedPoint extends HitArea {
  point: MapPoint;
  /** Radius of the drawn disc. */
  rr: number;
}

/** Where the scene's points fall on the globe's front side, in drawing order, with their hit areas. */
export function placePoints(points: readonly MapPoint[], proj: GeoProjection, v: Pick<GlobeView, 'lon' | 'lat' | 'zoom'>): PlacedPoint[] {
  const out: PlacedPoint[] = [];
  const centre: [number, number] = [v.lon, v.lat];
  const grow = 0.75 + 0.25 * Math.min(2, v.zoom);
  for (const p of points) {
    if (geoDistance([p.lon, p.lat], centre) > EDGE) continue;
    const xy = proj([p.lon, p.lat]);
    if (!xy) continue;
    const rr = Math.max(2.5, p.r * grow);
    out.push({ x: xy[0], y: xy[1], r: rr + 5, rr, tip: p.tip, point: p });
  }
  return out;
}

const lineStyle = (l: MapLine) => `${l.col}|${l.w}|${l.op}|${l.dash ? 1 : 0}`;

/** Paths of one look, in the order their look first appears; each group is drawn as one stroke. */
export function groupLines(lines: readonly MapLine[]): MapLine[][] {
  const groups = new Map<string, MapLine[]>();
  for (const l of lines) {
    const k = lineStyle(l);
    const g = groups.get(k);
    if (g) g.push(l);
    else groups.set(k, [l]);
  }
  return [...groups.values()];
}

/** A disc with its glow (and the white ring of "me" and "cur"), drawn once per look and reused. */
export class PointSprites {
  private cache = new Map<string, HTMLCanvasElement>();
  constructor(private ratio: number) {}

  get(col: string, rr: number, ring: boolean): { img: HTMLCanvasElement; half: number } {
    const q = Math.round(rr * 4) / 4;
    const key = `${col}|${q}|${ring ? 1 : 0}`;
    const pad = 14;
    const half = q + 2.5 + pad;
    let img = this.cache.get(key);
    if (!img) {
      img = document.createElement('canvas');
      const size = Math.ceil(2 * half * this.ratio);
      img.width = size;
      img.height = size;
      const c = img.getContext('2d')!;
      c.scale(this.ratio, this.ratio);
      c.globalAlpha = 0.9;
      c.fillStyle = col;
      c.shadowColor = col;
      c.shadowBlur = 10;
      c.beginPath();
      c.arc(half, half, q, 0, 2 * Math.PI);
      c.fill();
      if (ring) {
        c.globalAlpha = 1;
        c.shadowBlur = 0;
        c.strokeStyle = '#ffffff';
        c.lineWidth = 1.6;
        c.beginPath();
        c.arc(half, half, q + 1.5, 0, 2 * Math.PI);
        c.stroke();
      }
      this.cache.set(key, img);
    }
    return { img, half };
  }
}

/** The scene over the background: paths along great circles, then the points on the front side. Answers the hit areas. */
export function drawForeground(
  ctx: CanvasRenderingContext2D,
  proj: GeoProjection,
  v: Pick<GlobeView, 'lon' | 'lat' | 'zoom'>,
  scene: MapScene,
  sprites: PointSprites,
): PlacedPoint[] {
  const path = geoPath(proj, ctx);
  for (const group of groupLines(scene.lines)) {
    const l = group[0];
    ctx.beginPath();
    path({ type: 'MultiLineString', coordinates: group.map((g) => [[g.a.lon, g.a.lat], [g.b.lon, g.b.lat]]) });
    ctx.globalAlpha = l.op;
    ctx.strokeStyle = l.col;
    ctx.lineWidth = l.w;
    ctx.setLineDash(l.dash ? [4, 4] : []);
    ctx.shadowColor = l.col;
    ctx.shadowBlur = l.dash ? 0 : 8;
    ctx.stroke();
  }
  ctx.setLineDash([]);
  ctx.shadowBlur = 0;
  ctx.globalAlpha = 1;
  const placed = placePoints(scene.points, proj, v);
  for (const p of placed) {
    const { img, half } = sprites.get(p.point.col, p.rr, p.point.kind !== 'contact');
    ctx.drawImage(img, p.x - half, p.y - half, 2 * half, 2 * half);
  }
  return placed;
}
