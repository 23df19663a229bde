// The settings document: every group and key with its default. Keys are
// listed in the order they are written.

export interface AlertEvent {
  on: boolean;
  sound: string;
  file: string;
  speak: boolean;
  text: string;
  device: string;
}

export interface ContestExchange {
  fd_class?: string;
  fd_section?: string;
  ru_state?: string;
  grid6?: string;
  serial_digits?: number;
  [k: string]: unknown;
}

export interface SettingsDocument {
  station: { call: string; grid: string; name: string; qth: string; power_w: number; [k: string]: unknown };
  radio: {
    connection: string;
    flex_host: string;
    flex_slice: number;
    flex_dax: boolean;
    flrig_host: string;
    flrig_port: number;
    civ_address: string;
    serial_ptt: string;
    omnirig_rig: number;
    auto_connect: boolean;
    follow_rig: boolean;
    rigctld_host: string;
    rigctld_port: number;
    serial_port: string;
    baud: number;
    poll_s: number;
    [k: string]: unknown;
  };
  logger: { auto_rst: boolean; fill_from_qrz: boolean; keep_rst: boolean; log_path: string; [k: string]: unknown };
  contest: { type: string; exch: ContestExchange; export_dir: string; [k: string]: unknown };
  reporting: { adif_dir: string; dxcc_scope: string; [k: string]: unknown };
  services: {
    qrz_user: string;
    qrz_pass: string;
    qrz_lookup: boolean;
    qrz_key: string;
    qrz_upload: boolean;
    qslmaster_key: string;
    qslmaster_upload: boolean;
    lotw_user: string;
    lotw_pass: string;
    eqsl_user: string;
    eqsl_pass: string;
    confirm_auto: boolean;
    cluster_hosts: string[];
    cluster_auto_hosts: string[];
    cluster_auto: boolean;
    psk_on: boolean;
    [k: string]: unknown;
  };
  display: {
    theme: string;
    table_font: number;
    time_format: string;
    dial_mhz_digits: number;
    units: string;
    low_power: boolean;
    [k: string]: unknown;
  };
  alerts: {
    sound: boolean;
    volume: number;
    device: string;
    voice: string;
    speech_rate: number;
    desktop_notify: boolean;
    wanted: string[];
    qrz_notify: boolean;
    events: Record<string, AlertEvent>;
    [k: string]: unknown;
  };
  map: { terminator: boolean; paths: boolean; [k: string]: unknown };
  spots: { enabled: boolean; band: string; window_min: number; [k: string]: unknown };
  advanced: { log_level: string; usage_stats: boolean; install_id: string; [k: string]: unknown };
  op: { khz: number; mode: string; [k: string]: unknown };
}

export type GroupName = keyof SettingsDocument;

export const GROUPS: readonly GroupName[] = [
  'station',
  'radio',
  'logger',
  'contest',
  'reporting',
  'services',
  'display',
  'alerts',
  'map',
  'spots',
  'advanced',
  'op',
];

export const DEFAULT_CLUSTER_NODE = 'dxc.nc7j.com:23';

/**
 * Public cluster nodes that have closed for good, lower case "host:port".
 * Loading the settings drops them from both node lists so that start-up does
 * not keep dialling a dead address. Add a node here when it stops serving.
 */
export const RETIRED_CLUSTER_NODES: readonly string[] = [];

const event = (on: boolean, sound: string, speak: boolean, text: string): AlertEvent => ({
  on,
  sound,
  file: '',
  speak,
  text,
  device: '',
});

export const DEFAULT_EVENTS: Readonly<Record<'new_dxcc' | 'qso_logged' | 'wanted' | 'confirmed', AlertEvent>> = {
  new_dxcc: event(true, 'fanfare', true, 'New D X C C. {country}'),
  qso_logged: event(true, 'rise', false, '{call} logged'),
  wanted: event(true, 'chime', false, 'Wanted station {call}'),
  confirmed: event(true, 'rise', false, 'New confirmation'),
};

const DEFAULTS: SettingsDocument = {
  station: { call: '', grid: '', name: '', qth: '', power_w: 100 },
  radio: {
    connection: 'none',
    flex_host: '',
    flex_slice: 0,
    flex_dax: true,
    flrig_host: '127.0.0.1',
    flrig_port: 12345,
    civ_address: '94',
    serial_ptt: 'cat',
    omnirig_rig: 1,
    auto_connect: true,
    follow_rig: true,
    rigctld_host: '127.0.0.1',
    rigctld_port: 4532,
    serial_port: '',
    baud: 38400,
    poll_s: 0.3,
  },
  logger: { auto_rst: true, fill_from_qrz: true, keep_rst: false, log_path: '' },
  contest: {
    type: 'none',
    exch: { fd_class: '1A', fd_section: '', ru_state: '', grid6: '', serial_digits: 4 },
    export_dir: '',
  },
  reporting: { adif_dir: '', dxcc_scope: 'any' },
  services: {
    qrz_user: '',
    qrz_pass: '',
    qrz_lookup: true,
    qrz_key: '',
    qrz_upload: false,
    qslmaster_key: '',
    qslmaster_upload: false,
    lotw_user: '',
    lotw_pass: '',
    eqsl_user: '',
    eqsl_pass: '',
    confirm_auto: false,
    cluster_hosts: [DEFAULT_CLUSTER_NODE],
    cluster_auto_hosts: [],
    cluster_auto: false,
    psk_on: true,
  },
  display: { theme: 'dark', table_font: 12, time_format: 'HHMMSS', dial_mhz_digits: 6, units: 'km', low_power: false },
  alerts: {
    sound: true,
    volume: 60,
    device: '',
    voice: '',
    speech_rate: 0,
    desktop_notify: true,
    wanted: [],
    qrz_notify: true,
    events: { ...DEFAULT_EVENTS },
  },
  map: { terminator: true, paths: true },
  spots: { enabled: true, band: '', window_min: 60 },
  advanced: { log_level: 'info', usage_stats: true, install_id: '' },
  op: { khz: 14200, mode: 'SSB' },
};

/** A fresh deep copy of the defaults. */
export function defaultSettings(): SettingsDocument {
  return structuredClone(DEFAULTS);
}
