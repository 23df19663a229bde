// The command layer: one method per command of the core, the three native
// pickers and the event subscription. The desktop version forwards every call
// to the core by name; the browser demo (demo.ts) answers the same methods.
import type {
  AlertReq,
  AppInfo,
  CatConfig,
  ClusterPoll,
  ConfirmedQso,
  ContestSessionFiles,
  Geometry,
  LogFileRead,
  LogWhere,
  PskReport,
  QrzInfo,
  QsoAddBatch,
  QsoAddItem,
  QsoDto,
  QsoMergeOpened,
  QsoMergeStep,
  QsoPage,
  RigStatus,
  SerialPortInfo,
  SolarData,
  SystemStats,
  UpdateInfo,
  WindowState,
  WorkedGroup,
} from './types';

export type Args = Record<string, unknown>;

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** What the desktop back end needs of the program: see bridge.ts. */
export interface Transport {
  /** Calls a command; `args` undefined means a call without an argument object. */
  invoke(name: string, args?: Args): Promise<unknown>;
  /**
   * Calls a command without arguments whose answer is large: the same answer
   * as `invoke(name)`, carried as it is rather than inside another message.
   */
  read(name: string): Promise<unknown>;
  listen(name: string, fn: (payload: unknown) => void): Promise<() => void>;
  pickFolder(title: string): Promise<unknown>;
  pickFile(title: string, filters: FileFilter[]): Promise<unknown>;
  /** A window operation of the program by name, with its argument object. */
  windowOp(op: string, args?: Args): Promise<unknown>;
}

export interface EventHooks {
  /** Passes every "rig-status" payload to the handler. */
  onRigStatus(handler: (s: RigStatus) => void): Promise<void>;
  /** Calls the handler for every close request; the page is ready for them from then on. */
  onCloseRequested(handler: () => void): Promise<void>;
}

export interface Subscription {
  events: EventHooks;
  /** Stops every listener registered so far. */
  dispose(): void;
}

/** The program's windows as the page places them; positions and sizes are outer frames in physical pixels. */
export interface WindowOps {
  /** False in the browser demo, where windows cannot be placed. */
  readonly desktop: boolean;
  /** The window's outer geometry and maximised state, or null when it is not open. */
  get(label: string): Promise<WindowState | null>;
  setOuter(label: string, g: Geometry): Promise<void>;
  maximize(label: string, on: boolean): Promise<void>;
  screens(): Promise<Geometry[]>;
  /** Opens a pop-out window, or focuses it when open; answers whether it was created. */
  open(label: string, title: string, w: number, h: number): Promise<boolean>;
  focus(label: string): Promise<void>;
  /** Sends a message to every window of the program. */
  emit(name: string, payload: unknown): Promise<void>;
}

export interface QsoListArgs {
  search?: string;
  limit?: number;
  offset?: number;
  sort?: string;
  desc?: boolean;
}

export interface Backend {
  /** True on the browser demo back end. */
  readonly demo: boolean;
  /** The one road to the core: a command by name with its argument object. */
  inv(name: string, args?: Args): Promise<unknown>;
  /** The same as `inv`; the whole-program tests call it through `window.__backend`. */
  invoke(name: string, args?: Args): Promise<unknown>;
  /** Listens to any event of the core; answers a function that stops listening. */
  listen(name: string, fn: (payload: unknown) => void): Promise<() => void>;

  info(): Promise<AppInfo>;
  loadSettings(): Promise<string | null>;
  /**
   * Stores the document. With `aside`, a stored file that could not be read
   * is first kept under a name of its own, which is the answer (null when
   * there was none).
   */
  saveSettings(json: string, aside?: boolean): Promise<string | null>;
  logQso(adif: string, dir?: string | null): Promise<string>;
  checkUpdate(): Promise<UpdateInfo>;
  netCheck(): Promise<number>;
  sysStats(): Promise<SystemStats>;
  sendPing(installId: string, locale: string, state: string): Promise<null>;
  openDownloadPage(): Promise<null>;
  openLink(url: string): Promise<null>;
  openLogFolder(dir?: string | null): Promise<string>;
  writeBinaryFile(name: string, base64: string): Promise<string>;
  writeTextFile(name: string, content: string, dir?: string | null, append?: boolean): Promise<string>;
  /** The stored contest sessions as text, and where unreadable ones were kept aside. */
  contestSessionsLoad(): Promise<ContestSessionFiles>;
  /**
   * Stores one session whole before answering. With `keep`, the stored file
   * it replaces is first kept aside, under the path answered (else null).
   */
  contestSessionSave(id: string, json: string, keep?: boolean): Promise<string | null>;
  /**
   * Adds one contact to a stored session, before answering: `entry` and
   * `fields` (its changed top-level fields) as JSON texts of objects.
   */
  contestSessionAdd(id: string, entry: string, fields: string): Promise<null>;
  contestSessionDelete(id: string): Promise<null>;
  /** Keeps `text` aside in the sessions folder under a name made from `name`; answers its path. */
  contestSessionKeep(name: string, text: string): Promise<string>;
  catConnect(cfg: CatConfig): Promise<RigStatus>;
  catDisconnect(): Promise<null>;
  /** The radio's last status; "rig-status" tells only its changes. */
  catStatus(): Promise<RigStatus>;
  listSerialPorts(): Promise<SerialPortInfo[]>;
  catSetFreq(hz: number): Promise<null>;
  catSetMode(mode: string): Promise<null>;
  quitApp(): Promise<void>;
  playAlert(req: AlertReq, wait?: boolean): Promise<null>;
  listVoices(): Promise<string[]>;
  /** The output devices' names, the names an alert's device is matched against. */
  listAudioDevices(): Promise<string[]>;
  findDashboardLog(): Promise<string | null>;
  findDecoderLog(): Promise<string | null>;
  qsoUsePath(path: string): Promise<LogWhere>;
  qsoAdd(qso: QsoDto, nth?: number | null): Promise<number | null>;
  /**
   * `stored`, given by an import: how many contacts it stored before this
   * batch. The core keeps the running count until `qsoImportEnd`, so that
   * after a crash the next start can tell (`qsoImportCutShort`).
   */
  qsoAddBatch(items: QsoAddItem[], stored?: number | null): Promise<QsoAddBatch>;
  qsoImportEnd(): Promise<null>;
  /** The contacts an import cut short by the end of the last run had stored; null when none was. Answered once. */
  qsoImportCutShort(): Promise<number | null>;
  qsoWorkedSummary(): Promise<WorkedGroup[]>;
  /** The open log's change stamp: the same only while nothing was written to it, here or elsewhere. */
  qsoLogStamp(): Promise<string>;
  qsoList(a: QsoListArgs): Promise<QsoPage>;
  qsoPrevious(call: string, limit: number): Promise<QsoDto[]>;
  qsoUpdate(qso: QsoDto): Promise<boolean>;
  qsoDelete(id: number): Promise<boolean>;
  /** Merges another store (the dashboard's log when no path is given) as one job; answers the number added. */
  qsoImportDashboard(path?: string | null): Promise<number>;
  /**
   * Reads another store (the dashboard's log when no path is given) for a
   * merge into the open one; `qsoMergeBatch` then merges it a step at a time.
   */
  qsoMergeOpen(path?: string | null): Promise<QsoMergeOpened>;
  /** Merges the next rows of an opened merge, in one transaction; the merge ends after its last step or a failed one. */
  qsoMergeBatch(merge: number): Promise<QsoMergeStep>;
  svcQrzLookup(username: string, password: string, call: string): Promise<QrzInfo | null>;
  svcUpload(target: string, key: string, qso: QsoDto): Promise<string>;
  svcTest(service: string, a: string, b: string): Promise<string>;
  svcQrzCount(key: string): Promise<number>;
  svcQrzFetchAll(key: string): Promise<string>;
  svcConfirmed(source: string, a: string, b: string, since?: string | null): Promise<ConfirmedQso[]>;
  clusterConnect(host: string, port: number, call: string): Promise<null>;
  clusterDisconnect(host: string, port: number): Promise<null>;
  svcActivations(kind: string, minutes: number): Promise<string>;
  svcSolar(): Promise<SolarData>;
  svcPsk(call: string, sinceS: number): Promise<PskReport[]>;
  clusterPoll(after: number): Promise<ClusterPoll>;
  qsoAdif(): Promise<string>;
  /** Writes the whole store as ADIF into the export file `name` (as `writeTextFile` without a folder); answers its path. */
  qsoExportAdif(name: string): Promise<string>;
  qsoClear(): Promise<number>;
  readLogFile(path: string, sinceMs?: number | null): Promise<LogFileRead>;
  /** Opens a log file for an import to read in pieces (`logFilePiece`), in place of the one open before. */
  logFileOpen(path: string): Promise<null>;
  /** The next piece of the open log file, its bytes as they are (a sibling's log as ADIF); empty after the last. */
  logFilePiece(): Promise<ArrayBuffer>;

  pickFolder(title: string): Promise<string | null>;
  pickWav(): Promise<string | null>;
  pickLog(): Promise<string | null>;
  subscribe(): Promise<Subscription>;
  windows: WindowOps;
}

export const WAV_FILTERS: FileFilter[] = [{ name: 'WAV audio', extensions: ['wav'] }];
export const LOG_FILTERS: FileFilter[] = [
  { name: 'ADIF log or ZOR log', extensions: ['adi', 'adif', 'sqlite3', 'db'] },
  { name: 'All files', extensions: ['*'] },
];

/** The text of a failure: the core rejects with its sentence, the demo with Error objects. */
export function errorText(e: unknown): string {
  return String(e).replace(/^Error: /, '');
}

const orNull = (s: string | null | undefined) => (s ? s : null);
const onePath = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);

/** The desktop back end: every method is one command of the core. */
export function desktopBackend(t: Transport): Backend {
  const inv = (name: string, args?: Args) => t.invoke(name, args);
  // Typed shorthand: the core's answer is taken as the command's documented shape.
  const call = <T>(name: string, args?: Args) => inv(name, args) as Promise<T>;
  return {
    demo: false,
    inv,
    invoke: inv,
    listen: (name, fn) => t.listen(name, fn),

    info: () => call('app_info'),
    loadSettings: () => call('load_settings'),
    saveSettings: (json, aside) => call('save_settings', aside ? { json, aside: true } : { json }),
    logQso: (adif, dir) => call('log_qso', { adif, dir: orNull(dir) }),
    checkUpdate: () => call('check_update'),
    netCheck: () => call('net_check'),
    sysStats: () => call('sys_stats'),
    sendPing: (installId, locale, state) => call('send_ping', { installId, locale, state }),
    openDownloadPage: () => call('open_download_page'),
    openLink: (url) => call('open_link', { url }),
    openLogFolder: (dir) => call('open_log_folder', { dir: orNull(dir?.trim()) }),
    writeBinaryFile: (name, base64) => call('write_binary_file', { name, base64, dir: null }),
    writeTextFile: (name, content, dir, append) =>
      call('write_text_file', { name, content, dir: orNull(dir), append: append === true }),
    contestSessionsLoad: () => call('contest_load', {}),
    contestSessionSave: (id, json, keep) => call('contest_save', keep ? { id, json, keep: true } : { id, json }),
    contestSessionAdd: (id, entry, fields) => call('contest_add', { id, entry, fields }),
    contestSessionDelete: (id) => call('contest_delete', { id }),
    contestSessionKeep: (name, text) => call('contest_keep', { name, text }),
    catConnect: (cfg) => call('cat_connect', { cfg }),
    catDisconnect: () => call('cat_disconnect'),
    catStatus: () => call('cat_status'),
    listSerialPorts: () => call('list_serial_ports'),
    catSetFreq: (hz) => call('cat_set_freq', { hz }),
    catSetMode: (mode) => call('cat_set_mode', { mode }),
    quitApp: () => call('quit_app'),
    playAlert: (req, wait) => call('play_alert', { req, wait: wait === true }),
    listVoices: () => call('list_voices'),
    listAudioDevices: () => call('list_audio_devices'),
    findDashboardLog: () => call('find_dashboard_log', {}),
    findDecoderLog: () => call('find_decoder_log', {}),
    qsoUsePath: (path) => call('qso_use_path', { path }),
    qsoAdd: (qso, nth) => call('qso_add', { qso, nth: nth ?? null }),
    qsoAddBatch: (items, stored) =>
      call('qso_add_batch', { items: items.map((i) => ({ qso: i.qso, nth: i.nth ?? null })), import_stored: stored ?? null }),
    qsoImportEnd: () => call('qso_import_end', {}),
    qsoImportCutShort: () => call('qso_import_cut_short', {}),
    qsoWorkedSummary: () => t.read('qso_worked_summary') as Promise<WorkedGroup[]>,
    qsoLogStamp: () => call('qso_log_stamp'),
    qsoList: ({ search, limit, offset, sort, desc }) => call('qso_list', { search, limit, offset, sort, desc }),
    qsoPrevious: (c, limit) => call('qso_previous', { call: c, limit }),
    qsoUpdate: (qso) => call('qso_update', { qso }),
    qsoDelete: (id) => call('qso_delete', { id }),
    qsoImportDashboard: (path) => call('qso_import_dashboard', { path: path ?? null }),
    qsoMergeOpen: (path) => call('qso_merge_open', { path: path ?? null }),
    qsoMergeBatch: (merge) => call('qso_merge_batch', { merge }),
    svcQrzLookup: (username, password, c) => call('svc_qrz_lookup', { username, password, call: c }),
    svcUpload: (target, key, qso) => call('svc_upload', { target, key, qso }),
    svcTest: (service, a, b) => call('svc_test', { service, a, b }),
    svcQrzCount: (key) => call('svc_qrz_count', { key }),
    svcQrzFetchAll: (key) => call('svc_qrz_fetch_all', { key }),
    svcConfirmed: (source, a, b, since) => call('svc_confirmed', { source, a, b, since: since ?? null }),
    clusterConnect: (host, port, c) => call('cluster_connect', { host, port, call: c }),
    clusterDisconnect: (host, port) => call('cluster_disconnect', { host, port }),
    svcActivations: (kind, minutes) => call('svc_activations', { kind, minutes }),
    svcSolar: () => call('svc_solar', {}),
    svcPsk: (c, sinceS) => call('svc_psk', { call: c, sinceS }),
    clusterPoll: (after) => call('cluster_poll', { after }),
    qsoAdif: () => call('qso_adif', {}),
    qsoExportAdif: (name) => call('qso_export_adif', { name }),
    qsoClear: () => call('qso_clear', {}),
    readLogFile: (path, sinceMs) => call('read_log_file', { path, sinceMs: sinceMs ?? null }),
    logFileOpen: (path) => call('log_file_open', { path }),
    logFilePiece: () => t.read('log_file_piece') as Promise<ArrayBuffer>,

    pickFolder: async (title) => onePath(await t.pickFolder(title)),
    pickWav: async () => onePath(await t.pickFile('', WAV_FILTERS)),
    pickLog: async () => onePath(await t.pickFile('', LOG_FILTERS)),

    windows: {
      desktop: true,
      get: (label) => t.windowOp('get', { label }) as Promise<WindowState | null>,
      setOuter: (label, g) => t.windowOp('set', { label, ...g }) as Promise<void>,
      maximize: (label, on) => t.windowOp('maximize', { label, on }) as Promise<void>,
      screens: () => t.windowOp('screens') as Promise<Geometry[]>,
      open: (label, title, w, h) => t.windowOp('open', { label, title, w, h }) as Promise<boolean>,
      focus: (label) => t.windowOp('focus', { label }) as Promise<void>,
      emit: (name, payload) => t.windowOp('emit', { name, payload }) as Promise<void>,
    },

    subscribe: async () => {
      const stops: Array<() => void> = [];
      return {
        events: {
          onRigStatus: async (handler) => {
            stops.push(await t.listen('rig-status', (p) => handler(p as RigStatus)));
          },
          onCloseRequested: async (handler) => {
            stops.push(await t.listen('close-requested', () => handler()));
            // Only now may the core hold back a close of the main window.
            inv('frontend_ready').catch(() => {});
          },
        },
        dispose: () => {
          for (const stop of stops.splice(0)) stop();
        },
      };
    },
  };
}
