// The ways the program can reach a radio (the settings' `radio.connection`),
// each with everything the page knows of it: the Connection list's label, the
// name the Health view gives the link, and for a serial kind the speed it
// starts at and whether the radio is addressed by its CI-V address. The core
// has a dialect for every serial kind here.

export interface RadioKind {
  /** The value of `radio.connection`. */
  value: string;
  /** The Radio page's Connection list entry. */
  label: string;
  /** What the link is called in the Health view ("Connected through {link}"); none for no radio. */
  link?: string;
  /** For a kind that talks over a serial port: the speed it starts with when the operator switches to it. */
  serialBaud?: number;
  /** The operator gives the radio's CI-V address (a serial kind). */
  civAddress?: boolean;
}

export const RADIO_KINDS: readonly RadioKind[] = [
  { value: 'none', label: 'None (VOX / manual)' },
  { value: 'omnirig', label: 'OmniRig (Windows)', link: 'OmniRig' },
  { value: 'flex', label: 'FlexRadio (SmartSDR)', link: 'SmartSDR' },
  { value: 'flrig', label: 'FLRig', link: 'FLRig' },
  { value: 'rigctld', label: 'Hamlib rigctld', link: 'rigctld' },
  { value: 'icom', label: 'Icom / Xiegu (serial CI-V)', link: 'serial CI-V', serialBaud: 19200, civAddress: true },
  { value: 'yaesu', label: 'Yaesu FT-991A, FTDX, FT-710, FT-891 (serial)', link: 'serial CAT', serialBaud: 38400 },
  { value: 'yaesu_legacy', label: 'Yaesu FT-817 / 818 / 857 / 897 (serial)', link: 'serial CAT', serialBaud: 4800 },
  { value: 'kenwood', label: 'Kenwood TS-590, TS-890, TS-2000 (serial)', link: 'serial CAT', serialBaud: 9600 },
  { value: 'elecraft', label: 'Elecraft K3, K4, KX3, KX2 (serial)', link: 'serial CAT', serialBaud: 38400 },
];

/** The kind a `radio.connection` value names, or undefined for a value the program does not know. */
export function radioKind(connection: string): RadioKind | undefined {
  return RADIO_KINDS.find((k) => k.value === connection);
}
