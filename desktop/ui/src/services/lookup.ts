// The callsign lookup while the operator types: 400 ms after the last change,
// once per call for the life of the page. Every user of the hook keeps its
// own state and timer; the answers are shared through one cache.
import { useEffect, useMemo, useRef, useState } from 'react';
import { errorText } from '../backend/api';
import type { QrzInfo } from '../backend/types';
import type { LookupState } from '../operate';
import type { SettingsDocument } from '../settings';

/** The wait after the last key before a call is looked up. */
export const LOOKUP_WAIT_MS = 400;
/** Shorter calls are never looked up. */
export const LOOKUP_MIN_CHARS = 3;

/** Successful lookups by the call text the hook was given; never emptied while the page lives. */
export const qrzLookupCache = new Map<string, QrzInfo>();

/**
 * Requests on their way, by login and call: the entry bar, the card and the
 * map each look the same call up at the same moment, and share one request.
 */
const inFlight = new Map<string, Promise<QrzInfo | null>>();

function shared(ask: LookupFn, user: string, pass: string, call: string): Promise<QrzInfo | null> {
  const key = `${user}\u0000${pass}\u0000${call}`;
  let p = inFlight.get(key);
  if (!p) {
    p = ask(user, pass, call).finally(() => inFlight.delete(key));
    inFlight.set(key, p);
  }
  return p;
}

export interface LookupCreds {
  user: string;
  pass: string;
  enabled: boolean;
}

export type LookupFn = (username: string, password: string, call: string) => Promise<QrzInfo | null>;

export type LookupView = Pick<LookupState, 'info' | 'err' | 'busy'>;

const IDLE: LookupView = Object.freeze({ info: null, err: null, busy: false });

export function lookupCreds(services: SettingsDocument['services']): LookupCreds {
  return { user: services.qrz_user, pass: services.qrz_pass, enabled: services.qrz_lookup === true };
}

export const lookupConfigured = (c: Pick<LookupCreds, 'user' | 'pass'>) => c.user.trim() !== '' && c.pass !== '';

/**
 * One user's lookup: `run` starts over for a call (cancelling the pending
 * timer, so a late answer only fills the cache), `stop` ends the user.
 * `show` gets each new state.
 */
export function createLookup(ask: LookupFn, show: (v: LookupView) => void) {
  let gen = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    gen += 1;
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    run(call: string | null, creds: LookupCreds): void {
      cancel();
      const mine = gen;
      if (!call || call.length < LOOKUP_MIN_CHARS || !creds.enabled || !lookupConfigured(creds)) return show(IDLE);
      const known = qrzLookupCache.get(call);
      if (known) return show({ info: known, err: null, busy: false });
      show({ info: null, err: null, busy: true });
      const user = creds.user.trim();
      const pass = creds.pass;
      timer = setTimeout(() => {
        timer = null;
        shared(ask, user, pass, call).then(
          (info) => {
            if (info) qrzLookupCache.set(call, info);
            if (mine === gen) show({ info: info ?? null, err: null, busy: false });
          },
          (e) => {
            if (mine === gen) show({ info: null, err: errorText(e), busy: false });
          },
        );
      }, LOOKUP_WAIT_MS);
    },
    stop: cancel,
  };
}

/**
 * React hook over `createLookup`: the state for `call` (null or "" for
 * none) with `configured` and `enabled` from the settings.
 */
export function useLookup(call: string | null, services: SettingsDocument['services'], ask: LookupFn): LookupState {
  const [view, setView] = useState<LookupView>(IDLE);
  const askRef = useRef(ask);
  askRef.current = ask;
  const lookup = useMemo(() => createLookup((u, p, c) => askRef.current(u, p, c), setView), []);
  const creds = lookupCreds(services);
  const configured = lookupConfigured(creds);
  const active = configured && creds.enabled;
  useEffect(() => {
    lookup.run(call, creds);
    // Runs again when the call, the active state or the login change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [lookup, call, active, creds.user, creds.pass]);
  useEffect(() => () => lookup.stop(), [lookup]);
  return useMemo(() => ({ ...view, configured, enabled: creds.enabled }), [view, configured, creds.enabled]);
}
