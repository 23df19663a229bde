// Pure helpers of the operating state: bands, sidebands and the radio's mode texts.

// Amateur bands, edges in MHz (inclusive).
const BAND_EDGES: [number, number, string][] = [
  [1.8, 2, '160m'],
  [3.5, 4, '80m'],
  [5.25, 5.45, '60m'],
  [7, 7.3, '40m'],
  [10.1, 10.15, '30m'],
  [14, 14.35, '20m'],
  [18.068, 18.168, '17m'],
  [21, 21.45, '15m'],
  [24.89, 24.99, '12m'],
  [28, 29.7, '10m'],
  [50, 54, '6m'],
];

/** The band of a frequency in kHz, or "" outside every band. */
export function bandOfKhz(khz: number): string {
  const mhz = khz / 1000;
  for (const [lo, hi, name] of BAND_EDGES) if (mhz >= lo && mhz <= hi) return name;
  return '';
}

/** The report a new contact starts with in a mode. */
export function defaultReport(mode: string): string {
  if (mode === 'CW' || mode === 'RTTY' || mode === 'PSK31') return '599';
  if (mode === 'FT8' || mode === 'FT4') return '-10';
  return '59';
}

export const STANDARD_REPORTS = ['59', '599', '-10'];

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
