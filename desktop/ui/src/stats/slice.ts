// The statistics' share of the store.
import type { SliceCreator } from '../store/slice';

export interface StatsSlice {
  /** Raised by "Read the ZOR log again": the statistics read the log anew. */
  statsTick: number;
}

declare module '../store/slice' {
  interface StoreState extends StatsSlice {}
}

export const createStatsSlice: SliceCreator<StatsSlice> = () => ({
  statsTick: 0,
});
