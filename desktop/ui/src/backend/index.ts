// The page's only way to the core. Chosen once when the page loads: the
// desktop back end inside the program, the demo back end in a plain browser.
// The program's own build (mode "production") leaves the demo out entirely;
// the browser demo build (mode "demo"), the dev server and the page tests
// keep it.
import { desktopBackend, type Backend } from './api';
import { coreTestHooks, hasCore, invoke, listen, pickFile, pickFolder, read, windowOp } from './bridge';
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
  WITH_DEMO && !hasCore() ? demoBackend({ storage: browserStorage() }) : desktopBackend({ invoke, read, listen, pickFolder, pickFile, windowOp });

/** The program's windows; in a plain browser every operation fails with a sentence. */
export const windows = backend.windows;

/**
 * Whether the page hands its back end, windows and store to the tests as
 * globals: in the program only when it was started with ZR_TEST_HOOKS=1, and
 * always on the demo back end (the browser tests).
 */
export function testHooksWanted(): Promise<boolean> {
  return hasCore() ? coreTestHooks().catch(() => false) : Promise.resolve(WITH_DEMO);
}
