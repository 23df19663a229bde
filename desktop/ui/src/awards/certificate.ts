// Award certificates: an A4 landscape picture drawn as SVG, turned into a PNG
// through a canvas and written by the core into the "certificates" folder.
// The SVG is built from elements whose texts and attribute values are always
// escaped, so a call or name holding markup shows as typed and can neither
// break the picture nor run anything.
import type { Backend } from '../backend/api';

export interface CertificateRequest {
  callsign: string;
  awardName: string;
  tierName: string;
  detail: string;
}

export const CERT_W = 3508;
export const CERT_H = 2480;

const escapeXml = (s: string) =>
  s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);

type Child = SvgNode | string;
interface SvgNode {
  name: string;
  attrs: Record<string, string | number>;
  children: Child[];
}

const el = (name: string, attrs: Record<string, string | number> = {}, ...children: Child[]): SvgNode => ({ name, attrs, children });

/** The markup of a node: attribute values and texts escaped, element names our own. */
function render(n: Child): string {
  if (typeof n === 'string') return escapeXml(n);
  const attrs = Object.entries(n.attrs)
    .map(([k, v]) => ` ${k}="${escapeXml(String(v))}"`)
    .join('');
  return `<${n.name}${attrs}>${n.children.map(render).join('')}</${n.name}>`;
}

const stop = (offset: string, color: string, opacity: number) => el('stop', { offset, 'stop-color': color, 'stop-opacity': opacity });

const text = (y: number, family: string, size: number, color: string, content: string, extra: Record<string, string | number> = {}) =>
  el('text', { x: 700, y, 'text-anchor': 'middle', 'font-family': family, 'font-size': size, fill: color, ...extra }, content);

const SERIF = 'Georgia, serif';
const SANS = 'Arial, sans-serif';
const MONO = "'JetBrains Mono', Consolas, monospace";

/** Today's date as the certificate writes it: numeric day and year, the month by name. */
export function awardedDate(now: Date, locale?: string): string {
  return now.toLocaleDateString(locale || undefined, { day: 'numeric', month: 'long', year: 'numeric' });
}

/** The certificate as SVG text; `background` is the picture's data URL (none: the gradient alone). */
export function certificateSvg(req: CertificateRequest, opts: { background?: string; now?: Date; locale?: string } = {}): string {
  const texts: SvgNode[] = [
    text(150, SERIF, 26, '#c8cfe0', 'CERTIFICATE OF ACHIEVEMENT', { 'letter-spacing': 4 }),
    el('line', { x1: 480, y1: 180, x2: 920, y2: 180, stroke: 'url(#accentline)', 'stroke-width': 2 }),
    text(290, SERIF, 58, '#3ddc84', req.awardName, { 'font-weight': 'bold' }),
    ...(req.tierName ? [text(345, SERIF, 28, '#f5c542', req.tierName.toUpperCase(), { 'letter-spacing': 2 })] : []),
    text(450, SANS, 20, '#dbe0ee', 'This certifies that'),
    text(560, MONO, 90, '#ffffff', req.callsign, { 'font-weight': 'bold' }),
    text(650, SANS, 22, '#e4e8f2', 'has achieved'),
    text(695, SANS, 24, '#3ddc84', req.detail, { 'font-weight': 'bold' }),
    text(800, SANS, 16, '#c8cfe0', `Awarded ${awardedDate(opts.now ?? new Date(), opts.locale)}`),
    text(900, SERIF, 20, '#c8cfe0', 'ZOR Decoder', { 'font-style': 'italic' }),
  ];
  const frame = (x: number, w: number, h: number, stroke: string, width: number) =>
    el('rect', { x, y: x, width: w, height: h, fill: 'none', stroke, 'stroke-width': width });
  const svg = el(
    'svg',
    { xmlns: 'http://www.w3.org/2000/svg', width: CERT_W, height: CERT_H, viewBox: '0 0 1400 990' },
    el(
      'defs',
      {},
      el('linearGradient', { id: 'bg', x1: 0, y1: 0, x2: 1, y2: 1 }, stop('0', '#0f1420', 1), stop('1', '#1a2138', 1)),
      el('linearGradient', { id: 'accentline', x1: 0, y1: 0, x2: 1, y2: 0 }, stop('0', '#3ddc84', 0), stop('0.5', '#3ddc84', 1), stop('1', '#3ddc84', 0)),
      el(
        'linearGradient',
        { id: 'textscrim', x1: 0, y1: 0, x2: 0, y2: 1 },
        stop('0', '#0a0e18', 0.15),
        stop('0.12', '#0a0e18', 0.55),
        stop('0.88', '#0a0e18', 0.55),
        stop('1', '#0a0e18', 0.15),
      ),
    ),
    el('rect', { x: 0, y: 0, width: 1400, height: 990, fill: 'url(#bg)' }),
    ...(opts.background
      ? [el('image', { href: opts.background, x: 0, y: 0, width: 1400, height: 990, preserveAspectRatio: 'xMidYMid slice', opacity: 0.9 })]
      : []),
    el('rect', { x: 150, y: 60, width: 1100, height: 880, fill: 'url(#textscrim)' }),
    frame(8, 1384, 974, '#000000', 8),
    frame(30, 1340, 930, '#3ddc84', 3),
    frame(42, 1316, 906, '#4a3fb8', 1),
    ...texts,
  );
  return render(svg);
}

/** The file name: call, award and tier joined by "-", blanks as "-", then only A-Z, a-z, 0-9, "." and "-" kept. */
export function certificateFileName(req: CertificateRequest): string {
  const dashed = (s: string) => s.replace(/\s+/g, '-');
  const name = `${req.callsign}-${dashed(req.awardName)}${req.tierName ? `-${dashed(req.tierName)}` : ''}.png`;
  return name.replace(/[^A-Za-z0-9.-]/g, '');
}

export interface CertificateEnv {
  backend: Pick<Backend, 'writeBinaryFile'>;
  background?: () => string | undefined;
  locale?: string;
}

/** The base64 text of a blob. */
function blobBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result).replace(/^data:[^,]*,/, ''));
    r.onerror = () => reject(new Error('Could not read the certificate picture'));
    r.readAsDataURL(blob);
  });
}

/** Renders the certificate at 3508 × 2480 and has the core save it; answers the saved file's path. */
export async function drawCertificate(req: CertificateRequest, env: CertificateEnv): Promise<string> {
  const svg = certificateSvg(req, { background: env.background?.(), locale: env.locale });
  const url = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml;charset=utf-8' }));
  try {
    const img = await new Promise<HTMLImageElement>((resolve, reject) => {
      const i = new Image();
      i.onload = () => resolve(i);
      i.onerror = () => reject(new Error('Failed to render certificate template'));
      i.src = url;
    });
    const canvas = document.createElement('canvas');
    canvas.width = CERT_W;
    canvas.height = CERT_H;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('Canvas not supported');
    ctx.drawImage(img, 0, 0, CERT_W, CERT_H);
    // toBlob encodes away from the page's thread; the picture is large.
    const png = await new Promise<Blob>((resolve, reject) =>
      canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('Could not encode the certificate as PNG'))), 'image/png'),
    );
    return await env.backend.writeBinaryFile(certificateFileName(req), await blobBase64(png));
  } finally {
    URL.revokeObjectURL(url);
  }
}
