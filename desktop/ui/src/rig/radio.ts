// Pure helpers of the operating state: bands, sidebands and the radio's mode texts.

import { bandOf, defaultReport, defaultReports } from '../log/bands';

export { defaultReport };

/** The band of a frequency in kHz, or "" outside every band. */
export function bandOfKhz(khz: number): string {
  return bandOf(khz / 1000);
}

export const STANDARD_REPORTS: readonly string[] = defaultReports;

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
