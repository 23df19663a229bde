// Pure helpers of the operating state: bands, sidebands, the radio's mode
// texts, its status and its connection settings.

import type { CatConfig, RigStatus } from '../backend/types';
import { bandOf } from '../domain/bands';
import type { SettingsDocument } from '../settings';

/** The band of a frequency in kHz, or "" outside every band. */
export function bandOfKhz(khz: number): string {
  return bandOf(khz / 1000);
}

export function sidebandFor(khz: number): 'LSB' | 'USB' {
  return khz < 10000 ? 'LSB' : 'USB';
}

const DATA_MODES = ['FT8', 'FT4', 'PSK31', 'JT65', 'OLIVIA', 'DIGI', 'RTTY'];

/** The operating mode a radio's mode text stands for; `current` when unknown. */
export function rigModeToOpMode(text: string, current = 'SSB'): string {
  const m = text.trim().toUpperCase().replace(/\s+/g, '');
  if (m === '') return current;
  if (m.startsWith('RTTY') || m.startsWith('FSK')) return 'RTTY';
  if (/DATA|DIG|PKT|FT8|FT4/.test(m) || /^(USB|LSB)-?D$/.test(m)) return DATA_MODES.includes(current) ? current : 'FT8';
  if (m.startsWith('USB') || m.startsWith('LSB') || m.startsWith('SSB')) return 'SSB';
  if (m.startsWith('CW')) return 'CW';
  if (m.startsWith('AM') || m.startsWith('SAM')) return 'AM';
  if (m.startsWith('FM') || m.startsWith('NFM') || m.startsWith('WFM')) return 'FM';
  return current;
}

const RIG_FIELDS: (keyof RigStatus)[] = ['connected', 'online', 'freq_hz', 'mode', 'tx', 'name', 'detail'];

export function sameRig(a: RigStatus, b: RigStatus): boolean {
  return RIG_FIELDS.every((k) => a[k] === b[k]);
}

/**
 * The core lost the link to the radio and is opening it again; `detail` then
 * says what was lost and why: "lost rigctld at 127.0.0.1:4532: connection
 * refused; trying again".
 */
export function rigLinkLost(rig: RigStatus): boolean {
  return rig.connected && !rig.online && rig.detail.startsWith('lost ') && rig.detail.endsWith('; trying again');
}

export function catConfigOf(r: SettingsDocument['radio']): CatConfig {
  return {
    kind: r.connection,
    rigctld_host: r.rigctld_host,
    rigctld_port: r.rigctld_port,
    omnirig_rig: r.omnirig_rig,
    poll_s: r.poll_s,
    flex_host: r.flex_host,
    flex_slice: r.flex_slice,
    flex_dax: r.flex_dax,
    flrig_host: r.flrig_host,
    flrig_port: r.flrig_port,
    serial_port: r.serial_port,
    baud: r.baud,
    civ_address: r.civ_address,
    serial_ptt: r.serial_ptt,
  };
}
