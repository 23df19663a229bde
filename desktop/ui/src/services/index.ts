// The online services' public surface: testing a service's credentials and
// their results, the US states, and the Online services page's slot.
export { svcSig, testService } from './check';
export { servicesPageParts } from './pageParts';
export { type ConfirmSync, type SvcResult } from './slice';
export { usStates } from './usStates';
