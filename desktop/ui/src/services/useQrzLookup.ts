// The lookup hook bound to the page's settings and back end.
import { backend } from '../backend';
import type { LookupState } from '../operate';
import { useStore } from '../store';
import { useLookup } from './lookup';

const ask = (u: string, p: string, c: string) => backend.svcQrzLookup(u, p, c);

/** The lookup state for `call` (null or "" for none). */
export function useQrzLookup(call: string | null): LookupState {
  const services = useStore((s) => s.settings.services);
  return useLookup(call, services, ask);
}
