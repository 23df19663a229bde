// Maps benchmark, timed inside the program's own web engine: the Maps view
// with 400 cluster spots on the spots pane and 20,000 logged contacts on the
// contacts pane (the newest 600 drawn, all counted), paths on, the day-night
// line on. It measures
//   - the flat map dragged by the mouse: the page's frame intervals from the
//     press to the end of the coasting and the redraw that follows, for the
//     spots pane and the contacts pane;
//   - the flat map's worst case: every frame moves the view and redraws
//     everything (outlines, night side, paths, markers) at once, read back so
//     the drawing is really done, for both panes;
//   - the globe turning by itself: frames per second of the page while its
//     own frame loop redraws it every frame, with one and with two globes.
// Run after a build:  node bench/maps.mjs [frames]
import { newHome, startApp } from '../desktop/ui/e2e/harness.mjs';
import { timelineOf } from './timeline.mjs';

const frames = Number(process.argv[2] ?? 240);

// A station is set up, so the first-start settings dialog does not cover the maps.
const cleanup = [];
const { home } = newHome({ after: (f) => cleanup.push(f) }, { station: { call: 'ZR1BEN', grid: 'JN58TD' } });
const app = await startApp({ home });
try {
  const { page } = app;
  const timeline = await timelineOf(page);
  // The main thread's work in each frame while `during` runs: the frame callbacks
  // (the maps' drawing) and the painting that follows them, from the engine's timeline.
  const traced = async (during) => {
    const { result, ms } = await timeline(during);
    return { result, raf: ms('FireAnimationFrame'), paint: ms('Paint') };
  };
  await page.evaluate((frames) => {
    localStorage.setItem('vx.mapShape.live', 'flat');
    localStorage.setItem('vx.mapShape.session', 'flat');
    localStorage.setItem('vx.globeSpin', '0');
    const store = window.__store;
    store.getState().update((d) => ({ ...d, station: { ...d.station, grid: 'JN58td' }, map: { ...d.map, terminator: true, paths: true } }));
    // The same seed every run.
    let seed = 4242;
    const rnd = (n) => {
      seed = (seed + 0x6d2b79f5) | 0;
      let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) % n;
    };
    const now = Date.now();
    const prefixes = ['K', 'W', 'N', 'DL', 'G', 'F', 'I', 'EA', 'JA', 'VK', 'UA', 'UA9', 'SP', 'OK', 'PY', 'LU', 'ZL', 'VE', 'ON', 'PA', 'OH', 'SM', 'LA', 'HA', 'YO', 'UR', 'BY', 'HL', '9M', 'ZS', 'KH6', 'KL7', 'VP8', '4X', 'CT', 'TA', 'VU', '5Z', 'CX', 'XE', 'HK', 'YB', 'DU', 'A6', 'EA8', 'CE', 'OA', 'JW', 'TF', 'VK6'];
    const letters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
    const word = (n) => Array.from({ length: n }, () => letters[rnd(26)]).join('');
    const khz = [1830, 3550, 7020, 10120, 14025, 14074, 18080, 21074, 24900, 28450];
    const spots = [];
    for (let i = 0; i < 400; i++)
      spots.push({
        seq: 400 - i,
        spotter: `${prefixes[rnd(prefixes.length)]}${rnd(10)}${word(2)}`,
        freq_khz: khz[rnd(khz.length)] + rnd(20),
        dx_call: `${prefixes[rnd(prefixes.length)]}${rnd(10)}${word(1 + rnd(3))}`,
        comment: rnd(3) ? 'CQ DX' : 'FT8 -12 dB',
        time_utc: '1200Z',
        source: 'bench',
        // Newest first, spread over the last hour so every age colour and some paths appear.
        got_ms: now - i * 9000,
      });
    const log = [];
    for (let i = 0; i < 20000; i++) {
      const grid = letters[rnd(18)] + letters[rnd(18)] + rnd(10) + rnd(10) + letters[rnd(24)] + letters[rnd(24)];
      log.push({
        call: `${prefixes[rnd(prefixes.length)]}${rnd(10)}${word(2 + rnd(2))}`,
        grid,
        timeMs: now - (20000 - i) * 60000,
        mode: rnd(2) ? 'CW' : 'FT8',
        band: '20m',
        rstSent: '599',
        rstRcvd: '599',
        freqKhz: 14025,
        myCall: 'ZR1TST',
        myGrid: 'JN58TD',
      });
    }
    store.setState({ clusterSpots: spots, log, sessionStartMs: now - 30 * 86400000 });
    store.getState().setView('map');
    window.__benchFrames = frames;
  }, frames);
  await page.getByTestId('maps-view').waitFor({ timeout: 20000 });
  // Contacts pane: "All", so every contact counts.
  await page.getByTestId('map-pane-session').getByRole('button', { name: 'All', exact: true }).click();
  for (const pane of ['live', 'session']) await page.getByTestId(`map-pane-${pane}`).locator('.flat-map[data-zoom]').waitFor({ timeout: 20000 });
  // The outlines arrive, then the home fit of the contacts pane ends.
  await page.waitForFunction(() => [...document.querySelectorAll('.flat-map')].every((el) => el.dataset.outlines === '50m'), null, {
    timeout: 20000,
  });
  await page.waitForTimeout(2500);

  // A drag with the mouse across each flat map, in small steps; the page's frames meanwhile.
  const dragged = {};
  for (const pane of ['live', 'session']) {
    const box = await page.getByTestId(`map-pane-${pane}`).boundingBox();
    const start = { x: box.x + box.width * 0.75, y: box.y + box.height * 0.5 };
    await page.evaluate(() => {
      window.__stamps = [];
      window.__stop = false;
      const f = (ts) => {
        window.__stamps.push(ts);
        if (!window.__stop) requestAnimationFrame(f);
      };
      requestAnimationFrame(f);
    });
    dragged[pane] = await traced(async () => {
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      for (let i = 1; i <= 150; i++) await page.mouse.move(start.x - i * 2.5, start.y + Math.sin(i / 12) * 50);
      await page.mouse.up();
      // The coasting, then the redraw at its end.
      await page.waitForTimeout(1200);
      return page.evaluate(() => {
        window.__stop = true;
        const s = window.__stamps;
        return s.slice(1).map((t, i) => t - s[i]);
      });
    });
  }

  const flat = await page.evaluate(async () => {
    const n = window.__benchFrames;
    const out = {};
    for (const pane of ['live', 'session']) {
      const el = document.querySelector(`[data-testid=map-pane-${pane}] .flat-map`);
      const map = el.zrMap;
      map.setView([30, 10], 2.5, { animate: false });
      const canvases = [...el.querySelectorAll('canvas')];
      const times = [];
      const intervals = [];
      let last = 0;
      await new Promise((done) => {
        let i = 0;
        const frame = (ts) => {
          if (last) intervals.push(ts - last);
          last = ts;
          const t0 = performance.now();
          // Pan a little and draw everything now, as a moving map must each frame.
          map.panBy([i % 120 < 60 ? 9 : -9, i % 40 < 20 ? 3 : -3], { animate: false });
          for (const c of canvases) c.getContext('2d').getImageData(0, 0, 1, 1);
          times.push(performance.now() - t0);
          if (++i < n) requestAnimationFrame(frame);
          else done();
        };
        requestAnimationFrame(frame);
      });
      out[pane] = { times, intervals };
    }
    return out;
  });

  // The globe, turning by itself: its own frame loop draws every frame.
  await page.evaluate(() => {
    localStorage.setItem('vx.globeSpin', '1');
    for (const pane of ['live', 'session']) {
      const chip = [...document.querySelectorAll(`[data-testid=map-pane-${pane}] button.chip`)].find((b) => b.textContent.trim().toLowerCase() === 'globe');
      chip.click();
    }
  });
  for (const pane of ['live', 'session']) await page.getByTestId(`map-pane-${pane}`).locator('.globe-map[data-zoom]').waitFor({ timeout: 20000 });
  await page.waitForTimeout(1500);
  // Frame times of the page while the globes turn: every frame redraws each of them.
  const turning = () =>
    page.evaluate(async () => {
      const seconds = 4;
      const stamps = [];
      const globes = [...document.querySelectorAll('.globe-map')];
      const lons = globes.map((g) => Number(g.dataset.lon));
      await new Promise((done) => {
        const t0 = performance.now();
        const frame = (ts) => {
          stamps.push(ts);
          if (performance.now() - t0 < seconds * 1000) requestAnimationFrame(frame);
          else done();
        };
        requestAnimationFrame(frame);
      });
      const turned = globes.map((g, i) => Number(g.dataset.lon) !== lons[i]);
      const intervals = stamps.slice(1).map((t, i) => t - stamps[i]);
      return { fps: (stamps.length - 1) / ((stamps[stamps.length - 1] - stamps[0]) / 1000), intervals, turned };
    });
  const globeBoth = await traced(turning);
  // The usual view: the contacts pane a globe, the spots pane flat.
  await page.getByTestId('map-pane-live').getByRole('button', { name: 'Flat', exact: true }).click();
  await page.getByTestId('map-pane-live').locator('.flat-map[data-zoom]').waitFor({ timeout: 20000 });
  await page.waitForTimeout(1500);
  const globeOne = await traced(turning);

  const ua = await page.evaluate(() => navigator.userAgent);
  const sorted = (xs) => [...xs].sort((a, b) => a - b);
  const pct = (xs, p) => sorted(xs)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];
  const ms = (x) => `${x.toFixed(1)} ms`;
  const work = (raf, paint) =>
    `main-thread work per frame: frame callbacks median ${ms(pct(raf, 50))}, p95 ${ms(pct(raf, 95))}, max ${ms(Math.max(...raf))}; painting median ${ms(pct(paint, 50))}, p95 ${ms(pct(paint, 95))}`;
  console.log(`engine: ${ua.match(/Chrome\/[\d.]+/)?.[0] ?? ua}`);
  for (const [pane, label] of [
    ['live', 'spots pane, 400 spots'],
    ['session', 'contacts pane, 20,000 contacts'],
  ]) {
    const { result: iv, raf, paint } = dragged[pane];
    console.log(
      `flat map dragged, ${label}: frame interval median ${ms(pct(iv, 50))}, p95 ${ms(pct(iv, 95))}, max ${ms(Math.max(...iv))} over ${iv.length} frames; ${work(raf, paint)}`,
    );
    const { times } = flat[pane];
    console.log(
      `flat map, ${label}: full redraw per panned frame median ${ms(pct(times, 50))}, p95 ${ms(pct(times, 95))}, max ${ms(Math.max(...times))} over ${times.length} frames`,
    );
  }
  for (const [{ result: g, raf, paint }, label] of [
    [globeBoth, 'both panes globes'],
    [globeOne, 'contacts pane globe, spots pane flat'],
  ])
    console.log(
      `globe turning, ${label}: ${g.fps.toFixed(1)} frames per second, frame interval median ${ms(pct(g.intervals, 50))}, p95 ${ms(pct(g.intervals, 95))}; ${work(raf, paint)}`,
    );
  if (![...globeBoth.result.turned, ...globeOne.result.turned].every(Boolean)) throw new Error('a globe did not turn');
} finally {
  await app.close();
  for (const f of cleanup) f();
}
