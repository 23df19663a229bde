// The certificate's background picture: a dark, rainbow-tinted landscape with
// a latitude and longitude net, a spectrum display and an audio trace, drawn
// once on a canvas and kept as JPEG data for the certificates of this run.
// It is drawn from a fixed seed, so every certificate looks the same.

const W = 1100;
const H = 777;

let cached: string | undefined;

/** A small fixed pseudo-random sequence (mulberry32). */
function seeded(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function paint(ctx: CanvasRenderingContext2D): void {
  const rnd = seeded(20260601);
  ctx.fillStyle = '#070a12';
  ctx.fillRect(0, 0, W, H);
  // Rainbow tint across the width, faint.
  const tint = ctx.createLinearGradient(0, 0, W, 0);
  ['#3b1c6e', '#1c3f8a', '#0f6a6a', '#2d7a2d', '#7a6a1c', '#7a2d2d'].forEach((c, i, all) => tint.addColorStop(i / (all.length - 1), c));
  ctx.globalAlpha = 0.35;
  ctx.fillStyle = tint;
  ctx.fillRect(0, 0, W, H);
  // The net of meridians and parallels of a world map.
  ctx.globalAlpha = 0.18;
  ctx.strokeStyle = '#9fb4ff';
  ctx.lineWidth = 1;
  for (let lon = 0; lon <= 360; lon += 20) {
    const x = (lon / 360) * W;
    ctx.beginPath();
    ctx.moveTo(x, 0);
    ctx.lineTo(x, H * 0.62);
    ctx.stroke();
  }
  for (let lat = 0; lat <= 180; lat += 20) {
    const y = (lat / 180) * H * 0.62;
    ctx.beginPath();
    ctx.moveTo(0, y);
    ctx.lineTo(W, y);
    ctx.stroke();
  }
  // A spectrum display: bars rising from the bottom with a few strong signals.
  const base = H * 0.92;
  for (let x = 0; x < W; x += 4) {
    const peak = [180, 430, 610, 880].reduce((m, c) => Math.max(m, 160 * Math.exp(-(((x - c) / 14) ** 2))), 0);
    const h = 18 + rnd() * 34 + peak;
    const g = ctx.createLinearGradient(0, base - h, 0, base);
    g.addColorStop(0, `hsl(${(x / W) * 300}, 90%, 60%)`);
    g.addColorStop(1, 'rgba(0,0,0,0)');
    ctx.globalAlpha = 0.45;
    ctx.fillStyle = g;
    ctx.fillRect(x, base - h, 3, h);
  }
  // An audio trace across the middle.
  ctx.globalAlpha = 0.55;
  ctx.strokeStyle = '#3ddc84';
  ctx.lineWidth = 2;
  ctx.beginPath();
  for (let x = 0; x <= W; x += 2) {
    const y = H * 0.68 + Math.sin(x / 9) * 22 * Math.sin(x / 170) + (rnd() - 0.5) * 6;
    if (x === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  }
  ctx.stroke();
  ctx.globalAlpha = 1;
}

/** The background as a JPEG data URL, or undefined where the page cannot draw. */
export function certificateBackground(): string | undefined {
  if (cached !== undefined) return cached;
  try {
    const canvas = document.createElement('canvas');
    canvas.width = W;
    canvas.height = H;
    const ctx = canvas.getContext('2d');
    if (!ctx) return undefined;
    paint(ctx);
    cached = canvas.toDataURL('image/jpeg', 0.85);
    return cached;
  } catch {
    return undefined;
  }
}
