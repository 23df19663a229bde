// Contest logging's share of the store: the contests kept in page storage,
// the one running, and whether the contest dialog is open.
import { readStored } from '../store/storage';
import type { SliceCreator } from '../store/slice';

export interface ContestSlice {
  contests: unknown[];
  activeContestId: string | null;
  contestOpen: boolean;
}

export const createContestSlice: SliceCreator<ContestSlice> = () => ({
  contests: readStored<unknown[]>('divev.contests', []),
  activeContestId: readStored<string | null>('divev.contestActive', null),
  contestOpen: false,
});
