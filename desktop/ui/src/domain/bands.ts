// Amateur bands with their edges, the operating modes offered for manual
// entry, and the signal report each mode starts with.

export interface BandEdge {
  readonly lo: number;
  readonly hi: number;
  readonly band: string;
}

/** Band edges in megahertz, both edges inside the band. */
export const bandEdges: readonly BandEdge[] = [
  { lo: 1.8, hi: 2, band: '160m' },
  { lo: 3.5, hi: 4, band: '80m' },
  { lo: 5.25, hi: 5.45, band: '60m' },
  { lo: 7, hi: 7.3, band: '40m' },
  { lo: 10.1, hi: 10.15, band: '30m' },
  { lo: 14, hi: 14.35, band: '20m' },
  { lo: 18.068, hi: 18.168, band: '17m' },
  { lo: 21, hi: 21.45, band: '15m' },
  { lo: 24.89, hi: 24.99, band: '12m' },
  { lo: 28, hi: 29.7, band: '10m' },
  { lo: 50, hi: 54, band: '6m' },
];

/** The modes the manual entry offers, in the order shown. */
export const modeList: readonly string[] = ['SSB', 'CW', 'AM', 'FM', 'RTTY', 'FT8', 'FT4', 'PSK31', 'JT65', 'OLIVIA', 'SSTV', 'DIGI'];

/** The band of a frequency in megahertz, or "" outside every band. */
export function bandOf(mhz: number): string {
  if (typeof mhz !== 'number' || Number.isNaN(mhz)) return '';
  for (const e of bandEdges) if (e.lo <= mhz && mhz <= e.hi) return e.band;
  return '';
}

/** The report a contact in this mode starts with. */
export function defaultReport(mode: string | null | undefined): string {
  switch (mode) {
    case 'CW':
    case 'RTTY':
    case 'PSK31':
      return '599';
    case 'FT8':
    case 'FT4':
      return '-10';
    default:
      return '59';
  }
}

/** The reports that are some mode's default, and so follow a change of mode. */
export const defaultReports: readonly string[] = ['59', '599', '-10'];

/**
 * A report after the operating mode changed: one that equals any mode's
 * default becomes the new mode's default, whoever typed it; others stay.
 */
export function reportForMode(report: string, mode: string): string {
  return defaultReports.includes(report) ? defaultReport(mode) : report;
}
