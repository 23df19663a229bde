// The contests' part of the Operate screen: the running contest's fields in
// the entry bar.
import { provideOperateSlots } from '../operate';
import { EntryContestFields } from './EntryContest';

provideOperateSlots({ ContestFields: EntryContestFields });
