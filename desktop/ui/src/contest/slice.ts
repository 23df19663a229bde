// Contest logging's share of the store: the contest sessions the core keeps
// on disk, the one running, whether the contest dialog is open, and the
// session actions (see sessions.ts); reading the stored sessions is start-up
// work.
import type { SliceCreator } from '../store/slice';
import { createContestSlice as sessionsSlice, type ContestSlice } from './sessions';

export type { ContestSlice } from './sessions';

declare module '../store/slice' {
  interface StoreState extends ContestSlice {}
}

export const createContestSlice: SliceCreator<ContestSlice> = (set, get, env) => {
  const { slice, load } = sessionsSlice(env.backend, set, get);
  env.work.loadContests = load;
  return slice;
};
