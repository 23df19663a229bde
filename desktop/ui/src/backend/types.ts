// Records exchanged with the core, as the commands answer them.

export interface AppInfo {
  name: string;
  version: string;
  core: string;
  threads: number;
  /** Set only by the browser demo. */
  demo?: boolean;
}

export interface SystemStats {
  cpu: number;
  mem_used: number;
  mem_total: number;
  app_cpu: number;
  app_mem: number;
}

export interface UpdateInfo {
  current: string;
  latest: string | null;
  available: boolean;
  url: string;
}

export interface RigStatus {
  connected: boolean;
  online: boolean;
  freq_hz: number;
  mode: string;
  tx: boolean;
  name: string;
  detail: string;
}

export interface CatConfig {
  kind: string;
  rigctld_host: string;
  rigctld_port: number;
  omnirig_rig: number;
  poll_s: number;
  flex_host: string;
  flex_slice: number;
  flex_dax: boolean;
  flrig_host: string;
  flrig_port: number;
  serial_port: string;
  baud: number;
  civ_address: string;
  serial_ptt: string;
}

export interface QsoDto {
  id: number;
  call: string;
  grid: string;
  band: string;
  mode: string;
  freq_hz: number;
  time_ms: number;
  rst_sent: string;
  rst_rcvd: string;
  comment: string;
  my_call: string;
  my_grid: string;
  name: string;
  qth: string;
}

export interface LogWhere {
  path: string;
  shared: boolean;
  count: number;
}

export interface QsoPage {
  total: number;
  rows: QsoDto[];
}

/**
 * One call of the worked summary: the call upper-cased, then for each of its
 * bands and squares the band, the first four characters of the grid and the
 * newest time_ms.
 */
export type WorkedGroup = [string, ...(string | number)[]];

/** One record of `qso_add_batch`, as `qso_add` takes it. */
export interface QsoAddItem {
  qso: QsoDto;
  nth?: number | null;
}

/**
 * What `qso_add_batch` did: for each record up to the first failing one what
 * `qso_add` answers (the new id or null), then that record's error, if any.
 */
export interface QsoAddBatch {
  ids: (number | null)[];
  error: string | null;
}

/** A merge of another store, opened: its number and the rows read from the store. */
export interface QsoMergeOpened {
  merge: number;
  total: number;
}

/** One step of a merge: the contacts it added, the rows gone through so far, and all rows. */
export interface QsoMergeStep {
  added: number;
  merged: number;
  total: number;
}

export interface LogFileRead {
  changed: boolean;
  mtime_ms: number;
  content: string;
}

export interface SerialPortInfo {
  name: string;
  desc: string;
}

export interface ClusterSpot {
  seq: number;
  spotter: string;
  /** null when the node's frequency was not a number the core could read. */
  freq_khz: number | null;
  dx_call: string;
  comment: string;
  time_utc: string;
  source: string;
  got_ms: number;
}

export interface ClusterPoll {
  spots: ClusterSpot[];
  status: Record<string, string>;
}

export interface SolarBand {
  name: string;
  day: string | null;
  night: string | null;
}

export interface SolarData {
  updated: string | null;
  flux: number | null;
  a_index: number | null;
  k_index: number | null;
  sunspots: number | null;
  bands: SolarBand[];
}

export interface PskReport {
  receiver: string;
  locator: string;
  freq_hz: number;
  time_s: number;
  mode: string;
  snr: number | null;
}

export interface QrzInfo {
  call: string;
  name: string;
  address: string;
  country: string;
  grid: string;
  lat?: number | null;
  lon?: number | null;
  image_url: string | null;
}

export interface ConfirmedQso {
  call: string;
  band: string;
  mode: string;
  grid: string;
  state: string;
  country: string;
}

export interface AlertReq {
  device?: string;
  sound: string;
  file?: string;
  speak?: string;
  volume: number;
  rate?: number;
  voice?: string;
}

/** A window's outer frame in physical pixels. */
export interface Geometry {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface WindowState extends Geometry {
  max: boolean;
}

export const DEFAULT_RIG: RigStatus = Object.freeze({
  connected: false,
  online: false,
  freq_hz: 0,
  mode: '',
  tx: false,
  name: '',
  detail: '',
});

/** The contest sessions' files as the core found them. */
export interface ContestSessionFiles {
  /** Each readable file's name and its JSON text. */
  sessions: { file: string; text: string }[];
  /** Where files that could not be read were kept aside. */
  kept: string[];
}
