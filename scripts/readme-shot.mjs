// Takes the README's picture of the Operate view: the real program on a fresh
// home with a station set up and a few contacts logged through the entry bar,
// dark theme, 1280 × 800. Run after a build:
//   node scripts/readme-shot.mjs [out.png]     (default docs/operate-dark.png)
import { createServer } from 'node:net';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { constants, crc32, deflateSync, inflateSync } from 'node:zlib';
import { dirname, join, resolve } from 'node:path';
import { APP_ID, repoRoot, startApp, until } from '../desktop/ui/e2e/harness.mjs';

const out = resolve(process.argv[2] ?? join(repoRoot, 'docs/operate-dark.png'));
const settings = {
  station: { call: 'ZR1TST', grid: 'JN58TD', name: 'Alex', qth: 'Munich' },
  display: { theme: 'dark' },
  advanced: { usage_stats: false },
  services: { psk_on: false },
};
// The inside of the window, CSS pixels.
const [W, H] = [1280, 800];
const calls = ['DL1ABC', 'G4XYZ', 'JA1QRZ', 'VK2DEF', 'W1AW'];

const home = mkdtempSync(join(tmpdir(), 'zr-shot-'));
const config = join(home, 'config', APP_ID);
mkdirSync(config, { recursive: true, mode: 0o700 });
writeFileSync(join(config, 'settings.json'), JSON.stringify(settings), { mode: 0o600 });

/**
 * The screenshot written again as an opaque 8-bit RGB PNG, each row with the
 * filter that leaves the smallest sum, at the strongest compression: some 15 %
 * smaller than the engine's own file, the picture unchanged.
 */
function smallPng(png) {
  const chunks = [];
  for (let at = 8; at < png.length; ) {
    const len = png.readUInt32BE(at);
    chunks.push({ type: png.toString('latin1', at + 4, at + 8), data: png.subarray(at + 8, at + 8 + len) });
    at += 12 + len;
  }
  const ihdr = chunks.find((c) => c.type === 'IHDR').data;
  const [w, h, depth, colour] = [ihdr.readUInt32BE(0), ihdr.readUInt32BE(4), ihdr[8], ihdr[9]];
  if (depth !== 8 || (colour !== 6 && colour !== 2) || ihdr[12] !== 0) return png;
  const bpp = colour === 6 ? 4 : 3;
  const raw = inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  const stride = w * bpp;
  const px = Buffer.alloc(h * stride);
  const paeth = (a, b, c) => {
    const p = a + b - c;
    const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  // Undo the engine's filters.
  for (let y = 0; y < h; y++) {
    const f = raw[y * (stride + 1)];
    const src = y * (stride + 1) + 1;
    const row = y * stride;
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? px[row + i - bpp] : 0;
      const b = y > 0 ? px[row - stride + i] : 0;
      const c = i >= bpp && y > 0 ? px[row - stride + i - bpp] : 0;
      const pred = [0, a, b, (a + b) >> 1, paeth(a, b, c)][f];
      px[row + i] = (raw[src + i] + pred) & 255;
    }
  }
  // RGB rows, each with its best filter.
  const rgbStride = w * 3;
  const rgb = Buffer.alloc(h * rgbStride);
  for (let p = 0; p < w * h; p++) px.copy(rgb, p * 3, p * bpp, p * bpp + 3);
  const outRaw = Buffer.alloc(h * (rgbStride + 1));
  const trial = Buffer.alloc(rgbStride);
  for (let y = 0; y < h; y++) {
    const row = y * rgbStride;
    let best = Infinity;
    for (let f = 0; f < 5; f++) {
      let sum = 0;
      for (let i = 0; i < rgbStride; i++) {
        const a = i >= 3 ? rgb[row + i - 3] : 0;
        const b = y > 0 ? rgb[row - rgbStride + i] : 0;
        const c = i >= 3 && y > 0 ? rgb[row - rgbStride + i - 3] : 0;
        const v = (rgb[row + i] - [0, a, b, (a + b) >> 1, paeth(a, b, c)][f]) & 255;
        trial[i] = v;
        sum += v < 128 ? v : 256 - v;
      }
      if (sum < best) {
        best = sum;
        outRaw[y * (rgbStride + 1)] = f;
        trial.copy(outRaw, y * (rgbStride + 1) + 1);
      }
    }
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.from(ihdr);
  header[9] = 2;
  return Buffer.concat([
    png.subarray(0, 8),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(outRaw, { level: 9, memLevel: 9, strategy: constants.Z_DEFAULT_STRATEGY })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The reachability check only connects: a loopback listener stands in for the
// internet, so the Services pill does not report it missing in the picture.
const probe = createServer((socket) => socket.destroy());
await new Promise((done) => probe.listen(0, '127.0.0.1', done));
const app = await startApp({ home, env: { ZR_NET_PROBE: `127.0.0.1:${probe.address().port}` } }).catch((e) => {
  probe.close();
  throw e;
});
try {
  const { page } = app;
  // The outer size holds the window's frame: grow it by what the inside lacks.
  const frame = await page.evaluate(() => [window.outerWidth - window.innerWidth, window.outerHeight - window.innerHeight]);
  await page.evaluate(([w, h]) => window.__windows.setOuter('main', { x: 0, y: 0, w, h }), [W + frame[0], H + frame[1]]);
  await until(() => page.evaluate(([w, h]) => window.innerWidth === w && window.innerHeight === h, [W, H]), { what: `a ${W} × ${H} window` });
  const call = page.locator('[data-testid=entry-bar] input[data-field=call]');
  await call.waitFor({ timeout: 20000 });
  for (const c of calls) {
    await call.fill(c);
    await call.press('Enter');
    await page.locator('[data-testid=toast]', { hasText: `Logged ${c}` }).waitFor({ timeout: 10000 });
  }
  // The flat map: with the globe's glow the file passes 400 KB.
  await page.getByRole('button', { name: 'Flat', exact: true }).click();
  // The toasts fade after five seconds; the picture is taken without them.
  await until(() => page.locator('[data-testid=toast]').count().then((n) => n === 0), { timeout: 30000, what: 'no toasts' });
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(out, smallPng(await page.screenshot()));
  console.log(`wrote ${out}`);
} finally {
  await app.close();
  probe.close();
  rmSync(home, { recursive: true, force: true });
}
