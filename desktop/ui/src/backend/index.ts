// The page's only way to the core. Chosen once when the page loads: the
// desktop back end inside the program, the demo back end in a plain browser.
import { desktopBackend, type Backend } from './api';
import { hasCore, invoke, listen, pickFile, pickFolder } from './bridge';
import { demoBackend } from './demo';

export type { Backend, Subscription, EventHooks, QsoListArgs, FileFilter } from './api';
export { errorText } from './api';
export * from './types';

function browserStorage() {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export const backend: Backend = hasCore()
  ? desktopBackend({ invoke, listen, pickFolder, pickFile })
  : demoBackend({ storage: browserStorage() });

// For the whole-program tests, which call commands the way the page does.
if (typeof window !== 'undefined') (window as unknown as { __backend?: Backend }).__backend = backend;
