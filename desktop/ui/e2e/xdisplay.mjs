// A real X display for the whole-program tests and benchmarks that need one:
// Xvfb on a display number it picks itself, the twm window manager on it, and
// what the X server shows, read with xwd.
import { execFileSync, spawn } from 'node:child_process';
import { accessSync, constants, writeFileSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { startApp } from './harness.mjs';

/** Whether `name` is a program on the PATH. */
export function onPath(name) {
  return (process.env.PATH ?? '').split(delimiter).some((dir) => {
    try {
      accessSync(join(dir, name), constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

/** Ends `child` with SIGTERM; resolves once it has exited. */
function stopper(child) {
  return () =>
    new Promise((r) => {
      if (child.exitCode !== null || child.signalCode !== null) return r();
      child.once('exit', r);
      child.kill('SIGTERM');
    });
}

/** Starts Xvfb on a display it picks itself; answers { display, stop }. */
export function startXvfb() {
  return new Promise((resolve, reject) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let out = '';
    const timer = setTimeout(() => {
      x.kill('SIGKILL');
      reject(new Error('Xvfb did not start'));
    }, 15000);
    x.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    x.stdio[3].on('data', (d) => {
      out += d;
      if (!out.includes('\n')) return;
      clearTimeout(timer);
      resolve({ display: `:${out.trim()}`, stop: stopper(x) });
    });
  });
}

/**
 * Starts twm on `display`, its settings file written into `dir`: every
 * window framed with a title bar and placed where it asks to be (or anywhere,
 * never by hand); the server's built-in font serves for the titles. Answers
 * { stop }.
 */
export function startTwm(display, dir) {
  const rc = join(dir, 'twmrc');
  const font = ['TitleFont', 'ResizeFont', 'MenuFont', 'IconFont', 'IconManagerFont'].map((k) => `${k} "fixed"\n`).join('');
  writeFileSync(rc, `RandomPlacement\nUsePPosition "on"\nNoGrabServer\n${font}`);
  const wm = spawn('twm', ['-display', display, '-f', rc], { stdio: 'ignore' });
  return { stop: stopper(wm) };
}

/**
 * What the X server shows of a window (`id`, a number) or of the whole screen
 * (no id), read with xwd: { width, height, rgb(x, y) } with rgb answering
 * [r, g, b] of a pixel.
 */
export function grabX(display, id = null) {
  const img = execFileSync('xwd', [...(id === null ? ['-root'] : ['-id', String(id)]), '-silent', '-display', display], {
    maxBuffer: 64 << 20,
  });
  const u32 = (i) => img.readUInt32BE(i * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine] = [0, 4, 5, 7, 11, 12].map(u32);
  const masks = [14, 15, 16].map(u32);
  const colourEntries = u32(19);
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`not a true-colour image: ${bitsPerPixel} bits a pixel`);
  const bytes = bitsPerPixel / 8;
  const start = headerSize + colourEntries * 12;
  const shifts = masks.map((m) => Math.log2(m & -m));
  const rgb = (x, y) => {
    const at = start + y * bytesPerLine + x * bytes;
    const v = byteOrder === 0 ? img.readUIntLE(at, bytes) : img.readUIntBE(at, bytes);
    return masks.map((m, i) => ((v & m) >>> shifts[i]) & 0xff);
  };
  return { width, height, rgb };
}

/**
 * Starts the program on `home` on the display of `xvfb` with twm beside it
 * (its settings file in `home`), both ended after the test `t`; answers the
 * app once its shell is shown.
 */
export async function startFramedApp(t, xvfb, home) {
  const wm = startTwm(xvfb.display, home);
  t.after(() => wm.stop());
  const app = await startApp({ home, env: { QT_QPA_PLATFORM: 'xcb', DISPLAY: xvfb.display } });
  t.after(() => app.close());
  await app.page.getByTestId('shell').waitFor({ timeout: 20000 });
  return app;
}
