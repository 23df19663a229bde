// The page's only way to the core. Chosen once when the page loads: the
// desktop back end inside the program, the demo back end in a plain browser.
// The program's own build (mode "production") leaves the demo out entirely;
// the browser demo build (mode "demo"), the dev server and the page tests
// keep it.
import { desktopBackend, type Backend } from './api';
import { hasCore, invoke, listen, pickFile, pickFolder, windowOp } from './bridge';
import { demoBackend } from './demo';

export type { Backend, Subscription, EventHooks, QsoListArgs, FileFilter, WindowOps } from './api';
export { errorText } from './api';
export * from './types';

const WITH_DEMO = import.meta.env.MODE !== 'production';

function browserStorage() {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export const backend: Backend =
  WITH_DEMO && !hasCore() ? demoBackend({ storage: browserStorage() }) : desktopBackend({ invoke, listen, pickFolder, pickFile, windowOp });

/** The program's windows; in a plain browser every operation fails with a sentence. */
export const windows = backend.windows;

// For the whole-program tests, which call commands and place windows the way the page does.
if (typeof window !== 'undefined') Object.assign(window, { __backend: backend, __windows: windows });
