// The online services' share of the store: each service's last test result,
// the uploads after logging with the count QRZ took this run, and the
// confirmations with their synchronisation.
import { errorText } from '../backend/api';
import type { QsoDto } from '../backend/types';
import type { SettingsDocument } from '../settings';
import { writeStored, type SliceCreator } from '../store/slice';
import { CONFIRMED_KEY, CONFIRMED_STATES_KEY, countsText, mergeConfirmations, pairCount, readListMap, type ListMap } from './confirm';

export interface ConfirmSync {
  at: number;
  busy: boolean;
  counts: Record<string, number>;
  errors: Record<string, string>;
}

export interface SvcResult {
  sig: string;
  ok: boolean;
  msg: string;
}

/** An upload a logbook did not take, kept for this run. */
export interface UploadFailure {
  call: string;
  label: string;
  error: string;
  at: number;
}

/** Failed uploads kept, newest last. */
export const UPLOAD_FAILURES_KEPT = 50;

export interface ServicesSlice {
  /** Contacts the QRZ logbook took in this run. */
  qrzPushed: number;
  uploadFailures: UploadFailure[];
  svcStatus: Record<string, SvcResult & { at: number }>;
  /**
   * Confirmed bands by call ("20m", "?" when the service gave no band), kept
   * in page storage; only grows. The awards read it.
   */
  confirmed: ListMap;
  confirmSync: ConfirmSync | null;
  /** Confirmed calls by US state code (the 50 states only), kept in page storage; only grows. */
  confirmedStates: ListMap;

  setSvcStatus(id: string, result?: SvcResult | null): void;
  syncConfirmations(quiet?: boolean): Promise<void>;
  /**
   * Sends a stored contact to the logbooks switched on in `services`, side by
   * side and not awaited; each reports by its own toast.
   */
  sendUploads(services: SettingsDocument['services'], qso: QsoDto): void;
}

declare module '../store/slice' {
  interface StoreState extends ServicesSlice {}
}

/** The confirmation sources that have what they need, in the order they are asked. */
export function confirmSources(sv: SettingsDocument['services']): [id: string, a: string, b: string][] {
  const sources: [string, string, string][] = [];
  if (sv.qrz_key.trim() !== '') sources.push(['qrz', sv.qrz_key.trim(), '']);
  if (sv.lotw_user.trim() !== '' && sv.lotw_pass !== '') sources.push(['lotw', sv.lotw_user.trim(), sv.lotw_pass]);
  if (sv.eqsl_user.trim() !== '' && sv.eqsl_pass !== '') sources.push(['eqsl', sv.eqsl_user.trim(), sv.eqsl_pass]);
  return sources;
}

/** The uploads a contact gets: target, trimmed key and label; a switch with a blank key is skipped. */
export function uploadTargets(sv: SettingsDocument['services']): [target: string, key: string, label: string][] {
  const out: [string, string, string][] = [];
  if (sv.qrz_upload === true && sv.qrz_key.trim() !== '') out.push(['qrz', sv.qrz_key.trim(), 'QRZ Logbook']);
  if (sv.qslmaster_upload === true && sv.qslmaster_key.trim() !== '') out.push(['qslmaster', sv.qslmaster_key.trim(), 'QSL Master']);
  return out;
}

export const createServicesSlice: SliceCreator<ServicesSlice> = (set, get, { backend, notify }) => ({
  qrzPushed: 0,
  uploadFailures: [],
  svcStatus: {},
  confirmed: readListMap(CONFIRMED_KEY),
  confirmSync: null,
  confirmedStates: readListMap(CONFIRMED_STATES_KEY),

  setSvcStatus(id, result) {
    const next = { ...get().svcStatus };
    if (result) next[id] = { ...result, at: get().now() };
    else delete next[id];
    set({ svcStatus: next });
  },

  async syncConfirmations(quiet = false) {
    const { toast } = get();
    const sources = confirmSources(get().settings.services);
    if (sources.length === 0) {
      if (!quiet) toast('info', 'No confirmation service is set up. Add QRZ, LoTW or eQSL in Settings, Online services.');
      return;
    }
    if (get().confirmSync?.busy) return;
    set({ confirmSync: { at: get().now(), busy: true, counts: {}, errors: {} } });
    let confirmed = get().confirmed;
    let states = get().confirmedStates;
    const counts: Record<string, number> = {};
    const errors: Record<string, string> = {};
    for (const [id, a, b] of sources) {
      try {
        const rows = await backend.svcConfirmed(id, a, b);
        counts[id] = rows.length;
        ({ confirmed, states } = mergeConfirmations(confirmed, states, rows));
      } catch (e) {
        errors[id] = errorText(e);
      }
    }
    writeStored(CONFIRMED_KEY, confirmed);
    writeStored(CONFIRMED_STATES_KEY, states);
    const before = pairCount(get().confirmed);
    const after = pairCount(confirmed);
    set({ confirmed, confirmedStates: states, confirmSync: { at: get().now(), busy: false, counts, errors } });
    const failed = Object.entries(errors);
    if (failed.length > 0) toast('error', `Confirmations: ${failed.map(([id, t]) => `${id.toUpperCase()}: ${t}`).join('; ')}`);
    else if (!quiet) toast('ok', `Confirmations updated (${countsText(counts)})`);
    // A first synchronisation that fills an empty store is no news.
    if (before > 0 && after > before) void get().raiseAlert('confirmed', {});
  },

  sendUploads(services, qso) {
    for (const [target, key, label] of uploadTargets(services))
      backend.svcUpload(target, key, qso).then(
        () => {
          if (target !== 'qrz') return;
          set({ qrzPushed: get().qrzPushed + 1 });
          const a = get().settings.alerts;
          if (a.qrz_notify !== true) return;
          get().toast('ok', `${label} accepted ${qso.call}`);
          if (a.desktop_notify === true) void Promise.resolve(notify(label, `${qso.call} accepted`)).catch(() => {});
        },
        (e) => {
          const error = errorText(e);
          const failure: UploadFailure = { call: qso.call, label, error, at: get().now() };
          set({ uploadFailures: [...get().uploadFailures, failure].slice(-UPLOAD_FAILURES_KEPT) });
          get().toast('error', `${label} did not take ${qso.call}: ${error}`);
        },
      );
  },
});
