// Drawing the globe on a 2-D canvas: the backdrop (stars, glow), the globe
// (sea, graticule, land, night side, rim), then the paths and points of the
// scene over it. Paths and points of one look are drawn as one path each: a
// fill or stroke with a shadow costs the same for one disc as for hundreds.
// The rim's glow, the same at every turn, can be drawn apart, once.
import { geoCircle, geoGraticule10, geoInterpolate, geoOrthographic, geoPath, type GeoPermissibleObjects, type GeoProjection, type GeoStream } from 'd3-geo';
import { angularDistance, subsolarPoint, wrapLon, type LatLon } from './geo';
import { globeRadius, type GlobeView } from './globeView';
import type { HitArea } from './hit';
import type { LineString, Position } from 'geojson';
import { capOf, type OutlineSet, type Piece } from './outlines';
import type { MapLine, MapPoint, MapScene } from './scene';

/**
 * The globe's canvases are drawn by the processor. Where the web engine has no
 * graphics card to draw canvases with (software emulation, virtual machines,
 * remote desktops), large filled shapes such as the sea, the land and the
 * night side cost it many times more than plain processor drawing; where it
 * has one, processor drawing of a globe is still well inside a frame.
 */
export const CPU_CANVAS: CanvasRenderingContext2DSettings = { willReadFrequently: true };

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

const STEP = (2.5 * Math.PI) / 180;

/** A line with points added along its great-circle arcs, so that no two neighbours are more than 2.5° apart. */
function densify(line: Position[]): Position[] {
  const out: Position[] = [line[0]];
  for (let i = 1; i < line.length; i++) {
    const a = line[i - 1] as [number, number];
    const b = line[i] as [number, number];
    const steps = Math.ceil(angularDistance({ lon: a[0], lat: a[1] }, { lon: b[0], lat: b[1] }) / STEP);
    if (steps > 1) {
      const at = geoInterpolate(a, b);
      for (let k = 1; k < steps; k++) out.push(at(k / steps));
    }
    out.push(b);
  }
  return out;
}

/**
 * The outlines with points added so that no two neighbours are more than
 * 2.5° apart: a moving globe draws them point to point, without resampling
 * the curves between (a 2.5° chord is within a tenth of a pixel of its arc).
 */
export function denseOutlines(set: OutlineSet): OutlineSet {
  // One dense copy per loaded set, shared by every globe shown.
  let dense = denseSets.get(set);
  if (!dense) {
    dense = {
      land: set.land.map((p) => ({ ...p, geo: { ...p.geo, coordinates: p.geo.coordinates.map(densify) } })),
      borders: set.borders.map((p) => ({ ...p, geo: { ...p.geo, coordinates: densify(p.geo.coordinates) } })),
    };
    denseSets.set(set, dense);
  }
  return dense;
}
const denseSets = new WeakMap<OutlineSet, OutlineSet>();

/**
 * The 10° graticule cut into pieces of about 10° each, so that, like the
 * outlines, the pieces behind the globe are skipped and those wholly in front
 * are drawn without the cut at the rim.
 */
export const GRATICULE: Piece<LineString>[] = geoGraticule10()
  .coordinates.map(densify)
  .flatMap((line) => {
    const pieces: Position[][] = [];
    let piece: Position[] = [line[0]];
    for (let i = 1; i < line.length; i++) {
      piece.push(line[i]);
      if (angularDistance({ lon: piece[0][0], lat: piece[0][1] }, { lon: line[i][0], lat: line[i][1] }) >= (10 * Math.PI) / 180 - 1e-9) {
        pieces.push(piece);
        piece = [line[i]];
      }
    }
    if (piece.length > 1) pieces.push(piece);
    return pieces;
  })
  .map((coordinates) => ({ geo: { type: 'LineString', coordinates }, ...capOf(coordinates) }));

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

/**
 * A stream that passes on a projected point only when it lies at least `tol`
 * pixels from the last one passed (each line's last point always), so dense
 * outlines cost the canvas no more than the pixels they cover.
 */
export function thinStream(out: GeoStream, tol: number): GeoStream {
  const tol2 = tol * tol;
  let first = true;
  let held = false;
  let lx = 0;
  let ly = 0;
  let hx = 0;
  let hy = 0;
  return {
    point(x, y) {
      if (first || (x - lx) ** 2 + (y - ly) ** 2 >= tol2) {
        out.point(x, y);
        lx = x;
        ly = y;
        first = false;
        held = false;
      } else {
        hx = x;
        hy = y;
        held = true;
      }
    },
    lineStart() {
      first = true;
      held = false;
      out.lineStart();
    },
    lineEnd() {
      if (held) out.point(hx, hy);
      held = false;
      out.lineEnd();
    },
    polygonStart() {
      out.polygonStart();
    },
    polygonEnd() {
      out.polygonEnd();
    },
    sphere() {
      out.sphere?.();
    },
  };
}

/** Where a piece lies for a globe looking at `centre`: all on the front side, across the rim, or all behind. */
export function sideOf(piece: Piece<unknown>, centre: { lat: number; lon: number }): 'front' | 'rim' | 'back' {
  const d = angularDistance(centre, piece.centre);
  if (d - piece.radius >= Math.PI / 2) return 'back';
  return d + piece.radius < Math.PI / 2 - 1e-3 ? 'front' : 'rim';
}

/**
 * The same projection without the cut at the rim, for shapes known to lie
 * wholly on the front side: cutting is most of the work of drawing them (and
 * of the garbage it leaves), and there it changes nothing.
 */
export function uncut(proj: GeoProjection): GeoProjection {
  return geoOrthographic()
    .scale(proj.scale())
    .translate(proj.translate())
    .rotate(proj.rotate())
    .precision(proj.precision())
    .preclip((stream: GeoStream) => stream);
}

const viewCentre = (proj: GeoProjection) => {
  const [lambda, phi] = proj.rotate();
  return { lon: -lambda, lat: -phi };
};

/** Adds the pieces that can be seen to the current path: those wholly in front without the cut, those across the rim with it. */
function traceSided(pieces: readonly Piece<GeoPermissibleObjects>[], centre: LatLon, paths: Record<'front' | 'rim', (o: GeoPermissibleObjects) => void>) {
  for (const piece of pieces) {
    const side = sideOf(piece, centre);
    if (side !== 'back') paths[side](piece.geo);
  }
}

/** Land filled with its coast stroked, then the borders between countries; pieces behind the globe are skipped. */
export function drawOutlines(ctx: CanvasRenderingContext2D, proj: GeoProjection, set: OutlineSet, colours: GlobeColours): void {
  const centre = viewCentre(proj);
  const front = uncut(proj);
  const thin = (p: GeoProjection) => geoPath({ stream: (out: GeoStream) => p.stream(thinStream(out, 0.6)) }, ctx);
  const paths = { front: thin(front), rim: thin(proj) };
  const draw = (pieces: Piece<GeoPermissibleObjects>[]) => traceSided(pieces, centre, paths);
  ctx.beginPath();
  draw(set.land);
  ctx.fillStyle = colours.land;
  ctx.fill();
  ctx.lineWidth = 0.7;
  ctx.strokeStyle = colours.border;
  ctx.stroke();
  ctx.beginPath();
  draw(set.borders);
  ctx.stroke();
}

export interface Background {
  colours: GlobeColours;
  land: OutlineSet | null;
  /** The time whose night side is drawn, or null with the day-night line switched off. */
  nightAt: number | null;
  /** False where the rim is drawn apart (`drawRim`). */
  rim?: boolean;
}

/**
 * The stars and the glow behind the globe, which depend on the size, the zoom
 * and the theme only and so are kept on a canvas of their own under the globe.
 */
export function drawBackdrop(ctx: CanvasRenderingContext2D, w: number, h: number, R: number, colours: GlobeColours): void {
  ctx.clearRect(0, 0, w, h);
  ctx.fillStyle = 'rgb(190,235,255)';
  for (const s of STARS) {
    ctx.globalAlpha = s.a;
    ctx.fillRect(s.x * w, s.y * h, 1.2, 1.2);
  }
  ctx.globalAlpha = 1;
  const glow = withAlpha(colours.rim, 0.35);
  if (glow) {
    const [cx, cy] = [w / 2, h / 2];
    const g = ctx.createRadialGradient(cx, cy, 0.98 * R, cx, cy, 1.22 * R);
    g.addColorStop(0, glow);
    g.addColorStop(1, withAlpha(colours.rim, 0)!);
    ctx.fillStyle = g;
    // Only the ring the globe does not cover.
    ctx.beginPath();
    ctx.arc(cx, cy, 1.22 * R, 0, 2 * Math.PI);
    ctx.arc(cx, cy, 0.97 * R, 0, 2 * Math.PI, true);
    ctx.fill();
  }
}

/** The globe itself over the backdrop: sea, graticule, land, night side and rim, in CSS pixels (the context scaled to the pixel ratio). */
export function drawBackground(ctx: CanvasRenderingContext2D, proj: GeoProjection, bg: Background): void {
  const { colours } = bg;
  const path = geoPath(proj, ctx);
  outline(ctx, proj);
  ctx.fillStyle = colours.sea;
  ctx.fill();
  ctx.beginPath();
  traceSided(GRATICULE, viewCentre(proj), { front: geoPath(uncut(proj), ctx), rim: path });
  ctx.lineWidth = 0.6;
  ctx.strokeStyle = colours.graticule;
  ctx.stroke();
  if (bg.land) drawOutlines(ctx, proj, bg.land, colours);
  if (bg.nightAt !== null) {
    ctx.beginPath();
    path(nightSide(bg.nightAt));
    ctx.fillStyle = 'rgba(0,0,0,0.38)';
    ctx.fill();
    ctx.lineWidth = 1;
    ctx.strokeStyle = 'rgba(139,92,246,0.6)';
    ctx.stroke();
  }
  if (bg.rim !== false) {
    outline(ctx, proj);
    strokeRim(ctx, colours);
  }
}

/** The globe's edge as the current path: a circle, the same as the rim drawn apart. */
function outline(ctx: CanvasRenderingContext2D, proj: GeoProjection): void {
  const [x, y] = proj.translate();
  ctx.beginPath();
  ctx.arc(x, y, proj.scale(), 0, 2 * Math.PI);
}

const RIM_GLOW = 14;

function strokeRim(ctx: CanvasRenderingContext2D, colours: GlobeColours): void {
  ctx.lineWidth = 1.2;
  ctx.strokeStyle = colours.rim;
  ctx.shadowColor = colours.rim;
  ctx.shadowBlur = RIM_GLOW;
  ctx.stroke();
  ctx.shadowBlur = 0;
}

/**
 * The rim of a globe of radius R in the middle of a w × h canvas, with its
 * glow, alone: it is the same at every turn of the globe, so it can be kept
 * on a canvas of its own over the globe instead of blurred again each frame.
 */
export function drawRim(ctx: CanvasRenderingContext2D, w: number, h: number, R: number, colours: GlobeColours): void {
  ctx.clearRect(0, 0, w, h);
  ctx.beginPath();
  ctx.arc(w / 2, h / 2, R, 0, 2 * Math.PI);
  strokeRim(ctx, colours);
}

/** Points nearer the edge than this (radians) are not drawn: they would sit on the rim. */
const EDGE = Math.PI / 2 - 0.02;

export interface PlacedPoint extends HitArea {
  point: MapPoint;
  /** Radius of the drawn disc. */
  rr: number;
}

/**
 * The globe's projection of single points, without the general projection's
 * streams: `cos(p)` is the cosine of the angle between p and the view's
 * centre (above 0 on the front side), `xy(p)` where a front-side point falls
 * on the canvas. Hundreds of points in every frame of a turning globe.
 */
export function pointProjector(v: Pick<GlobeView, 'lon' | 'lat' | 'zoom'>, w: number, h: number) {
  const RAD = Math.PI / 180;
  const sin0 = Math.sin(v.lat * RAD);
  const cos0 = Math.cos(v.lat * RAD);
  const R = globeRadius(w, h, v.zoom);
  return {
    cos(lon: number, lat: number): number {
      const phi = lat * RAD;
      return sin0 * Math.sin(phi) + cos0 * Math.cos(phi) * Math.cos((lon - v.lon) * RAD);
    },
    xy(lon: number, lat: number): [number, number] {
      const phi = lat * RAD;
      const lambda = (lon - v.lon) * RAD;
      const cphi = Math.cos(phi);
      return [w / 2 + R * cphi * Math.sin(lambda), h / 2 - R * (cos0 * Math.sin(phi) - sin0 * cphi * Math.cos(lambda))];
    },
  };
}

/** `pointProjector` for the view a globe projection shows. */
function projectorOf(proj: GeoProjection, v: Pick<GlobeView, 'lon' | 'lat' | 'zoom'>) {
  const [tx, ty] = proj.translate();
  return pointProjector(v, 2 * tx, 2 * ty);
}

/** Where the scene's points fall on the globe's front side, in drawing order, with their hit areas. */
export function placePoints(
  points: readonly MapPoint[],
  proj: GeoProjection,
  v: Pick<GlobeView, 'lon' | 'lat' | 'zoom'>,
  at = projectorOf(proj, v),
): PlacedPoint[] {
  const out: PlacedPoint[] = [];
  const edge = Math.cos(EDGE);
  const grow = 0.75 + 0.25 * Math.min(2, v.zoom);
  for (const p of points) {
    if (!(at.cos(p.lon, p.lat) >= edge)) continue;
    const [x, y] = at.xy(p.lon, p.lat);
    const rr = Math.max(2.5, p.r * grow);
    out.push({ x, y, r: rr + 5, rr, tip: p.tip, point: p });
  }
  return out;
}

const lineStyle = (l: MapLine) => `${l.col}|${l.w}|${l.op}|${l.dash ? 1 : 0}`;

const grouped = new WeakMap<readonly MapLine[], MapLine[][]>();

/** Paths of one look, in the order their look first appears; each group is drawn as one stroke. Kept for each list of paths, which a turning globe draws again and again. */
export function groupLines(lines: readonly MapLine[]): MapLine[][] {
  const kept = grouped.get(lines);
  if (kept) return kept;
  const groups = new Map<string, MapLine[]>();
  for (const l of lines) {
    const k = lineStyle(l);
    const g = groups.get(k);
    if (g) g.push(l);
    else groups.set(k, [l]);
  }
  const out = [...groups.values()];
  grouped.set(lines, out);
  return out;
}

/** How far a moving globe's stand-in for a path's glow reaches past the line, in px. */
const HALO = 2.5;

/**
 * The scene over the background: paths along great circles, then the points
 * on the front side. Answers the hit areas. The glows are blurred shadows,
 * whose blur over the whole globe the processor cannot redraw in every frame
 * of a moving globe: there the discs are drawn without it, and a faint wider
 * line stands in for a path's.
 */
export function drawForeground(
  ctx: CanvasRenderingContext2D,
  proj: GeoProjection,
  v: Pick<GlobeView, 'lon' | 'lat' | 'zoom'>,
  scene: MapScene,
  moving = false,
): PlacedPoint[] {
  const path = geoPath(proj, ctx);
  const frontPath = geoPath(uncut(proj), ctx);
  const at = projectorOf(proj, v);
  const front1 = Math.cos(Math.PI / 2 - 1e-3);
  // A path between two points on the front side stays on it (a hemisphere
  // holds the shorter great circle between any two of its points): no cut.
  const onFront = (p: LatLon) => at.cos(p.lon, p.lat) > front1;
  for (const group of groupLines(scene.lines)) {
    const l = group[0];
    const front: number[][][] = [];
    const rim: number[][][] = [];
    for (const g of group) (onFront(g.a) && onFront(g.b) ? front : rim).push([[g.a.lon, g.a.lat], [g.b.lon, g.b.lat]]);
    ctx.beginPath();
    if (front.length) frontPath({ type: 'MultiLineString', coordinates: front });
    if (rim.length) path({ type: 'MultiLineString', coordinates: rim });
    ctx.strokeStyle = l.col;
    ctx.setLineDash(l.dash ? [4, 4] : []);
    if (moving && !l.dash) {
      ctx.globalAlpha = l.op * 0.22;
      ctx.lineWidth = l.w + 2 * HALO;
      ctx.stroke();
    }
    ctx.globalAlpha = l.op;
    ctx.lineWidth = l.w;
    ctx.shadowColor = l.col;
    ctx.shadowBlur = l.dash || moving ? 0 : 8;
    ctx.stroke();
  }
  ctx.setLineDash([]);
  ctx.shadowBlur = 0;
  ctx.globalAlpha = 1;
  const placed = placePoints(scene.points, proj, v, at);
  // Runs of points of one colour, in drawing order, each one fill with its glow (at rest).
  for (let i = 0; i < placed.length; ) {
    const col = placed[i].point.col;
    let j = i;
    while (j < placed.length && placed[j].point.col === col) j++;
    ctx.beginPath();
    for (let k = i; k < j; k++) {
      const p = placed[k];
      ctx.moveTo(p.x + p.rr, p.y);
      ctx.arc(p.x, p.y, p.rr, 0, 2 * Math.PI);
    }
    ctx.fillStyle = col;
    ctx.globalAlpha = 0.9;
    if (!moving) {
      ctx.shadowColor = col;
      ctx.shadowBlur = 10;
    }
    ctx.fill();
    ctx.shadowBlur = 0;
    ctx.globalAlpha = 1;
    for (let k = i; k < j; k++) {
      const p = placed[k];
      if (p.point.kind === 'contact') continue;
      ctx.beginPath();
      ctx.arc(p.x, p.y, p.rr + 1.5, 0, 2 * Math.PI);
      ctx.strokeStyle = '#ffffff';
      ctx.lineWidth = 1.6;
      ctx.stroke();
    }
    i = j;
  }
  ctx.shadowBlur = 0;
  ctx.globalAlpha = 1;
  return placed;
}
