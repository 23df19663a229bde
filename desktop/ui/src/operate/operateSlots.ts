// The parts of the Operate view that other areas of the page provide: the
// callsign lookup and the contest fields of the entry bar, the spots panel,
// the callsign card and the session map. Each area registers its part when it loads; until then the
// Operate view shows an empty panel and the entry bar asks no lookup.
import type { ComponentType, RefObject } from 'react';
import { NO_LOOKUP, type LookupState } from './entryInfo';

export interface OperateSlots {
  /** React hook: the lookup state for a call ("" for none). */
  useCallLookup: (call: string) => LookupState;
  /** The name of the lookup service, the callsign card's panel title. */
  lookupTitle: string;
  /**
   * The running contest's fields in the entry bar; `onLogged` after a contact
   * is logged from them. `exchangeRef` is given the exchange box while they
   * are shown, and is empty otherwise.
   */
  ContestFields: ComponentType<{ onLogged: () => void; exchangeRef: RefObject<HTMLInputElement> }> | null;
  SpotsPanel: ComponentType | null;
  /** The callsign card: `bare` without its own frame, `big` in the tall layout. */
  CallsignCard: ComponentType<{ bare?: boolean; big?: boolean }> | null;
  /** The session map pane, loaded on demand. */
  loadSessionMap: (() => Promise<ComponentType>) | null;
}

export const operateSlots: OperateSlots = {
  useCallLookup: () => NO_LOOKUP,
  lookupTitle: 'QRZ',
  ContestFields: null,
  SpotsPanel: null,
  CallsignCard: null,
  loadSessionMap: null,
};

export function provideOperateSlots(parts: Partial<OperateSlots>): void {
  Object.assign(operateSlots, parts);
}
