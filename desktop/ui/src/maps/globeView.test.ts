import { describe, expect, it } from 'vitest';
import { advance, createGlobeView, dragPointer, fitGlobe, pressPointer, releasePointer, shouldDraw, turnHome, wantsFrame, wheelZoom, zoomBy, type GlobeView } from './globeView';

describe('globe view', () => {
  it('starts at the operator, or at 30 N 10 E', () => {
    expect(createGlobeView({ lat: 48.8, lon: 11.2 }, false)).toMatchObject({ lat: 48.8, lon: 11.2, zoom: 1 });
    expect(createGlobeView(null, true)).toMatchObject({ lat: 30, lon: 10, zoom: 1, spin: true });
  });

  it('turns with a drag and coasts on after it, losing 7 % a frame', () => {
    const v = createGlobeView({ lat: 0, lon: 0 }, false);
    const R = 200;
    const k = 180 / Math.PI / R;
    pressPointer(v, 100, 100, 0);
    dragPointer(v, 90, 100, R);
    dragPointer(v, 80, 105, R);
    expect(v.lon).toBeCloseTo(20 * k, 9);
    expect(v.lat).toBeCloseTo(5 * k, 9);
    // The speed is 0.6 of the last move's change.
    expect(v.vLon).toBeCloseTo(0.6 * 10 * k, 9);
    expect(v.vLat).toBeCloseTo(0.6 * 5 * k, 9);
    expect(advance(v, 16)).toBe(true);
    expect(releasePointer(v, 1000)).toBe(false);
    const lon0 = v.lon;
    const vLon0 = v.vLon;
    expect(advance(v, 1016)).toBe(true);
    expect(v.lon).toBeCloseTo(lon0 + vLon0, 9);
    expect(v.vLon).toBeCloseTo(vLon0 * 0.93, 9);
    // It comes to rest once both speeds are below 0.01° a frame.
    let frames = 0;
    while (advance(v, 2000 + frames)) frames++;
    expect(Math.abs(v.vLon)).toBeLessThanOrEqual(0.01);
    expect(Math.abs(v.vLat)).toBeLessThanOrEqual(0.01);
    expect(v.still).toBe(1);
  });

  it('wraps the longitude across the date line and never lets the latitude past 85°', () => {
    const v = createGlobeView({ lat: 80, lon: 179 }, false);
    const R = 100;
    pressPointer(v, 0, 0, 0);
    dragPointer(v, -10, 400, R);
    expect(v.lat).toBe(85);
    expect(v.lon).toBeLessThan(-170);
    // The speed is the wrapped change, not a whole turn.
    expect(Math.abs(v.vLon)).toBeLessThan(10);
    releasePointer(v, 5000);
    for (let i = 0; i < 50; i++) advance(v, 6000 + i);
    expect(v.lat).toBeLessThanOrEqual(85);
  });

  it('counts a short, nearly still press as a click, which stops the coasting', () => {
    const v = createGlobeView(null, false);
    v.vLon = 3;
    pressPointer(v, 10, 10, 0);
    expect(v.vLon).toBe(0);
    v.vLon = 3; // the coasting of an earlier fling
    dragPointer(v, 12, 11, 200);
    expect(releasePointer(v, 300)).toBe(true);
    expect(v.vLon).toBe(0);
    pressPointer(v, 10, 10, 0);
    expect(releasePointer(v, 450)).toBe(false);
    pressPointer(v, 10, 10, 0);
    dragPointer(v, 13, 11, 200);
    expect(releasePointer(v, 100)).toBe(false);
  });

  it('zooms by the wheel and the buttons within 0.8 to 8', () => {
    const v = createGlobeView(null, false);
    wheelZoom(v, 100);
    expect(v.zoom).toBeCloseTo(Math.exp(-0.15), 12);
    expect(v.zoom).toBeCloseTo(0.861, 3);
    wheelZoom(v, 1000);
    expect(v.zoom).toBe(0.8);
    for (let i = 0; i < 20; i++) zoomBy(v, 1.4);
    expect(v.zoom).toBe(8);
    zoomBy(v, 1 / 1.4);
    expect(v.zoom).toBeCloseTo(8 / 1.4, 12);
  });

  it('spins slowly while the spin is on and no drag holds it', () => {
    const v = createGlobeView({ lat: 0, lon: 179.95 }, true);
    expect(advance(v, 0)).toBe(true);
    expect(v.lon).toBeCloseTo(-179.93, 9);
    pressPointer(v, 0, 0, 0);
    const lon = v.lon;
    advance(v, 16);
    expect(v.lon).toBe(lon);
  });

  it('eases a fit to one point at zoom 3 over 900 ms, the short way round', () => {
    const v = createGlobeView({ lat: 10, lon: 170 }, false);
    v.vLon = 2;
    fitGlobe(v, { key: 'cur:X', points: [{ lat: 20, lon: -170 }] }, 1000);
    expect(v.vLon).toBe(0);
    advance(v, 1450);
    // Half way in time is half way in the eased move: over the date line, not back across the world.
    expect(v.lon).toBeCloseTo(180, 6);
    expect(v.lat).toBeCloseTo(15, 9);
    expect(v.zoom).toBeCloseTo(2, 9);
    advance(v, 1000 + 225);
    expect(Math.abs(v.lon)).toBeGreaterThan(170);
    advance(v, 1900);
    expect(v).toMatchObject({ lat: 20, zoom: 3, tween: null });
    expect(v.lon).toBeCloseTo(-170, 9);
  });

  it('goes home at zoom 1 for a home fit, and the location button zooms to 1 at once', () => {
    const v = createGlobeView(null, false);
    v.zoom = 4;
    fitGlobe(v, { key: 'home', points: [], home: { lat: 50, lon: 8 } }, 0);
    advance(v, 900);
    expect(v).toMatchObject({ lat: 50, lon: 8, zoom: 1 });
    v.zoom = 3;
    turnHome(v, null, 1000);
    expect(v.zoom).toBe(1);
    advance(v, 1900);
    expect(v).toMatchObject({ lat: 30, lon: 10, zoom: 1 });
  });

  it('a fit with two antipodal points uses zoom 1; a fit with nothing does nothing', () => {
    const v = createGlobeView(null, false);
    fitGlobe(v, { key: 'x', points: [{ lat: 0, lon: 0 }, { lat: 0, lon: 180 }] }, 0);
    advance(v, 900);
    expect(v.zoom).toBe(1);
    fitGlobe(v, { key: 'y', points: [] }, 1000);
    expect(v.tween).toBeNull();
  });

  it('draws while moving, on a change, and twice after coming to rest', () => {
    expect(shouldDraw(true, 0, 'a', 'a')).toBe(true);
    expect(shouldDraw(false, 1, 'b', 'a')).toBe(true);
    const still = Array.from({ length: 12 }, (_, i) => shouldDraw(false, i + 1, 'a', 'a'));
    expect(still.map((d, i) => (d ? i + 1 : 0)).filter(Boolean)).toEqual([8, 9]);
  });

  it('asks for frames while it moves and until its resting drawings are done, then for none', () => {
    // The frame loop: frames one after the other from `t0` until it asks for no more (at most 1000).
    const loop = (v: GlobeView, t0: number) => {
      const drawn: number[] = [];
      for (let n = 1; n <= 1000; n++) {
        const moving = advance(v, t0 + n * 16);
        if (shouldDraw(moving, v.still, 'k', 'k')) drawn.push(n);
        if (!wantsFrame(moving, v.still)) return { frames: n, drawn };
      }
      return { frames: Infinity, drawn };
    };
    const v = createGlobeView(null, false);
    expect(loop(v, 0)).toEqual({ frames: 9, drawn: [8, 9] });
    // A turn home: every frame of its 900 ms, then the two resting drawings.
    turnHome(v, { lat: 50, lon: 8 }, 1000);
    const turn = loop(v, 1000);
    expect(v).toMatchObject({ lat: 50, lon: 8, tween: null });
    expect(turn.frames - turn.drawn.length).toBe(7);
    expect(turn.drawn.slice(-2)).toEqual([turn.frames - 1, turn.frames]);
    // A drag holds the loop until it ends; the spin keeps it going.
    pressPointer(v, 0, 0, 5000);
    expect(loop(v, 5000).frames).toBe(Infinity);
    releasePointer(v, 5100);
    expect(loop(v, 6000).frames).toBe(9);
    v.spin = true;
    expect(loop(v, 9000).frames).toBe(Infinity);
  });
});
