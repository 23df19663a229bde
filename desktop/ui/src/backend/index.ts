// The page's only way to the core.
import { hasCore, invoke, listen } from './bridge';

export interface AppInfo {
  core: string;
  name: string;
  threads: number;
  version: string;
}

export interface SystemStats {
  cpu: number;
  mem_used: number;
  mem_total: number;
  app_cpu: number;
  app_mem: number;
}

export const backend = {
  /** True in a plain browser, where no core answers. */
  demo: !hasCore(),
  invoke,
  listen,
  appInfo: () => invoke<AppInfo>('app_info'),
  sysStats: () => invoke<SystemStats>('sys_stats'),
  loadSettings: () => invoke<string | null>('load_settings'),
  saveSettings: (json: string) => invoke<null>('save_settings', { json }),
};

// For the whole-program tests, which call commands the way the page does.
(window as unknown as { __backend?: typeof backend }).__backend = backend;
