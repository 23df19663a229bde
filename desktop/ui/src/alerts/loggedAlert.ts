// The contact-logged alert: a silent desktop notice and the event's sound
// (and spoken text) through play_alert, with the page's own speech when the
// core cannot play. It never fails toward the logging flow.
import type { Backend } from '../backend/api';
import type { AlertReq } from '../backend/types';
import { pagePlayAlert } from '../backend/player';
import type { SettingsDocument } from '../settings/defaults';

export interface LoggedValues {
  call: string;
  country?: string;
  band: string;
}

/** The call as it is spoken: "VK9/K1ABC" is "V K 9 stroke K 1 A B C". */
export function spokenCall(call: string): string {
  return call
    .replace(/[A-Z0-9]/g, '$& ')
    .replace(/\//g, ' stroke ')
    .replace(/\s+/g, ' ')
    .trim();
}

/** The event's text with {call}, {country} and {band} filled in. */
export function fillAlertText(text: string, v: LoggedValues): string {
  return text
    .split('{call}')
    .join(spokenCall(v.call ?? ''))
    .split('{country}')
    .join(v.country ?? '')
    .split('{band}')
    .join(v.band ?? '')
    .replace(/\s+/g, ' ')
    .trim();
}

export interface AlertDeps {
  backend: Backend;
  notify: (title: string, body: string) => void | Promise<void>;
  /** Plays a request with the page's own tones and speech. */
  pagePlay?: (req: AlertReq) => void;
}

/** Raises the "qso_logged" alert event with the given settings. */
export async function raiseLoggedAlert(deps: AlertDeps, settings: SettingsDocument, v: LoggedValues): Promise<void> {
  try {
    const a = settings.alerts;
    const ev = a.events?.qso_logged;
    if (!ev || !ev.on) return;
    if (a.desktop_notify) {
      const where = [v.country, v.band].filter((x) => x).join(' · ');
      void Promise.resolve(deps.notify('QSO logged', where ? `${v.call} · ${where}` : v.call)).catch(() => {});
    }
    if (!a.sound) return;
    const speak = ev.speak ? fillAlertText(ev.text, v) : '';
    const req: AlertReq = { sound: ev.sound, volume: a.volume, rate: a.speech_rate };
    if (ev.device) req.device = ev.device;
    else if (a.device) req.device = a.device;
    if (ev.sound === 'file' && ev.file) req.file = ev.file;
    if (speak) req.speak = speak;
    if (a.voice) req.voice = a.voice;
    if (req.sound === 'none' && !req.speak) return;
    try {
      await deps.backend.playAlert(req, false);
    } catch {
      if (req.speak) (deps.pagePlay ?? pagePlayAlert)({ sound: 'none', speak: req.speak, volume: req.volume });
    }
  } catch {
    /* an alert never disturbs logging */
  }
}
