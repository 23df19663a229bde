// The entry bar's running clock. Its digits change every second. As text of
// the page each change is a frame through the whole engine (style, layout,
// paint, the commit, the compositor's tiles), and that frame was most of what
// the program cost at rest. On a canvas handed to the compositor
// (`transferControlToOffscreen`) a tick is a new picture of the canvas alone:
// the page itself does not change, so it makes no frame. The canvas lies over
// the hidden copy of the digits that holds their place, and draws them with
// the text's font, letter spacing, colour and baseline, so it shows what the
// text showed. Where the browser has no such canvas (the demo in another
// browser) the digits stay a text node whose text each tick replaces.

/** What the canvas needs to know to draw the digits as the text would: the
 *  text's font, letter spacing and colour, the canvas's size and where the
 *  line's baseline lies. Measured again at each drawing (cheap while the page
 *  is unchanged), so a move to a screen of another pixel density is followed
 *  too. Lengths in device pixels unless said otherwise. */
interface FaceLook {
  font: string;
  /** Room after each glyph, CSS pixels: the canvas's font leaves it out. */
  spacing: number;
  color: string;
  /** Device pixels per CSS pixel. */
  dpr: number;
  width: number;
  height: number;
  /** From the canvas's top edge. */
  baseline: number;
}

const sameLook = (a: FaceLook | null, b: FaceLook): boolean =>
  a !== null &&
  a.font === b.font &&
  a.spacing === b.spacing &&
  a.color === b.color &&
  a.dpr === b.dpr &&
  a.width === b.width &&
  a.height === b.height &&
  a.baseline === b.baseline;

function measure(host: HTMLElement, probe: HTMLElement): FaceLook {
  const cs = getComputedStyle(host);
  const box = host.getBoundingClientRect();
  const dpr = window.devicePixelRatio || 1;
  const px = (v: number) => Math.round(v * dpr);
  return {
    // The canvas's font takes the short form; `font-variant-numeric` has no
    // place in it, and the status line's font has digits of one width anyway.
    font: `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`,
    spacing: parseFloat(cs.letterSpacing) || 0,
    color: cs.color,
    dpr,
    // One pixel more than the box each way, as the box's size need not be
    // whole; the host's paint containment clips the rest.
    width: Math.ceil(box.width * dpr) + 1,
    height: Math.ceil(box.height * dpr) + 1,
    // The engine puts a canvas, like any replaced box, on the device pixel
    // nearest to its place, and the text's baseline on the pixel row nearest
    // to its own: the canvas draws on that same row.
    baseline: px(probe.getBoundingClientRect().bottom) - px(box.top),
  };
}

/** Shows `read()` in `host` now and every `everyMs`; answers the function
 *  that stops it and takes the clock out of `host`. */
export function runClock(host: HTMLElement, read: () => string, everyMs = 1000): () => void {
  const canvas = document.createElement('canvas');
  if (typeof canvas.transferControlToOffscreen !== 'function') return runTextClock(host, read, everyMs);

  // An empty box of no size on the host's first line: its bottom edge is the
  // line's baseline, where the text's digits would stand.
  const probe = document.createElement('span');
  probe.style.cssText = 'display:inline-block;width:0;height:0';
  probe.setAttribute('aria-hidden', 'true');
  canvas.style.cssText = 'position:absolute;left:0;top:0';
  // The canvas is a picture to assistive technology, named by the time it shows.
  canvas.setAttribute('role', 'img');
  host.append(probe, canvas);
  const off = canvas.transferControlToOffscreen();
  const g = off.getContext('2d');
  if (!g) {
    probe.remove();
    canvas.remove();
    return runTextClock(host, read, everyMs);
  }

  let look: FaceLook | null = null;
  const draw = () => {
    const text = read();
    const now = measure(host, probe);
    if (!sameLook(look, now)) {
      look = now;
      canvas.style.width = `${now.width / now.dpr}px`;
      canvas.style.height = `${now.height / now.dpr}px`;
      // A new size clears a canvas and resets its state.
      off.width = now.width;
      off.height = now.height;
      g.font = now.font;
      g.fillStyle = now.color;
      g.textBaseline = 'alphabetic';
      g.setTransform(now.dpr, 0, 0, now.dpr, 0, 0);
    }
    g.clearRect(0, 0, now.width / now.dpr, now.height / now.dpr);
    // Glyph by glyph, each where the page's text would put it: the canvas's
    // font has no letter spacing.
    for (let i = 0; i < text.length; i++) {
      g.fillText(text[i], g.measureText(text.slice(0, i)).width + i * now.spacing, now.baseline / now.dpr);
    }
    canvas.setAttribute('aria-label', text);
  };
  draw();
  const t = setInterval(draw, everyMs);
  // A new theme (an attribute of the document's root) or a new window size
  // or zoom is drawn at once rather than at the next tick.
  const restyled = new MutationObserver(draw);
  restyled.observe(document.documentElement, { attributes: true });
  window.addEventListener('resize', draw);
  return () => {
    clearInterval(t);
    restyled.disconnect();
    window.removeEventListener('resize', draw);
    probe.remove();
    canvas.remove();
  };
}

function runTextClock(host: HTMLElement, read: () => string, everyMs: number): () => void {
  // Changing the node's text (not replacing the node) leaves the engine's
  // layout tree as it is.
  const text = host.appendChild(document.createTextNode(read()));
  const t = setInterval(() => {
    text.data = read();
  }, everyMs);
  return () => {
    clearInterval(t);
    text.remove();
  };
}
