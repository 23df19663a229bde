// The browser demo back end: the page runs in a plain browser without the
// core and answers every command from sample data and page storage. Contacts,
// radio and cluster state live in memory and start afresh with each load.
import type { Args, Backend, QsoListArgs, Subscription, WindowOps } from './api';
import { pagePlayAlert, pageVoices } from './player';
import type { ClusterSpot, PskReport, QsoDto, RigStatus, WorkedGroup } from './types';

/** Page storage as the demo uses it (localStorage in a browser). */
export interface DemoStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface DemoOptions {
  storage?: DemoStorage | null;
  now?: () => number;
}

const MY_CALL = 'ZR1DEMO';
const MY_GRID = 'JN58';

// id, call, grid, name, town, band, mode, kHz, minutes before the demo started
const SAMPLE_QSOS: [number, string, string, string, string, string, string, number, number][] = [
  [1, 'EA8TQX', 'IL18', 'Pablo', 'Arrecife', '20m', 'SSB', 14195, 4000],
  [2, 'OH3KZV', 'KP20', 'Mikko', 'Lahti', '40m', 'SSB', 7160, 2900],
  [3, 'JA1YWD', 'PM95', 'Kenji', 'Chiba', '20m', 'CW', 14030, 700],
  [4, 'PY2QRB', 'GG66', 'Marcos', 'Campinas', '15m', 'SSB', 21295, 150],
  [5, 'W5XJN', 'EM12', 'Dale', 'Plano', '20m', 'SSB', 14210, 35],
  [6, 'VK3FHL', 'QF22', 'Anne', 'Ballarat', '20m', 'CW', 14025, 12],
  [7, 'ZS6BQW', 'KG44', 'Pieter', 'Benoni', '20m', 'SSB', 14250, 5000],
  [8, 'VE7ORM', 'CN89', 'Grant', 'Surrey', '17m', 'CW', 18080, 6000],
];

// kHz, call, comment
const SAMPLE_SPOTS: [number, string, string][] = [
  [14025, 'JA1YWD', 'CW 22 dB 28 WPM'],
  [14205, 'ZS6BQW', 'up 5'],
  [7074, 'OH3KZV', 'FT8 -12 dB'],
  [21295, 'PY2QRB', 'loud in EU'],
  [18080, 'VE7ORM', 'CW'],
  [10136, 'VK3FHL', 'FT8'],
  [3573, 'EA8TQX', 'FT8 -08 dB'],
  [28480, 'W5XJN', 'SSB 59'],
];

const QRZ_SAMPLES: Record<string, { name: string; address: string; country: string; grid: string; lat: number; lon: number }> = {
  EA8TQX: { name: 'Pablo Herrera', address: 'Calle Real 12\nArrecife', country: 'Canary Islands', grid: 'IL18', lat: 28.96, lon: -13.55 },
  VK3FHL: { name: 'Anne Lowe', address: '7 Mair St\nBallarat VIC 3350', country: 'Australia', grid: 'QF22', lat: -37.56, lon: 143.85 },
};

const fail = (text: string) => Promise.reject(new Error(text));
const after = <T>(ms: number, fn: () => T | Promise<T>) =>
  new Promise<T>((resolve, reject) => setTimeout(() => Promise.resolve().then(fn).then(resolve, reject), ms));

function offerDownload(name: string, data: BlobPart, type: string, releaseMs: number) {
  if (typeof document === 'undefined') return;
  const url = URL.createObjectURL(new Blob([data], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.rel = 'noopener';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), releaseMs);
}

function base64Bytes(b64: string): ArrayBuffer {
  const bin = atob(b64.trim());
  const out = new Uint8Array(new ArrayBuffer(bin.length));
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out.buffer;
}

function hhmmUtc(ms: number): string {
  const d = new Date(ms);
  return String(d.getUTCHours()).padStart(2, '0') + String(d.getUTCMinutes()).padStart(2, '0');
}

const noWindows = () => Promise.reject(new Error('Window operations work in the desktop app only.'));

/** A plain browser has no program windows to place. */
const NO_WINDOWS: WindowOps = /* @__PURE__ */ Object.freeze({
  desktop: false,
  get: noWindows,
  setOuter: noWindows,
  maximize: noWindows,
  screens: noWindows,
  open: noWindows,
  focus: noWindows,
  emit: noWindows,
});

export function demoBackend(opts: DemoOptions = {}): Backend {
  const storage = opts.storage ?? null;
  const now = opts.now ?? (() => Date.now());
  const created = now();

  let rows: QsoDto[] = SAMPLE_QSOS.map(([id, call, grid, name, qth, band, mode, khz, minutes]) => ({
    id,
    call,
    grid,
    band,
    mode,
    freq_hz: khz * 1000,
    time_ms: created - minutes * 60_000,
    rst_sent: mode === 'CW' ? '599' : '59',
    rst_rcvd: mode === 'CW' ? '579' : '57',
    comment: '',
    my_call: MY_CALL,
    my_grid: MY_GRID,
    name,
    qth,
  }));
  let nextId = 100;
  // The log's change stamp: raised when `rows` was replaced since it was last asked for.
  let stamped = rows;
  let stamp = 0;
  let rig: RigStatus = { connected: false, online: false, freq_hz: 0, mode: '', tx: false, name: '', detail: '' };
  let rigHandlers: Array<(s: RigStatus) => void> = [];
  const cluster = new Set<string>();
  let spotCounter = 0;

  const get = (key: string) => {
    try {
      return storage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  };
  const put = (key: string, value: string) => storage?.setItem(key, value);
  // The contest sessions by id, as their JSON texts, under one key.
  const SESSIONS = 'divev.demo.contestSessions';
  const sessionTexts = (): Record<string, string> => {
    try {
      const v = JSON.parse(get(SESSIONS) ?? '{}') as unknown;
      return typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, string>) : {};
    } catch {
      return {};
    }
  };
  const publish = () => {
    const s = { ...rig };
    for (const h of [...rigHandlers]) h(s);
  };

  // The store's rule on call, band and start time.
  const addQso = (qso: QsoDto): number | null => {
    if (rows.some((r) => r.call === qso.call && r.band === qso.band && r.time_ms === qso.time_ms)) return null;
    const id = nextId++;
    rows = [...rows, { ...qso, id }];
    return id;
  };
  const qsoList = ({ search, limit, offset, sort, desc }: QsoListArgs) => {
    const q = (search ?? '').trim().toUpperCase();
    const hit = rows.filter(
      (r) =>
        q === '' ||
        r.call.toUpperCase().includes(q) ||
        r.grid.toUpperCase().startsWith(q) ||
        r.band.toUpperCase() === q ||
        r.name.toUpperCase().includes(q),
    );
    const key = (r: QsoDto): string | number =>
      sort === 'call' ? r.call : sort === 'band' ? r.freq_hz : sort === 'mode' ? r.mode : sort === 'grid' ? r.grid : r.time_ms;
    const dir = desc === false ? 1 : -1;
    const sorted = [...hit].sort((a, b) => {
      const x = key(a);
      const y = key(b);
      return x < y ? -dir : x > y ? dir : 0;
    });
    const from = Math.max(0, offset ?? 0);
    return { total: hit.length, rows: sorted.slice(from, from + Math.max(0, limit ?? sorted.length)) };
  };

  const b: Backend = {
    demo: true,
    inv: (name, args) => dispatch(b, name, args ?? {}),
    invoke: (name, args) => dispatch(b, name, args ?? {}),
    listen: async () => () => {},

    info: async () => ({ name: 'ZOR ZE Riruru', version: '0.0.8', core: 'vx-core (demo)', threads: 4, demo: true }),
    loadSettings: async () => get('divev.settings'),
    saveSettings: async (json, aside) => {
      const old = aside ? get('divev.settings') : null;
      let kept: string | null = null;
      if (old !== null) {
        kept = `divev.settings.unreadable-${new Date().toISOString()}`;
        put(kept, old);
      }
      put('divev.settings', json);
      return kept === null ? null : `browser storage (${kept})`;
    },
    logQso: async (adif) => {
      put('divev.adif', (get('divev.adif') ?? '') + adif + '\n');
      return 'browser storage (demo)';
    },
    checkUpdate: async () => ({ current: '0.0.8', latest: null, available: false, url: '' }),
    netCheck: async () => 24,
    sysStats: async () => ({ cpu: 12, mem_used: 6_200_000_000, mem_total: 16_000_000_000, app_cpu: 3, app_mem: 210_000_000 }),
    sendPing: async () => null,
    openDownloadPage: async () => null,
    openLink: async (url) => {
      if (typeof window !== 'undefined') window.open(url, '_blank', 'noopener,noreferrer');
      return null;
    },
    openLogFolder: () => fail('Opening the log folder works in the desktop app only.'),
    writeBinaryFile: async (name, base64) => {
      offerDownload(name, base64Bytes(base64), 'image/png', 1000);
      return 'your downloads (demo)';
    },
    writeTextFile: async (name, content, _dir, append) => {
      if (append === true) {
        put(`divev.file.${name}`, (get(`divev.file.${name}`) ?? '') + content);
        return 'browser storage (demo)';
      }
      offerDownload(name, content, 'text/plain', 1000);
      return `downloads (${name})`;
    },
    contestSessionsLoad: async () => ({
      sessions: Object.entries(sessionTexts()).map(([id, text]) => ({ file: `${id}.json`, text: String(text) })),
      kept: [],
    }),
    contestSessionSave: async (id, json, keep) => {
      const all = sessionTexts();
      const kept = keep && all[id] !== undefined ? `${SESSIONS}.${id}.damaged-${new Date().toISOString()}` : null;
      if (kept !== null) put(kept, all[id]);
      put(SESSIONS, JSON.stringify({ ...all, [id]: json }));
      return kept === null ? null : `browser storage (${kept})`;
    },
    contestSessionAdd: async (id, entry, fields) => {
      const all = sessionTexts();
      if (all[id] === undefined) return fail('No such file or directory (os error 2)');
      const session = JSON.parse(all[id]) as { entries: unknown[] };
      put(SESSIONS, JSON.stringify({ ...all, [id]: JSON.stringify({ ...session, ...JSON.parse(fields), entries: [...session.entries, JSON.parse(entry)] }) }));
      return null;
    },
    contestSessionDelete: async (id) => {
      const all = sessionTexts();
      delete all[id];
      put(SESSIONS, JSON.stringify(all));
      return null;
    },
    contestSessionKeep: async (name, text) => {
      const key = `${SESSIONS}.${name}.damaged-${new Date().toISOString()}`;
      put(key, text);
      return `browser storage (${key})`;
    },
    catConnect: async (cfg) => {
      rig = {
        connected: true,
        online: true,
        freq_hz: 14_195_000,
        mode: 'USB',
        tx: false,
        name: cfg.kind === 'omnirig' ? `OmniRig rig ${cfg.omnirig_rig} (demo)` : 'rigctld (demo)',
        detail: 'simulated',
      };
      return { ...rig };
    },
    catDisconnect: async () => {
      rig = { ...rig, connected: false, online: false };
      publish();
      return null;
    },
    catStatus: async () => ({ ...rig }),
    listSerialPorts: async () => [{ name: 'COM3', desc: 'Demo serial port' }],
    catSetFreq: async (hz) => {
      rig = { ...rig, freq_hz: hz, mode: rig.mode === 'CW' ? 'CW' : hz < 10_000_000 ? 'LSB' : 'USB' };
      publish();
      return null;
    },
    catSetMode: async (mode) => {
      rig = { ...rig, mode };
      publish();
      return null;
    },
    quitApp: async () => {},
    playAlert: async (req) => {
      pagePlayAlert(req);
      return null;
    },
    listVoices: async () => pageVoices(),
    // The page plays through the browser's own output; there is nothing to choose.
    listAudioDevices: async () => [],
    findDashboardLog: async () => null,
    findDecoderLog: async () => null,
    qsoUsePath: async () => ({ path: 'browser memory (demo)', shared: false, count: rows.length }),
    qsoAdd: async (qso) => addQso(qso),
    qsoAddBatch: async (items) => ({ ids: items.map((i) => addQso(i.qso)), error: null }),
    // The demo's log lives in the page: an import ends with it.
    qsoImportEnd: async () => null,
    qsoImportCutShort: async () => null,
    qsoWorkedSummary: async () => {
      // Per call, per band and square: the newest time.
      const byCall = new Map<string, Map<string, [string, string, number]>>();
      for (const r of rows) {
        const sq = r.grid.slice(0, 4).toUpperCase();
        let entries = byCall.get(r.call);
        if (!entries) byCall.set(r.call, (entries = new Map()));
        const k = JSON.stringify([r.band, sq]);
        const e = entries.get(k);
        if (!e) entries.set(k, [r.band, sq, r.time_ms]);
        else if (r.time_ms > e[2]) e[2] = r.time_ms;
      }
      return [...byCall].map(([call, entries]): WorkedGroup => [call, ...[...entries.values()].flat()]);
    },
    qsoLogStamp: async () => {
      if (stamped !== rows) {
        stamped = rows;
        stamp++;
      }
      return String(stamp);
    },
    qsoList: async (a) => qsoList(a),
    qsoPrevious: async (call, limit) =>
      rows
        .filter((r) => r.call.toUpperCase() === call.toUpperCase())
        .sort((x, y) => y.time_ms - x.time_ms)
        .slice(0, Math.max(0, limit)),
    qsoUpdate: async (qso) => {
      const i = rows.findIndex((r) => r.id === qso.id);
      if (i < 0) return false;
      rows = rows.map((r, j) => (j === i ? { ...qso } : r));
      return true;
    },
    qsoDelete: async (id) => {
      const before = rows.length;
      rows = rows.filter((r) => r.id !== id);
      return rows.length < before;
    },
    // No other store to read: a merge of nothing.
    qsoImportDashboard: async () => 0,
    qsoMergeOpen: async () => ({ merge: 1, total: 0 }),
    qsoMergeBatch: async () => ({ added: 0, merged: 0, total: 0 }),
    svcQrzLookup: (_u, _p, call) =>
      after(300, () => {
        const c = call.toUpperCase();
        const s = QRZ_SAMPLES[c];
        if (s) return { call: c, ...s, image_url: null };
        return { call: c, name: 'Demo Operator', address: 'Somewhere (demo data)', country: null, grid: null, lat: null, lon: null, image_url: null } as never;
      }),
    svcUpload: () => fail('Online services work in the desktop app only.'),
    svcTest: (_service, a) =>
      after(600, () =>
        a.trim().toLowerCase() === 'bad' ? fail('Login refused (demo)') : 'Works (demo: nothing was contacted)',
      ),
    svcQrzCount: () => after(500, () => 5),
    svcQrzFetchAll: () => fail('Fetching from QRZ works in the desktop app only.'),
    svcConfirmed: () => fail('Online services work in the desktop app only.'),
    clusterConnect: async (host, port) => {
      cluster.add(`${host}:${port}`);
      return null;
    },
    clusterDisconnect: async (host, port) => {
      cluster.delete(`${host}:${port}`);
      return null;
    },
    svcActivations: async (kind, minutes) => JSON.stringify(kind === 'pota' ? potaSpots(now()) : sotaSpots(now(), minutes)),
    svcSolar: async () => ({
      updated: 'demo',
      flux: 143,
      a_index: 5,
      k_index: 2,
      sunspots: 112,
      bands: [
        { name: '80m-40m', day: 'Fair', night: 'Good' },
        { name: '30m-20m', day: 'Good', night: 'Fair' },
        { name: '17m-15m', day: 'Good', night: 'Poor' },
        { name: '12m-10m', day: 'Fair', night: 'Poor' },
      ],
    }),
    svcPsk: async () => pskReports(now()),
    clusterPoll: async (afterSeq) => {
      const status: Record<string, string> = {};
      for (const k of cluster) status[k] = 'connected (demo spots)';
      const spots: ClusterSpot[] = [];
      if (cluster.size > 0) {
        const source = [...cluster][0];
        const t = now();
        for (let m = 0; m < 2; m++) {
          const [khz, dx, comment] = SAMPLE_SPOTS[(spotCounter + m * 3) % SAMPLE_SPOTS.length];
          spotCounter += 1;
          spots.push({
            seq: afterSeq + 1 + m + spotCounter * 1000,
            spotter: 'DEMO',
            freq_khz: khz,
            dx_call: dx,
            comment,
            time_utc: hhmmUtc(t),
            source,
            got_ms: t,
          });
        }
      }
      return { spots, status };
    },
    qsoAdif: async () => '',
    qsoExportAdif: async (name) => b.writeTextFile(name, await b.qsoAdif()),
    qsoClear: async () => {
      const n = rows.length;
      rows = [];
      return n;
    },
    readLogFile: async () => ({ changed: false, mtime_ms: 0, content: '' }),
    logFileOpen: () => fail('Loading a log file works in the desktop app only.'),
    logFilePiece: () => fail('Loading a log file works in the desktop app only.'),

    pickFolder: async () => null,
    pickWav: async () => null,
    pickLog: async () => null,
    windows: NO_WINDOWS,
    subscribe: async (): Promise<Subscription> => ({
      events: {
        onRigStatus: async (h) => {
          rigHandlers = [...rigHandlers, h];
        },
        onCloseRequested: async () => {},
      },
      dispose: () => {
        rigHandlers = [];
      },
    }),
  };
  return b;
}

function potaSpots(t: number) {
  const iso = new Date(t - 6 * 60_000).toISOString().slice(0, 19);
  return [
    { activator: 'K4ZVR', frequency: '14062', mode: 'CW', reference: 'US-1234', name: 'Demo Lake State Park', locationDesc: 'US-GA', comments: 'QRP', grid6: 'EM73qa', spotTime: iso },
    { activator: 'DL4PXE', frequency: '7144', mode: 'SSB', reference: 'DE-0567', name: 'Demo Forest Reserve', locationDesc: 'DE-BY', comments: 'CQ POTA', grid6: 'JN58td', spotTime: iso },
  ];
}

function sotaSpots(t: number, _minutes: number) {
  return [
    {
      activatorCallsign: 'HB9QRT/P',
      activatorName: 'Urs',
      frequency: 10.118,
      mode: 'CW',
      summitCode: 'HB/BE-001',
      summitName: 'Demo Horn',
      comments: 'QRV now',
      timeStamp: new Date(t - 4 * 60_000).toISOString(),
      points: 10,
    },
  ];
}

function pskReports(t: number): PskReport[] {
  const rx: [string, string, number, string, number][] = [
    ['G4WKD', 'IO91', 14_075_600, 'FT8', -12],
    ['K1XPL', 'FN42', 14_075_900, 'FT8', -18],
    ['OZ7BNT', 'JO55', 7_075_300, 'FT8', -5],
    ['VK2DQF', 'QF56', 14_075_400, 'FT4', -21],
    ['JH7KUA', 'QM07', 21_075_800, 'FT8', -15],
    ['EA4HZS', 'IN80', 7_075_700, 'FT8', 2],
    ['W0TRQ', 'EN34', 14_081_200, 'FT4', -9],
    ['LU5MBX', 'GF05', 28_075_500, 'FT8', -20],
    ['SM5YNE', 'JO89', 10_137_400, 'FT8', -7],
  ];
  const s = Math.floor(t / 1000);
  return rx.map(([receiver, locator, freq_hz, mode, snr], n) => ({ receiver, locator, freq_hz, time_s: s - n * 420, mode, snr }));
}

// Calls a demo method by command name, so `invoke` works the same way on both
// back ends (the browser tests use it through window.__backend).
function dispatch(b: Backend, name: string, a: Args): Promise<unknown> {
  const s = (k: string) => a[k] as string;
  const n = (k: string) => a[k] as number;
  const table: Record<string, () => Promise<unknown>> = {
    app_info: () => b.info(),
    load_settings: () => b.loadSettings(),
    save_settings: () => b.saveSettings(s('json'), a.aside === true),
    log_qso: () => b.logQso(s('adif'), a.dir as string | null),
    check_update: () => b.checkUpdate(),
    net_check: () => b.netCheck(),
    sys_stats: () => b.sysStats(),
    send_ping: () => b.sendPing(s('installId'), s('locale'), s('state')),
    open_download_page: () => b.openDownloadPage(),
    open_link: () => b.openLink(s('url')),
    open_log_folder: () => b.openLogFolder(a.dir as string | null),
    write_binary_file: () => b.writeBinaryFile(s('name'), s('base64')),
    write_text_file: () => b.writeTextFile(s('name'), s('content'), a.dir as string | null, a.append === true),
    contest_load: () => b.contestSessionsLoad(),
    contest_save: () => b.contestSessionSave(s('id'), s('json'), a.keep === true),
    contest_add: () => b.contestSessionAdd(s('id'), s('entry'), s('fields')),
    contest_delete: () => b.contestSessionDelete(s('id')),
    contest_keep: () => b.contestSessionKeep(s('name'), s('text')),
    cat_connect: () => b.catConnect(a.cfg as never),
    cat_disconnect: () => b.catDisconnect(),
    cat_status: () => b.catStatus(),
    list_serial_ports: () => b.listSerialPorts(),
    cat_set_freq: () => b.catSetFreq(n('hz')),
    cat_set_mode: () => b.catSetMode(s('mode')),
    quit_app: () => b.quitApp(),
    play_alert: () => b.playAlert(a.req as never, a.wait === true),
    list_voices: () => b.listVoices(),
    list_audio_devices: () => b.listAudioDevices(),
    find_dashboard_log: () => b.findDashboardLog(),
    find_decoder_log: () => b.findDecoderLog(),
    qso_use_path: () => b.qsoUsePath(s('path')),
    qso_add: () => b.qsoAdd(a.qso as QsoDto, a.nth as number | null),
    qso_add_batch: () => b.qsoAddBatch(a.items as never, a.import_stored as number | null),
    qso_import_end: () => b.qsoImportEnd(),
    qso_import_cut_short: () => b.qsoImportCutShort(),
    qso_worked_summary: () => b.qsoWorkedSummary(),
    qso_log_stamp: () => b.qsoLogStamp(),
    qso_list: () => b.qsoList(a as QsoListArgs),
    qso_previous: () => b.qsoPrevious(s('call'), n('limit')),
    qso_update: () => b.qsoUpdate(a.qso as QsoDto),
    qso_delete: () => b.qsoDelete(n('id')),
    qso_import_dashboard: () => b.qsoImportDashboard(a.path as string | null),
    qso_merge_open: () => b.qsoMergeOpen(a.path as string | null),
    qso_merge_batch: () => b.qsoMergeBatch(n('merge')),
    svc_qrz_lookup: () => b.svcQrzLookup(s('username'), s('password'), s('call')),
    svc_upload: () => b.svcUpload(s('target'), s('key'), a.qso as QsoDto),
    svc_test: () => b.svcTest(s('service'), s('a'), s('b')),
    svc_qrz_count: () => b.svcQrzCount(s('key')),
    svc_qrz_fetch_all: () => b.svcQrzFetchAll(s('key')),
    svc_confirmed: () => b.svcConfirmed(s('source'), s('a'), s('b'), a.since as string | null),
    cluster_connect: () => b.clusterConnect(s('host'), n('port'), s('call')),
    cluster_disconnect: () => b.clusterDisconnect(s('host'), n('port')),
    svc_activations: () => b.svcActivations(s('kind'), n('minutes')),
    svc_solar: () => b.svcSolar(),
    svc_psk: () => b.svcPsk(s('call'), n('sinceS')),
    cluster_poll: () => b.clusterPoll(n('after')),
    qso_adif: () => b.qsoAdif(),
    qso_export_adif: () => b.qsoExportAdif(s('name')),
    qso_clear: () => b.qsoClear(),
    read_log_file: () => b.readLogFile(s('path'), a.sinceMs as number | null),
    frontend_ready: async () => null,
  };
  const fn = Object.prototype.hasOwnProperty.call(table, name) ? table[name] : null;
  return fn ? fn() : fail(`Command ${name} not found`);
}
