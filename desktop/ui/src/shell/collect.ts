// A full collection of the script heap, asked for once the page has been
// quiet for a while after work that leaves much behind: the first load of the
// worked-before maps, and the other views when the page comes back to Operate
// (the Statistics view reads the whole log, the maps their outlines). The
// engine collects in full only when its heap runs short, so that garbage would
// otherwise stay while the page idles in Operate. A collection holds the page
// for tens of milliseconds, so it waits until neither a view has changed nor
// the operator has typed, clicked or scrolled for QUIET_MS, and then for an
// idle moment. While long work runs (an import fills the heap with records
// still in use, and a full collection then holds the page for hundreds of
// milliseconds) the collection waits; the work's end counts as work. The
// program starts its engine with the collector exposed as `gc`; without it
// (another browser, the tests) nothing is asked.

/** How long the page must have been quiet before a collection. */
export const QUIET_MS = 2000;

export interface CollectDeps {
  gc: (() => void) | undefined;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
  /** Runs `run` when the page is idle (a frame is not due). */
  whenIdle: (run: () => void) => void;
  /** Whether long work runs now; a collection due then waits QUIET_MS more. */
  busy: () => boolean;
}

export interface Collector {
  /** After work that leaves garbage: one collection once the page has been quiet for QUIET_MS. */
  soon(): void;
  /** The operator's input: a collection asked for waits QUIET_MS from now. */
  postpone(): void;
}

export function collectorOf(d: CollectDeps): Collector {
  let timer: unknown;
  const start = (gc: () => void) => {
    if (timer !== undefined) d.clearTimer(timer);
    timer = d.setTimer(() => {
      timer = undefined;
      if (d.busy()) start(gc);
      else
        d.whenIdle(() => {
          if (d.busy()) start(gc);
          else gc();
        });
    }, QUIET_MS);
  };
  return {
    soon() {
      if (typeof d.gc === 'function') start(d.gc);
    },
    postpone() {
      if (timer !== undefined && typeof d.gc === 'function') start(d.gc);
    },
  };
}

/** Whether long work runs; set by the page's shell (`holdCollectionWhile`). */
let hold: () => boolean = () => false;

const collector = collectorOf({
  gc: (globalThis as { gc?: () => void }).gc,
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
  whenIdle: (run) => (typeof requestIdleCallback === 'function' ? requestIdleCallback(run, { timeout: 2000 }) : run()),
  busy: () => hold(),
});

if (typeof window !== 'undefined')
  for (const type of ['keydown', 'pointerdown', 'wheel'])
    window.addEventListener(type, () => collector.postpone(), { capture: true, passive: true });

/** Asks for a collection once the page has been quiet for QUIET_MS. */
export const collectGarbageSoon = (): void => collector.soon();
/** Work begins or ends (another view, an import): a collection asked for waits QUIET_MS from now. */
export const postponeCollection = (): void => collector.postpone();
/** While `busy` answers true, no collection is made. */
export function holdCollectionWhile(busy: () => boolean): void {
  hold = busy;
}
