// The online services' share of the store: each service's last test result,
// the uploads counted this session and the confirmations with their sync.
import { errorText } from '../backend/api';
import { readStored, writeStored } from '../store/storage';
import type { SliceCreator } from '../store/slice';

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

export interface ServicesSlice {
  qrzPushed: number;
  svcStatus: Record<string, SvcResult & { at: number }>;
  /** Confirmed bands by call, kept in page storage. */
  confirmed: Record<string, string[]>;
  confirmSync: ConfirmSync | null;
  /** Confirmed calls by US state, kept in page storage. */
  confirmedStates: Record<string, string[]>;

  setSvcStatus(id: string, result?: SvcResult | null): void;
  syncConfirmations(quiet?: boolean): Promise<void>;
}

const US_STATES = new Set(
  ('AL AK AZ AR CA CO CT DE FL GA HI ID IL IN IA KS KY LA ME MD MA MI MN MS MO MT NE NV NH NJ NM NY NC ND OH OK OR PA ' +
    'RI SC SD TN TX UT VT VA WA WV WI WY').split(' '),
);

export const createServicesSlice: SliceCreator<ServicesSlice> = (set, get, { backend }) => ({
  qrzPushed: 0,
  svcStatus: {},
  confirmed: readStored<Record<string, string[]>>('divev.confirmed', {}),
  confirmSync: null,
  confirmedStates: readStored<Record<string, string[]>>('divev.confirmedStates', {}),

  setSvcStatus(id, result) {
    const next = { ...get().svcStatus };
    if (result) next[id] = { ...result, at: get().now() };
    else delete next[id];
    set({ svcStatus: next });
  },

  async syncConfirmations(quiet = false) {
    const { toast } = get();
    const sv = get().settings.services;
    const sources: [string, string, string][] = [];
    if (sv.qrz_key.trim() !== '') sources.push(['qrz', sv.qrz_key.trim(), '']);
    if (sv.lotw_user.trim() !== '' && sv.lotw_pass !== '') sources.push(['lotw', sv.lotw_user.trim(), sv.lotw_pass]);
    if (sv.eqsl_user.trim() !== '' && sv.eqsl_pass !== '') sources.push(['eqsl', sv.eqsl_user.trim(), sv.eqsl_pass]);
    if (sources.length === 0) {
      if (!quiet) toast('info', 'No confirmation service is set up. Add QRZ, LoTW or eQSL in Settings, Online services.');
      return;
    }
    if (get().confirmSync?.busy) return;
    set({ confirmSync: { at: get().now(), busy: true, counts: {}, errors: {} } });
    const confirmed = structuredClone(get().confirmed);
    const states = structuredClone(get().confirmedStates);
    const counts: Record<string, number> = {};
    const errors: Record<string, string> = {};
    for (const [id, a, b] of sources) {
      try {
        const rows = await backend.svcConfirmed(id, a, b);
        counts[id] = rows.length;
        for (const r of rows) {
          const band = r.band ? r.band.toLowerCase() : '?';
          const list = (confirmed[r.call] ??= []);
          if (!list.includes(band)) list.push(band);
          const st = (r.state ?? '').trim().toUpperCase();
          if (US_STATES.has(st)) {
            const calls = (states[st] ??= []);
            if (!calls.includes(r.call)) calls.push(r.call);
          }
        }
      } catch (e) {
        errors[id] = errorText(e);
      }
    }
    writeStored('divev.confirmed', confirmed);
    writeStored('divev.confirmedStates', states);
    set({ confirmed, confirmedStates: states, confirmSync: { at: get().now(), busy: false, counts, errors } });
    const failed = Object.entries(errors);
    if (failed.length > 0) toast('error', `Confirmations: ${failed.map(([id, t]) => `${id.toUpperCase()}: ${t}`).join('; ')}`);
    else if (!quiet)
      toast('ok', `Confirmations updated (${Object.entries(counts).map(([id, n]) => `${id.toUpperCase()} ${n}`).join(', ')})`);
  },
});
