// The page's alert dispatcher. Other areas raise one of the alert events with
// a small context; the event's settings decide whether a desktop notice is
// shown and what the core plays and speaks. Each event's label, hint and
// notice stand in one routing table, so adding an event is one entry there
// and one default in the settings.
import type { Backend } from '../backend/api';
import type { AlertReq } from '../backend/types';
import { pagePlayAlert } from '../backend/player';
import type { SettingsDocument } from '../settings';

/** The events, in the order of the settings page. `wanted` and `new_dxcc` are raised by the cluster's spot check. */
export type AlertEventId = 'new_dxcc' | 'wanted' | 'confirmed' | 'qso_logged';

/** What the raiser knows about the event; each part may be absent. */
export interface AlertContext {
  call?: string;
  country?: string;
  band?: string;
  snr?: number;
}

export interface AlertNotice {
  title: string;
  body: string;
}

interface AlertRoute {
  id: AlertEventId;
  label: string;
  hint: string;
  notice(ctx: AlertContext): AlertNotice | null;
}

const joinDot = (parts: (string | undefined)[]) => parts.filter((p) => p !== undefined && p !== '').join(' · ');

/** The call, then where it is (country and band) when known. */
const callAndWhere = (ctx: AlertContext) => joinDot([ctx.call ?? '', joinDot([ctx.country, ctx.band])]);

export const ALERT_ROUTES: readonly AlertRoute[] = [
  {
    id: 'new_dxcc',
    label: 'New DXCC spotted',
    hint: 'A DX cluster spot is for a country that is not in your log (needs logged contacts), or not yet worked on that band if you chose that.',
    notice: (ctx) => ({
      title: 'New DXCC spotted',
      body: [ctx.country ?? '', ...(ctx.call !== undefined ? [ctx.call] : []), ...(ctx.band !== undefined ? [ctx.band] : [])].join(' · '),
    }),
  },
  {
    id: 'wanted',
    label: 'Wanted station spotted',
    hint: 'A call on your Wanted list (Settings, Alerts) is spotted on a DX cluster. Exact calls, or a prefix ending in *, such as VK9*.',
    notice: (ctx) => ({ title: 'Wanted station spotted', body: callAndWhere(ctx) }),
  },
  {
    id: 'confirmed',
    label: 'New confirmation',
    hint: 'A QRZ, LoTW or eQSL check finds contacts that were not confirmed before.',
    notice: () => ({ title: 'New confirmation', body: 'QRZ, LoTW or eQSL has confirmed more of your contacts.' }),
  },
  {
    id: 'qso_logged',
    label: 'QSO logged',
    hint: 'When a contact is written to the log.',
    notice: (ctx) => ({ title: 'QSO logged', body: callAndWhere(ctx) }),
  },
];

/** The context every Test button sends. */
export const TEST_CONTEXT: Readonly<AlertContext> = { call: 'K1ABC', country: 'United States', band: '20m', snr: -12 };

/** The notice's title and body for an event, or null for an event the table does not know. */
export function alertNotice(id: string, ctx: AlertContext): AlertNotice | null {
  const route = ALERT_ROUTES.find((r) => r.id === id);
  return route ? route.notice(ctx) : null;
}

/** The call as it is spoken: "VK9/K1ABC" is "V K 9 stroke K 1 A B C". */
export function spokenCall(call: string): string {
  return call
    .replace(/[A-Z0-9]/g, '$& ')
    .replace(/\//g, ' stroke ')
    .replace(/\s+/g, ' ')
    .trim();
}

/** The event's text with {call}, {country}, {band} and {snr} filled in. */
export function fillAlertText(text: string, ctx: AlertContext): string {
  return text
    .split('{call}')
    .join(spokenCall(ctx.call ?? ''))
    .split('{country}')
    .join(ctx.country ?? '')
    .split('{band}')
    .join(ctx.band ?? '')
    .split('{snr}')
    .join(ctx.snr === undefined ? '' : String(ctx.snr))
    .replace(/\s+/g, ' ')
    .trim();
}

/** The request the core plays for an event; null when the settings hold no such event. */
export function buildAlertReq(settings: SettingsDocument, id: string, ctx: AlertContext): AlertReq | null {
  const a = settings.alerts;
  const ev = a.events?.[id];
  if (!ev) return null;
  const req: AlertReq = { sound: ev.sound, volume: a.volume, rate: a.speech_rate };
  if (ev.device) req.device = ev.device;
  else if (a.device) req.device = a.device;
  if (ev.sound === 'file' && ev.file) req.file = ev.file;
  const speak = ev.speak ? fillAlertText(ev.text, ctx) : '';
  if (speak) req.speak = speak;
  if (a.voice) req.voice = a.voice;
  return req;
}

/** The first of the calls that the wanted list matches, upper-cased, or null. */
export function matchWanted(list: readonly string[], calls: readonly string[]): string | null {
  if (list.length === 0) return null;
  for (const call of calls) {
    if (!call) continue;
    const c = call.toUpperCase();
    for (const entry of list) {
      const e = entry.trim().toUpperCase();
      if (!e) continue;
      if (e.endsWith('*') ? c.startsWith(e.slice(0, -1)) : c === e) return c;
    }
  }
  return null;
}

/** The wanted list as typed into its field: upper case, split at blanks, commas and semicolons. */
export function parseWanted(text: string): string[] {
  return text
    .toUpperCase()
    .split(/[\s,;]+/)
    .filter((p) => p !== '');
}

export interface DispatchDeps {
  backend: Pick<Backend, 'playAlert'>;
  notify(title: string, body: string): void | Promise<void>;
  /** The page's own player, for speech when the core cannot play. */
  pagePlay?: (req: AlertReq) => void;
}

/**
 * Raises event `id`. It settles once the core has answered; outside test mode
 * it never fails. In test mode the notice and sound come whatever the master
 * switches say, the core waits for the whole alert, and its error is passed on
 * after the page has spoken the text itself.
 */
export async function dispatchAlert(
  deps: DispatchDeps,
  settings: SettingsDocument,
  id: AlertEventId,
  ctx: AlertContext,
  test = false,
): Promise<void> {
  let req: AlertReq | null = null;
  try {
    const a = settings.alerts;
    const on = a.events?.[id]?.on === true;
    if ((a.desktop_notify || test) && (test || on)) {
      const n = alertNotice(id, ctx);
      if (n) void Promise.resolve().then(() => deps.notify(test ? `${n.title} (test)` : n.title, n.body)).catch(() => {});
    }
    if (!test && (!a.sound || !on)) return;
    req = buildAlertReq(settings, id, ctx);
    if (!req || (req.sound === 'none' && !req.speak)) return;
    await deps.backend.playAlert(req, test);
  } catch (e) {
    if (req?.speak) {
      try {
        (deps.pagePlay ?? pagePlayAlert)({ sound: 'none', speak: req.speak, volume: req.volume });
      } catch {
        /* the page has no speech either */
      }
    }
    if (test) throw e;
  }
}
