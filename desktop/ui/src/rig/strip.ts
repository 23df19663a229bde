// What the two strips and the Radio page's status line show for the radio's
// status, and what the strip's radio button does: kept out of the components
// so that each state can be checked in a table.

import type { LogWhere, RigStatus, SolarData } from '../backend/types';
import type { StoreState } from '../store/slice';

export type RigTone = 'ok' | 'warn' | 'dim';

/** Connected and answering: the only state in which the radio's own figures are shown. */
export const rigLive = (rig: RigStatus): boolean => rig.connected && rig.online;

export function radioButton(rig: RigStatus, busy: boolean): { label: string; title: string } {
  const title = rigLive(rig)
    ? `Connected: ${rig.name}. Click to disconnect.`
    : rig.connected
      ? 'The radio is not answering. Click to disconnect.'
      : 'Connect to the radio set up in Settings > Radio';
  const label = busy ? 'Connecting…' : rigLive(rig) ? 'Rig on' : rig.connected ? 'Rig offline' : 'Connect rig';
  return { label, title };
}

/** The NOW strip's rig pill. */
export function rigPill(rig: RigStatus): { text: string; title: string; tone: RigTone } {
  if (!rig.connected)
    return { text: 'No rig · manual', title: 'Frequency and mode are typed or chosen here until a radio is connected', tone: 'dim' };
  // Offline: the title says why (a link being opened again says so).
  if (!rig.online) return { text: 'Rig offline', title: rig.detail || rig.name, tone: 'warn' };
  return { text: `Rig ${(rig.freq_hz / 1e6).toFixed(4)} ${rig.mode}`.trimEnd(), title: rig.name, tone: 'ok' };
}

/** The Radio settings page's status line beside the connect button. */
export function radioStatusLine(rig: RigStatus): { text: string; tone: RigTone } {
  if (rigLive(rig)) return { text: `${rig.name} · ${(rig.freq_hz / 1e6).toFixed(6)} MHz ${rig.mode}`.trimEnd(), tone: 'ok' };
  // A failed poll carries no name: then the reason stands alone.
  if (rig.connected) return { text: `${rig.name ? `${rig.name} · ` : ''}${rig.detail || 'offline'}`, tone: 'warn' };
  return { text: rig.detail ? `not connected: ${rig.detail}` : 'not connected', tone: 'dim' };
}

/** The solar pill's text, or null while there is no flux to show. */
export function solarPill(solar: SolarData | null): string | null {
  if (!solar || solar.flux === null || solar.flux === undefined) return null;
  return `SFI ${solar.flux}${solar.k_index !== null && solar.k_index !== undefined ? ` · K ${solar.k_index}` : ''}`;
}

export function logPill(where: LogWhere, locale: string | undefined): string {
  return `${where.shared ? 'Log shared with ZOR Decoder' : 'Own log'} · ${where.count.toLocaleString(locale)} QSOs`;
}

/** The radio strip's button: disconnect, ask for a connection kind, or connect. */
export function pressRadioButton(s: Pick<StoreState, 'rig' | 'settings' | 'toast' | 'connectRig' | 'disconnectRig'>): void {
  if (s.rig.connected) void s.disconnectRig();
  else if (s.settings.radio.connection === 'none') s.toast('warn', 'Choose your radio in Settings > Radio first.');
  else void s.connectRig();
}
