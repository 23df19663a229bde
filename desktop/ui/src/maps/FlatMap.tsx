// The flat map: the world in spherical Mercator on the map widget, without
// any tile server. Country outlines, graticule, night side, paths and
// markers are vectors on canvases; the world is drawn three times side by
// side so that panning across the date line finds it whole, stations and
// paths included. Tooltips come from our own hit test and are set as text.
import L from 'leaflet';
import 'leaflet/dist/leaflet.css';
import { useEffect, useRef } from 'react';
import { useStore } from '../store';
import { greatCirclePath, terminatorLine } from './geo';
import { COPIES, fitLatLngs, flatHitAreas } from './flatPlace';
import { hitTest, type HitArea } from './hit';
import { linesInView, pixelOutlines, tracePath, type PixelOutlines } from './flatOutlines';
import { loadOutlines, type OutlineSet } from './outlines';
import type { MapProps } from './GlobeMap';
import { CPU_CANVAS } from './globeDraw';
import type { FitRequest, MapScene } from './scene';
import { cssVar, useRootAttr } from './useRootAttr';

const NIGHT_REFRESH_MS = 60_000;
const THEME_DELAY_MS = 30;

/** The widget's canvas renderer, its canvas drawn by the processor like the globe's. */
const CpuCanvas = L.Canvas.extend({
  _initContainer(this: { _container: HTMLCanvasElement; _ctx: CanvasRenderingContext2D; _onMouseMove: L.DomEvent.EventHandlerFn; _onClick: L.DomEvent.EventHandlerFn; _handleMouseOut: L.DomEvent.EventHandlerFn }) {
    const container = (this._container = document.createElement('canvas'));
    L.DomEvent.on(container, 'mousemove', this._onMouseMove, this);
    L.DomEvent.on(container, 'click dblclick mousedown mouseup contextmenu', this._onClick, this);
    L.DomEvent.on(container, 'mouseout', this._handleMouseOut, this);
    (container as HTMLCanvasElement & { _leaflet_disable_events?: boolean })._leaflet_disable_events = true;
    this._ctx = container.getContext('2d', CPU_CANVAS)!;
  },
}) as unknown as new (options?: L.RendererOptions) => L.Canvas;

export interface OutlineStyle {
  fill: string;
  stroke: string;
  width: number;
  opacity: number;
}

function outlineStyle(theme: string): OutlineStyle {
  if (theme === 'dark') return { fill: '#0a1c2c', stroke: '#2dd4bf', width: 0.8, opacity: 0.5 };
  return { fill: cssVar('--bg-3'), stroke: cssVar('--border'), width: 0.7, opacity: 0.9 };
}

interface WorldCanvasState {
  _map: L.Map | undefined;
  _ctx: CanvasRenderingContext2D;
  _bounds: L.Bounds | undefined;
  _redrawBounds: L.Bounds | null;
  _redraw(): void;
  _set: OutlineSet | null;
  _style: OutlineStyle;
  _px: PixelOutlines | null;
  _pxZoom: number;
}

/** The canvas of the world pane: the outlines (three copies of the world) under the graticule and the night side. */
export interface WorldCanvas extends L.Canvas {
  setOutlines(set: OutlineSet, style: OutlineStyle): void;
  setOutlineStyle(style: OutlineStyle): void;
}

const WorldCanvasClass = (CpuCanvas as unknown as typeof L.Canvas).extend({
  setOutlines(this: WorldCanvasState, set: OutlineSet, style: OutlineStyle) {
    this._set = set;
    this._style = style;
    this._px = null;
    redrawAll(this);
  },
  setOutlineStyle(this: WorldCanvasState, style: OutlineStyle) {
    this._style = style;
    redrawAll(this);
  },
  _draw(this: WorldCanvasState) {
    const map = this._map;
    const bounds = this._redrawBounds ?? this._bounds;
    if (this._set && map && bounds) {
      const zoom = map.getZoom();
      if (!this._px || this._pxZoom !== zoom) {
        this._px = pixelOutlines(this._set, (lat, lon) => map.project([lat, lon], zoom));
        this._pxZoom = zoom;
      }
      const o = map.getPixelOrigin();
      const view = { minX: bounds.min!.x + o.x, minY: bounds.min!.y + o.y, maxX: bounds.max!.x + o.x, maxY: bounds.max!.y + o.y };
      const worldPx = map.options.crs!.scale(zoom);
      const ctx = this._ctx;
      const st = this._style;
      ctx.save();
      if (this._redrawBounds) {
        ctx.beginPath();
        ctx.rect(view.minX - o.x, view.minY - o.y, view.maxX - view.minX, view.maxY - view.minY);
        ctx.clip();
      }
      ctx.beginPath();
      tracePath(ctx, linesInView(this._px.land, view, worldPx), o.x, o.y, true);
      ctx.fillStyle = st.fill;
      ctx.fill();
      ctx.globalAlpha = st.opacity;
      ctx.strokeStyle = st.stroke;
      ctx.lineWidth = st.width;
      ctx.lineJoin = 'round';
      ctx.stroke();
      ctx.beginPath();
      tracePath(ctx, linesInView(this._px.borders, view, worldPx), o.x, o.y, false);
      ctx.stroke();
      ctx.restore();
    }
    (L.Canvas.prototype as unknown as { _draw(this: unknown): void })._draw.call(this);
  },
}) as unknown as new (options?: L.RendererOptions) => WorldCanvas;

function redrawAll(r: WorldCanvasState) {
  if (!r._map) return;
  r._redrawBounds = null;
  r._redraw();
}

function graticule(renderer: L.Renderer): L.Polyline {
  const lines: [number, number][][] = [];
  for (let lon = -540; lon <= 540; lon += 30) lines.push([[-85, lon], [85, lon]]);
  for (let lat = -60; lat <= 60; lat += 30) lines.push([[lat, -540], [lat, 540]]);
  return L.polyline(lines, { renderer, color: cssVar('--accent') || '#2dd4bf', weight: 0.5, opacity: 0.13, interactive: false });
}

/** The night side and its edge, three times over. */
function nightLatLngs(t: number): { area: [number, number][][]; edge: [number, number][][] } {
  const line = terminatorLine(t);
  const area = COPIES.map((s) => line.map(([lat, lon]) => [lat, lon + s] as [number, number]));
  const edge = area.map((a) => a.slice(0, a.length - 2));
  return { area, edge };
}

function drawScene(scene: MapScene, paths: L.LayerGroup, stations: L.LayerGroup, pathsR: L.Renderer, stationsR: L.Renderer) {
  paths.clearLayers();
  stations.clearLayers();
  // Paths of one look are one layer each per copy of the world: few layers, however many paths.
  const looks = new Map<string, { style: L.PolylineOptions; parts: [number, number][][] }>();
  for (const l of scene.lines) {
    const key = `${l.col}|${l.w}|${l.op}|${l.dash}`;
    let look = looks.get(key);
    if (!look) {
      look = {
        style: { renderer: pathsR, color: l.col, weight: l.w, opacity: l.op, dashArray: l.dash ? '4 4' : undefined, interactive: false },
        parts: [],
      };
      looks.set(key, look);
    }
    for (const seg of greatCirclePath(l.a, l.b)) look.parts.push(seg);
  }
  for (const { style, parts } of looks.values())
    for (const s of COPIES) paths.addLayer(L.polyline(parts.map((seg) => seg.map(([lat, lon]) => [lat, lon + s] as [number, number])), style));
  for (const s of COPIES)
    for (const p of scene.points) {
      const ring = p.kind === 'me' ? 2 : p.kind === 'cur' ? 2.5 : 1.2;
      stations.addLayer(
        L.circleMarker([p.lat, p.lon + s], {
          renderer: stationsR,
          radius: p.r,
          fillColor: p.col,
          fillOpacity: p.kind === 'me' ? 1 : 0.85,
          color: p.kind === 'contact' ? p.col : '#ffffff',
          weight: ring,
          opacity: 1,
          interactive: false,
        }),
      );
    }
}

function applyFit(map: L.Map, fit: FitRequest) {
  if (fit.home) {
    map.flyToBounds(L.latLngBounds([-90, -180], [90, 180]), { duration: 0.9 });
  } else if (fit.points.length === 1) {
    map.flyTo([fit.points[0].lat, fit.points[0].lon], 4, { duration: 0.8 });
  } else if (fit.points.length > 1) {
    map.flyToBounds(L.latLngBounds(fitLatLngs(fit.points)), { padding: [70, 70], maxZoom: 6, duration: 0.9 });
  }
}

interface Flat {
  map: L.Map;
  scene: MapScene;
  paths: L.LayerGroup;
  stations: L.LayerGroup;
  pathsR: L.Renderer;
  stationsR: L.Renderer;
  worldR: WorldCanvas;
  grid: L.Polyline;
  night: { area: L.Polygon; edge: L.Polyline } | null;
  hits: HitArea[];
  tip: L.Tooltip;
  tipText: HTMLDivElement;
  /** Places the hit areas again after the scene or the zoom changed. */
  rehit: () => void;
}

export function FlatMap({ scene, fit }: MapProps) {
  const el = useRef<HTMLDivElement>(null);
  const f = useRef<Flat | null>(null);
  const sceneRef = useRef(scene);
  sceneRef.current = scene;
  const terminator = useStore((s) => s.settings.map.terminator !== false);
  const theme = useRootAttr('data-theme');
  const themeRef = useRef(theme);
  themeRef.current = theme;

  useEffect(() => {
    const me = sceneRef.current.me;
    const map = L.map(el.current!, {
      worldCopyJump: true,
      zoomControl: false,
      attributionControl: false,
      minZoom: 1,
      maxZoom: 9,
      zoomSnap: 0.5,
      zoomDelta: 0.5,
      maxBounds: L.latLngBounds([-88, -720], [88, 720]),
      maxBoundsViscosity: 0.6,
      center: me ? [me.lat, me.lon] : [30, 10],
      zoom: me ? 3 : 2,
    });
    map.createPane('world').style.zIndex = '300';
    map.createPane('stations').style.zIndex = '450';
    const worldR = new WorldCanvasClass({ pane: 'world' });
    const pathsR = new CpuCanvas({ pane: 'overlayPane' });
    const stationsR = new CpuCanvas({ pane: 'stations' });
    L.control.zoom({ position: 'bottomright' }).addTo(map);
    L.control.attribution({ position: 'bottomleft', prefix: false }).addAttribution('Map data: Natural Earth').addTo(map);

    const grid = graticule(worldR).addTo(map);
    const paths = L.layerGroup().addTo(map);
    const stations = L.layerGroup().addTo(map);
    const tipText = document.createElement('div');
    const tip = L.tooltip({ direction: 'top', opacity: 1, className: 'map-tip-flat' });
    const s: Flat = {
      map,
      scene: sceneRef.current,
      paths,
      stations,
      pathsR,
      stationsR,
      worldR,
      grid,
      night: null,
      hits: [],
      tip,
      tipText,
      rehit: () => {
        const worldPx = 256 * 2 ** map.getZoom();
        s.hits = flatHitAreas(s.scene.points, (lat, lon) => map.latLngToLayerPoint([lat, lon]), worldPx);
      },
    };
    f.current = s;

    let alive = true;
    loadOutlines('50m').then(
      (set) => {
        if (!alive) return;
        worldR.setOutlines(set, outlineStyle(themeRef.current));
        map.getContainer().dataset.outlines = '50m';
      },
      () => {},
    );

    // Hover: the nearest marker under the pointer, tooltip above it.
    const hover = (e: L.LeafletMouseEvent) => {
      const hit = hitTest(s.hits, e.layerPoint.x, e.layerPoint.y);
      if (!hit) {
        if (map.hasLayer(tip)) map.closeTooltip(tip);
        map.getContainer().style.cursor = '';
        return;
      }
      tipText.textContent = hit.tip;
      tip.options.offset = L.point(0, -(hit.r - 3));
      tip.setContent(tipText);
      tip.setLatLng(map.layerPointToLatLng([hit.x, hit.y]));
      if (!map.hasLayer(tip)) map.openTooltip(tip);
      map.getContainer().style.cursor = 'pointer';
    };
    const leave = () => {
      if (map.hasLayer(tip)) map.closeTooltip(tip);
    };
    map.on('zoomend viewreset', s.rehit);
    map.on('mousemove', hover);
    map.on('mouseout movestart', leave);

    // Where the view stands, and the map itself, for the browser tests and the benchmark.
    (map.getContainer() as HTMLElement & { zrMap?: L.Map }).zrMap = map;
    const report = () => {
      const c = map.getCenter();
      const b = map.getBounds();
      const d = map.getContainer().dataset;
      d.zoom = String(map.getZoom());
      d.lat = c.lat.toFixed(5);
      d.lon = c.lng.toFixed(5);
      d.north = b.getNorth().toFixed(5);
      d.south = b.getSouth().toFixed(5);
    };
    map.on('moveend zoomend', report);
    report();

    const sized = setTimeout(() => map.invalidateSize(), 50);
    const ro = new ResizeObserver(() => map.invalidateSize());
    ro.observe(el.current!);
    return () => {
      alive = false;
      clearTimeout(sized);
      ro.disconnect();
      map.remove();
      f.current = null;
    };
  }, []);

  // The scene: every change removes all paths and markers and draws them again.
  useEffect(() => {
    const s = f.current!;
    s.scene = scene;
    drawScene(scene, s.paths, s.stations, s.pathsR, s.stationsR);
    s.rehit();
  }, [scene]);

  // The night side, refreshed every minute while the setting is on.
  useEffect(() => {
    const s = f.current!;
    if (!terminator) return;
    const { area, edge } = nightLatLngs(Date.now());
    const night = {
      area: L.polygon(area, { renderer: s.worldR, stroke: false, fillColor: '#000000', fillOpacity: 0.38, interactive: false }).addTo(s.map),
      edge: L.polyline(edge, { renderer: s.worldR, color: '#8b5cf6', weight: 1, opacity: 0.6, interactive: false }).addTo(s.map),
    };
    s.night = night;
    const every = setInterval(() => {
      const next = nightLatLngs(Date.now());
      night.area.setLatLngs(next.area);
      night.edge.setLatLngs(next.edge);
    }, NIGHT_REFRESH_MS);
    return () => {
      clearInterval(every);
      night.area.remove();
      night.edge.remove();
      s.night = null;
    };
  }, [terminator]);

  // A new theme restyles the outlines and graticule once its colours apply.
  useEffect(() => {
    const t = setTimeout(() => {
      const s = f.current;
      if (!s) return;
      s.worldR.setOutlineStyle(outlineStyle(theme));
      s.grid.setStyle({ color: cssVar('--accent') || '#2dd4bf' });
    }, THEME_DELAY_MS);
    return () => clearTimeout(t);
  }, [theme]);

  useEffect(() => {
    if (fit && f.current) applyFit(f.current.map, fit);
    // Only a new key moves the map.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fit?.key]);

  return <div ref={el} className="map-surface flat-map" data-testid="flat-map" />;
}
