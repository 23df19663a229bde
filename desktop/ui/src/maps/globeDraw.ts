// Drawing the globe on a 2-D canvas: the backdrop (stars, glow), the globe
// (sea, graticule, land, night side, rim), then the paths and points of the
// scene over it. Paths and points of one look are drawn as one path each: a
// fill or stroke with a shadow costs the same for one disc as for hundreds.
import { geoCircle, geoDistance, geoGraticule10, geoInterpolate, geoOrthographic, geoPath, type GeoPermissibleObjects, type GeoProjection, type GeoStream } from 'd3-geo';
import { angularDistance, subsolarPoint, wrapLon, type LatLon } from './geo';
import { globeRadius, type GlobeView } from './globeView';
import type { HitArea } from './hit';
import type { LineString, Position } from 'geojson';
import { capOf, type OutlineSet, type Piece } from './outlines';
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
/** A line with points added along its great-circle arcs, so that no two neighbours are more than 2.5° apart. */
function densify(line: Position[]): Position[] {
  const out: Position[] = [line[0]];
  for (let i = 1; i < line.length; i++) {
    const a = line[i - 1] as [number, number];
    const b = line[i] as [number, number];
    const steps = Math.ceil(geoDistance(a, b) / ((2.5 * Math.PI) / 180));
    const at = geoInterpolate(a, b);
    for (let k = 1; k < steps; k++) out.push(at(k / steps));
    out.push(b);
  }
  return out;
}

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
  ctx.beginPath();
  path(SPHERE);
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

/** The scene over the background: paths along great circles, then the points on the front side. Answers the hit areas. */
export function drawForeground(
  ctx: CanvasRenderingContext2D,
  proj: GeoProjection,
  v: Pick<GlobeView, 'lon' | 'lat' | 'zoom'>,
  scene: MapScene,
): PlacedPoint[] {
  const path = geoPath(proj, ctx);
  const frontPath = geoPath(uncut(proj), ctx);
  const centre: [number, number] = [v.lon, v.lat];
  // A path between two points on the front side stays on it (a hemisphere
  // holds the shorter great circle between any two of its points): no cut.
  const onFront = (p: LatLon) => geoDistance([p.lon, p.lat], centre) < Math.PI / 2 - 1e-3;
  for (const group of groupLines(scene.lines)) {
    const l = group[0];
    const front: number[][][] = [];
    const rim: number[][][] = [];
    for (const g of group) (onFront(g.a) && onFront(g.b) ? front : rim).push([[g.a.lon, g.a.lat], [g.b.lon, g.b.lat]]);
    ctx.beginPath();
    if (front.length) frontPath({ type: 'MultiLineString', coordinates: front });
    if (rim.length) path({ type: 'MultiLineString', coordinates: rim });
    ctx.globalAlpha = l.op;
    ctx.strokeStyle = l.col;
    ctx.lineWidth = l.w;
    ctx.setLineDash(l.dash ? [4, 4] : []);
    ctx.shadowColor = l.col;
    ctx.shadowBlur = l.dash ? 0 : 8;
    ctx.stroke();
  }
  ctx.setLineDash([]);
  const placed = placePoints(scene.points, proj, v);
  // Runs of points of one colour, in drawing order, each one fill with its glow.
  for (let i = 0; i < placed.length; ) {
    const col = placed[i].point.col;
    let j = i;
    ctx.beginPath();
    for (; j < placed.length && placed[j].point.col === col; j++) {
      const p = placed[j];
      ctx.moveTo(p.x + p.rr, p.y);
      ctx.arc(p.x, p.y, p.rr, 0, 2 * Math.PI);
    }
    ctx.globalAlpha = 0.9;
    ctx.fillStyle = col;
    ctx.shadowColor = col;
    ctx.shadowBlur = 10;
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
