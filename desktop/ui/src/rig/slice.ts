// The radio's share of the store: the operating frequency and mode, the
// radio's status, tuning, and following the radio's dial.
import type { Mutate, StoreApi } from 'zustand';
import { errorText } from '../backend/api';
import { DEFAULT_RIG, type RigStatus } from '../backend/types';
import { reportForMode } from '../domain/bands';
import type { SliceCreator, StoreState } from '../store/slice';
import { bandOfKhz, catConfigOf, rigLinkLost, rigModeToOpMode, sameRig, sidebandFor } from './radio';

export interface RigSlice {
  rig: RigStatus;
  rigBusy: boolean;
  /** When the radio link came up; null while it is down. */
  rigSince: number | null;
  op: { khz: number; mode: string };
  sb: 'USB' | 'LSB';

  tuneTo(khz: number, mode?: string): void;
  setVoice(chip: string): void;
  setOpMode(mode: string): void;
  connectRig(quiet?: boolean): Promise<void>;
  disconnectRig(): Promise<void>;
}

declare module '../store/slice' {
  interface StoreState extends RigSlice {}
}

/** How long after the operator tuned the radio's reports do not move the operating state. */
const OWN_TUNE_MS = 2500;

export const createRigSlice: SliceCreator<RigSlice> = (set, get, { backend, work }) => {
  let lastUserTuneMs = 0;

  // The radio's dial moved: the operating state follows it unless the
  // operator tuned within the last 2.5 s.
  const followRig = (s: RigStatus) => {
    const now = get().now();
    if (!(s.freq_hz > 0) || now - lastUserTuneMs < OWN_TUNE_MS) return;
    const khz = Math.round(s.freq_hz / 10) / 100;
    const { op, sb } = get();
    const mode = rigModeToOpMode(s.mode, op.mode);
    const text = s.mode.trim().toUpperCase();
    const nextSb = text.startsWith('USB') ? 'USB' : text.startsWith('LSB') ? 'LSB' : sb;
    if (nextSb !== sb) set({ sb: nextSb });
    if (Math.abs(khz - op.khz) >= 0.005 || mode !== op.mode) {
      set({ op: { khz, mode } });
      if (mode !== op.mode) get().setOpMode(mode);
    }
  };

  // The core sends the radio's status only when it changes, so the operating
  // state cannot wait for the next report to follow the radio once the
  // operator's own tuning has had its time: it follows the last one then.
  let refollow: ReturnType<typeof setTimeout> | null = null;
  const ownTune = () => {
    lastUserTuneMs = get().now();
    if (refollow !== null) clearTimeout(refollow);
    refollow = setTimeout(() => {
      refollow = null;
      const s = get().rig;
      if (s.connected && s.online && get().settings.radio.follow_rig) followRig(s);
    }, OWN_TUNE_MS);
  };

  work.rigStatus = (s) => {
    if (!sameRig(s, get().rig)) set({ rig: s });
    if (s.connected && s.online && get().settings.radio.follow_rig) followRig(s);
  };

  return {
    rig: { ...DEFAULT_RIG },
    rigBusy: false,
    rigSince: null,
    op: { khz: 14200, mode: 'SSB' },
    sb: 'USB',

    tuneTo(khz, mode) {
      const connected = get().rig.connected;
      ownTune();
      const { op, sb } = get();
      const newMode = mode ?? op.mode;
      const bandChanged = bandOfKhz(khz) !== bandOfKhz(op.khz);
      const pickSb = newMode === 'SSB' && (bandChanged || mode !== undefined);
      const nextSb = pickSb ? sidebandFor(khz) : sb;
      set({ op: { khz, mode: newMode }, sb: nextSb });
      get().update((d) => ({ ...d, op: { ...d.op, khz, mode: newMode } }));
      if (!connected) return;
      const sendMode = newMode === 'SSB' && pickSb ? nextSb : mode !== undefined && ['CW', 'AM', 'FM'].includes(mode) ? mode : null;
      void backend
        .catSetFreq(Math.round(khz * 1000))
        .then(() => (sendMode ? backend.catSetMode(sendMode) : null))
        .catch((e) => get().toast('error', `Could not set the rig: ${errorText(e)}`));
    },

    setVoice(chip) {
      ownTune();
      const mode = chip === 'LSB' || chip === 'USB' ? 'SSB' : chip;
      if (chip === 'LSB' || chip === 'USB') set({ sb: chip });
      get().setOpMode(mode);
      if (get().rig.connected)
        backend.catSetMode(chip).catch((e) => get().toast('error', `Could not set the rig mode: ${errorText(e)}`));
    },

    setOpMode(mode) {
      set({ op: { ...get().op, mode } });
      get().update((d) => ({ ...d, op: { ...d.op, mode } }));
      const { entry, settings } = get();
      if (settings.logger.auto_rst && entry.call !== '') {
        const next = { ...entry, rstSent: reportForMode(entry.rstSent, mode), rstRcvd: reportForMode(entry.rstRcvd, mode) };
        if (next.rstSent !== entry.rstSent || next.rstRcvd !== entry.rstRcvd) set({ entry: next });
      }
    },

    async connectRig(quiet = false) {
      const { toast } = get();
      const radio = get().settings.radio;
      if (radio.connection === 'none') {
        if (!quiet)
          toast('info', 'Choose how your radio is connected (OmniRig, FlexRadio, FLRig, rigctld or a serial radio type) first.');
        return;
      }
      set({ rigBusy: true });
      try {
        const s = await backend.catConnect(catConfigOf(radio));
        set({ rig: s });
        if (s.online && s.freq_hz > 0 && get().settings.radio.follow_rig) followRig(s);
        if (s.online) toast('ok', `Rig connected: ${s.name}`);
        else toast('warn', `Connected to ${s.name}, but the rig is not answering yet (${s.detail || 'offline'}).`);
      } catch (e) {
        set({ rig: { ...DEFAULT_RIG, detail: errorText(e) } });
        if (!quiet) toast('error', errorText(e));
      } finally {
        set({ rigBusy: false });
      }
    },

    async disconnectRig() {
      try {
        await backend.catDisconnect();
      } catch {
        /* the page forgets the radio either way */
      }
      set({ rig: { ...DEFAULT_RIG } });
    },
  };
};

/**
 * Keeps `rigSince` in step with the radio link, in every window (pop-outs get
 * `rig` from the mirror): a link that was lost and is opened again counts
 * from its return.
 */
export function watchRigLink(store: Mutate<StoreApi<StoreState>, [['zustand/subscribeWithSelector', never]]>): void {
  store.subscribe(
    (s) => s.rig.connected && !rigLinkLost(s.rig),
    (up) => store.setState({ rigSince: up ? store.getState().now() : null }),
  );
}
