// The online services' parts of the Operate screen and the maps: the lookup
// for the entry bar and the callsign card.
import { provideOperateSlots } from '../operate';
import { LOOKUP_SERVICE, QrzCard } from './QrzCard';
import { useQrzLookup } from './useQrzLookup';

provideOperateSlots({ useCallLookup: (call) => useQrzLookup(call || null), lookupTitle: LOOKUP_SERVICE, CallsignCard: QrzCard });
