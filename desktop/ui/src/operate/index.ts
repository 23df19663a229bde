// The Operate area's public surface: what the entry bar derives from a call,
// and the slots other areas fill in the Operate view.
export { dxGridOf, dxOf, entryInfo, type LookupState } from './entryInfo';
export { operateSlots, provideOperateSlots } from './operateSlots';

