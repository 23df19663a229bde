// The page's one store, combined from the areas' slices. An area adds its
// slice by naming its creator in SLICES and its type to StoreState (beside
// the creator); the two must agree.
import { create } from 'zustand';
import { subscribeWithSelector } from 'zustand/middleware';
import { createAlertsSlice } from '../alerts/slice';
import { createClusterSlice } from '../cluster/slice';
import { createContestSlice } from '../contest/slice';
import { createLogSlice } from '../log/slice';
import { createOperateSlice } from '../operate/slice';
import { createRigSlice, watchRigLink } from '../rig/slice';
import { createServicesSlice } from '../services/slice';
import { createSaver } from '../settings';
import { createSettingsSlice } from '../settings/slice';
import { createStatsSlice } from '../stats/slice';
import { createCoreSlice } from './core';
import { notifyDesktop as pageNotify } from '../alerts';
import type { GetStore, SetStore, SliceCreator, StoreDeps, StoreEnv, StoreState } from './slice';

const SLICES = [
  createCoreSlice,
  createLogSlice,
  createOperateSlice,
  createRigSlice,
  createClusterSlice,
  createServicesSlice,
  createContestSlice,
  createStatsSlice,
  createSettingsSlice,
  createAlertsSlice,
] as const;

type SliceOf<C> = C extends SliceCreator<infer T> ? T : never;
type Intersection<U> = (U extends unknown ? (u: U) => void : never) extends (i: infer I) => void ? I : never;

/** Compiles only when A and B are the same type. */
function sameType<A, B>(_same: [A] extends [B] ? ([B] extends [A] ? true : false) : false): void {}
// Every slice in SLICES added its type to StoreState, and no other type is there.
sameType<Intersection<SliceOf<(typeof SLICES)[number]>>, StoreState>(true);

export type { StoreDeps, StoreState } from './slice';
export { applyRootAttributes, PERIOD, TOAST_LIMIT, TOAST_MS, type NetState, type Toast, type ToastKind } from './core';
export type { Entry } from '../operate/slice';
export type { LogContact } from '../log/slice';

/** The slices' fields and actions in one object; two slices may not define the same name. */
export function combineSlices(slices: readonly SliceCreator<object>[], set: SetStore, get: GetStore, env: StoreEnv): Record<string, unknown> {
  const state: Record<string, unknown> = {};
  for (const slice of slices)
    for (const [key, value] of Object.entries(slice(set, get, env))) {
      if (key in state) throw new Error(`Two store slices both define "${key}".`);
      state[key] = value;
    }
  return state;
}

export function createAppStore(deps: StoreDeps) {
  const { backend } = deps;
  const work: StoreEnv['work'] = {};
  const env: StoreEnv = {
    backend,
    deps,
    notify: deps.notifyDesktop ?? pageNotify,
    saver: createSaver(
      () => store.getState().settings,
      (json, aside) => backend.saveSettings(json, aside),
      { kept: (path) => work.settingsKept?.(path), failed: (e) => work.settingsFailed?.(e) },
    ),
    work,
  };
  const store = create<StoreState>()(
    subscribeWithSelector((set, get) => combineSlices(SLICES, set, get, env) as unknown as StoreState),
  );

  watchRigLink(store);

  return Object.assign(store, {
    /** Saves the settings at once (the close dialog does this before quitting). */
    flushSettings: (): Promise<void> =>
      store.getState().ready ? env.saver.flush() : Promise.resolve(),
  });
}
