// Contest logging's share of the store: the contest sessions kept in page
// storage, the one running, whether the contest dialog is open, and the
// session actions (see sessions.ts).
import type { SliceCreator } from '../store/slice';
import { createContestSlice as sessionsSlice, type ContestSlice } from './sessions';

export type { ContestSlice } from './sessions';

export const createContestSlice: SliceCreator<ContestSlice> = (set, get, env) => sessionsSlice(env.backend, set, get);
