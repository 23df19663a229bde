// The globe: an orthographic earth on a canvas that the operator turns by
// dragging, with coasting, slow spin, zoom, and eased turns to a fit. The
// expensive background is kept as one picture while the view stands still;
// moving, it is drawn with the coarse outlines.
import { Locate, Minus, Plus, RotateCw } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useStore } from '../store';
import {
  CPU_CANVAS,
  drawBackdrop,
  denseOutlines,
  drawBackground,
  drawForeground,
  drawRim,
  globeColours,
  globeProjection,
  type GlobeColours,
  type PlacedPoint,
} from './globeDraw';
import {
  advance,
  createGlobeView,
  dragPointer,
  fitGlobe,
  globeRadius,
  pressPointer,
  releasePointer,
  shouldDraw,
  turnHome,
  wantsFrame,
  wheelZoom,
  zoomBy,
  type GlobeView,
} from './globeView';
import { hitTest } from './hit';
import { loadOutlines, type Detail, type OutlineSet } from './outlines';
import { readSpin, writeSpin } from './prefs';
import type { FitRequest, MapScene } from './scene';
import { cssVar, lowPower, useRootAttr } from './useRootAttr';

export interface MapProps {
  scene: MapScene;
  fit: FitRequest | null;
}

interface Globe {
  view: GlobeView;
  scene: MapScene;
  /** Counts new scenes, so that each one is drawn. */
  sceneVersion: number;
  terminator: boolean;
  theme: string;
  colours: GlobeColours;
  outlines: Partial<Record<Detail, OutlineSet>>;
  w: number;
  h: number;
  ratio: number;
  bg: HTMLCanvasElement | null;
  bgKey: string;
  lastKey: string | null;
  hits: PlacedPoint[];
  /** Asks the frame loop for a frame when it is not already waiting for one. */
  wake: () => void;
}

const LOW_POWER_MS = 33;

function GlobeButton({ title, on, onClick, children }: { title: string; on?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className="btn btn-icon map-btn" title={title} aria-label={title} data-on={on ? 'true' : undefined} onClick={onClick}>
      {children}
    </button>
  );
}

export function GlobeMap({ scene, fit }: MapProps) {
  const wrapRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const backdropRef = useRef<HTMLCanvasElement>(null);
  const rimRef = useRef<HTMLCanvasElement>(null);
  const tipRef = useRef<HTMLDivElement>(null);
  const terminator = useStore((s) => s.settings.map.terminator !== false);
  const theme = useRootAttr('data-theme');
  const [spin, setSpin] = useState(readSpin);
  const g = useRef<Globe | null>(null);
  if (g.current === null)
    g.current = {
      view: createGlobeView(scene.me, spin),
      scene,
      sceneVersion: 0,
      terminator,
      theme,
      colours: globeColours(theme, cssVar),
      outlines: {},
      w: 0,
      h: 0,
      ratio: 1,
      bg: null,
      bgKey: '',
      lastKey: null,
      hits: [],
      wake: () => {},
    };

  // What the frame loop reads. A new theme or setting throws the background
  // picture away; a new scene only asks for a drawing, since the picture does
  // not show the scene (remaking it for every new spot or contact would redraw
  // the detailed outlines for nothing).
  useEffect(() => {
    const s = g.current!;
    s.scene = scene;
    s.sceneVersion++;
    s.wake();
  }, [scene]);
  useEffect(() => {
    const s = g.current!;
    s.terminator = terminator;
    s.bg = null;
    s.wake();
  }, [terminator]);
  useEffect(() => {
    const s = g.current!;
    s.theme = theme;
    s.colours = globeColours(theme, cssVar);
    s.bg = null;
    s.wake();
  }, [theme]);
  useEffect(() => {
    g.current!.view.spin = spin;
    g.current!.wake();
  }, [spin]);
  useEffect(() => {
    if (fit) fitGlobe(g.current!.view, fit, performance.now());
    g.current!.wake();
    // Only a new key moves the globe.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fit?.key]);

  useEffect(() => {
    const s = g.current!;
    const wrap = wrapRef.current!;
    const canvas = canvasRef.current!;
    const tip = tipRef.current!;
    const ctx = canvas.getContext('2d', CPU_CANVAS)!;
    let alive = true;

    // Both outline sets load in parallel; one that arrives after the globe has gone is ignored.
    for (const detail of ['110m', '50m'] as const)
      loadOutlines(detail).then(
        (fc) => {
          if (!alive) return;
          s.outlines[detail] = denseOutlines(fc);
          s.bg = null;
          wrap.dataset.outlines = Object.keys(s.outlines).sort().join(' ');
          s.wake();
        },
        () => {},
      );

    const backdropEl = backdropRef.current!;
    const resize = () => {
      const r = wrap.getBoundingClientRect();
      const ratio = Math.min(2, window.devicePixelRatio || 1);
      s.w = Math.max(1, Math.floor(r.width));
      s.h = Math.max(1, Math.floor(r.height));
      s.ratio = ratio;
      canvas.width = Math.round(s.w * ratio);
      canvas.height = Math.round(s.h * ratio);
      // Whole pixels at a whole-pixel place: a canvas shown at a size other
      // than its own, or a fraction of a pixel off, is resampled every time
      // the page paints it, which costs more than drawing the globe.
      const left = `${Math.ceil(r.left) - r.left}px`;
      const top = `${Math.ceil(r.top) - r.top}px`;
      for (const c of [canvas, backdropEl, rimRef.current!]) Object.assign(c.style, { width: `${s.w}px`, height: `${s.h}px`, left, top });
      s.bg = null;
      s.wake();
    };
    resize();
    const ro = new ResizeObserver(resize);
    ro.observe(wrap);

    // The stars, the glow and the rim change only with the size, the zoom and the theme.
    const backdrop = backdropEl;
    let backdropKey = '';
    const rimEl = rimRef.current!;
    const draw = (moving: boolean) => {
      const { view, w, h, ratio } = s;
      const under = `${w}x${h}@${ratio},${view.zoom.toFixed(3)},${s.theme}`;
      if (under !== backdropKey) {
        backdrop.width = canvas.width;
        backdrop.height = canvas.height;
        const b = backdrop.getContext('2d', CPU_CANVAS)!;
        b.setTransform(ratio, 0, 0, ratio, 0, 0);
        drawBackdrop(b, w, h, globeRadius(w, h, view.zoom), s.colours);
        rimEl.width = canvas.width;
        rimEl.height = canvas.height;
        const r = rimEl.getContext('2d', CPU_CANVAS)!;
        r.setTransform(ratio, 0, 0, ratio, 0, 0);
        drawRim(r, w, h, globeRadius(w, h, view.zoom), s.colours);
        backdropKey = under;
      }
      const proj = globeProjection(view, w, h);
      // Moving, the globe is drawn point to point: its lines' points lie close
      // enough; the scene's paths, two points each, are resampled to within
      // 2 px rather than 0.7 px: no eye follows that on a turning globe, and
      // the frame costs less.
      const scenePath = moving ? globeProjection(view, w, h).precision(2) : proj;
      if (moving) proj.precision(0);
      const resting = s.outlines['50m'] ?? s.outlines['110m'] ?? null;
      const land = moving ? s.outlines['110m'] ?? s.outlines['50m'] ?? null : resting;
      const detail = land === s.outlines['50m'] ? '50m' : land ? '110m' : 'none';
      const minute = Math.floor(Date.now() / 60_000);
      const bgKey = `${view.lon.toFixed(2)},${view.lat.toFixed(2)},${view.zoom.toFixed(3)},${w}x${h}@${ratio},${detail},${minute},${s.theme},${s.terminator}`;
      const bg = { colours: s.colours, land, nightAt: s.terminator ? Date.now() : null, rim: false };
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      if (moving) {
        // A moving globe's picture would be new in every frame: draw it straight onto the canvas.
        ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
        drawBackground(ctx, proj, bg);
        s.bg = null;
      } else {
        if (!s.bg || s.bgKey !== bgKey) {
          const pic = s.bg ?? document.createElement('canvas');
          pic.width = canvas.width;
          pic.height = canvas.height;
          const b = pic.getContext('2d', CPU_CANVAS)!;
          b.setTransform(ratio, 0, 0, ratio, 0, 0);
          drawBackground(b, proj, bg);
          s.bg = pic;
          s.bgKey = bgKey;
        }
        ctx.drawImage(s.bg, 0, 0);
        ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      }
      s.hits = drawForeground(ctx, scenePath, view, s.scene, moving);
      // Where the view stands, for the browser tests.
      const d = wrap.dataset;
      d.zoom = view.zoom.toFixed(4);
      d.lat = view.lat.toFixed(4);
      d.lon = view.lon.toFixed(4);
    };

    const stateKey = () => {
      const { view } = s;
      return [
        view.lon.toFixed(3),
        view.lat.toFixed(3),
        view.zoom.toFixed(3),
        s.sceneVersion,
        s.w,
        s.h,
        s.bg ? 1 : 0,
        Object.keys(s.outlines).sort().join('+'),
        s.terminator,
      ].join(',');
    };

    // Frames are asked for only while something moves or changed: a globe
    // at rest costs nothing between the events that wake it.
    let raf = 0;
    let last = -Infinity;
    const frame = (now: number) => {
      raf = 0;
      if (lowPower() && now - last < LOW_POWER_MS) {
        s.wake();
        return;
      }
      last = now;
      const moving = advance(s.view, now);
      if (shouldDraw(moving, s.view.still, stateKey(), s.lastKey)) {
        draw(moving);
        s.lastKey = stateKey();
      }
      if (wantsFrame(moving, s.view.still)) s.wake();
    };
    s.wake = () => {
      if (alive && raf === 0) raf = requestAnimationFrame(frame);
    };
    s.wake();

    // Pointer: drag to turn; hovering a point shows its tooltip.
    const local = (e: PointerEvent | WheelEvent) => {
      const r = canvas.getBoundingClientRect();
      return { x: e.clientX - r.left, y: e.clientY - r.top };
    };
    const hideTip = () => {
      tip.hidden = true;
    };
    const down = (e: PointerEvent) => {
      if (e.button !== 0) return;
      const p = local(e);
      pressPointer(s.view, p.x, p.y, performance.now());
      s.wake();
      hideTip();
      try {
        canvas.setPointerCapture(e.pointerId);
      } catch {
        /* a pointer that is not active (a synthetic event) cannot be captured; the drag works without */
      }
      canvas.style.cursor = 'grabbing';
    };
    const move = (e: PointerEvent) => {
      const p = local(e);
      if (s.view.drag) {
        dragPointer(s.view, p.x, p.y, globeRadius(s.w, s.h, s.view.zoom));
        return;
      }
      const hit = hitTest(s.hits, p.x, p.y);
      if (hit) {
        tip.textContent = hit.tip;
        tip.style.left = `${p.x + 12}px`;
        tip.style.top = `${p.y - 28}px`;
        tip.hidden = false;
        canvas.style.cursor = 'pointer';
      } else {
        hideTip();
        canvas.style.cursor = 'grab';
      }
    };
    const up = (e: PointerEvent) => {
      if (!s.view.drag) return;
      releasePointer(s.view, performance.now());
      s.wake();
      if (canvas.hasPointerCapture(e.pointerId)) canvas.releasePointerCapture(e.pointerId);
      canvas.style.cursor = 'grab';
    };
    const wheel = (e: WheelEvent) => {
      e.preventDefault();
      wheelZoom(s.view, e.deltaY);
      s.wake();
    };
    canvas.addEventListener('pointerdown', down);
    canvas.addEventListener('pointermove', move);
    canvas.addEventListener('pointerup', up);
    canvas.addEventListener('pointercancel', up);
    canvas.addEventListener('pointerleave', hideTip);
    canvas.addEventListener('wheel', wheel, { passive: false });

    return () => {
      alive = false;
      s.wake = () => {};
      cancelAnimationFrame(raf);
      ro.disconnect();
      canvas.removeEventListener('pointerdown', down);
      canvas.removeEventListener('pointermove', move);
      canvas.removeEventListener('pointerup', up);
      canvas.removeEventListener('pointercancel', up);
      canvas.removeEventListener('pointerleave', hideTip);
      canvas.removeEventListener('wheel', wheel);
    };
  }, []);

  // A button changes the view, then wakes the frame loop to show it.
  const act = (change: (v: GlobeView) => void) => () => {
    change(g.current!.view);
    g.current!.wake();
  };
  const toggleSpin = () => {
    const on = !spin;
    writeSpin(on);
    setSpin(on);
  };

  return (
    <div ref={wrapRef} className="map-surface globe-map" data-testid="globe-map">
      <canvas ref={backdropRef} aria-hidden="true" />
      <canvas ref={canvasRef} className="globe-canvas" style={{ cursor: 'grab' }} />
      <canvas ref={rimRef} className="globe-rim" aria-hidden="true" />
      <div ref={tipRef} className="map-tip" role="tooltip" hidden />
      <div className="map-buttons">
        <GlobeButton title="Zoom in" onClick={act((v) => zoomBy(v, 1.4))}>
          <Plus size={14} />
        </GlobeButton>
        <GlobeButton title="Zoom out" onClick={act((v) => zoomBy(v, 1 / 1.4))}>
          <Minus size={14} />
        </GlobeButton>
        <GlobeButton title="Turn to your location" onClick={act((v) => turnHome(v, g.current!.scene.me, performance.now()))}>
          <Locate size={14} />
        </GlobeButton>
        <GlobeButton title={spin ? 'Stop turning' : 'Turn slowly'} on={spin} onClick={toggleSpin}>
          <RotateCw size={14} />
        </GlobeButton>
      </div>
      <div className="map-hint">Drag to turn · scroll to zoom · click a station · double-click to call</div>
    </div>
  );
}
