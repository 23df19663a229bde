// What the Health view and the Services pill list: one row per thing the
// logbook depends on, with a tone and a sentence, and the "Check now" action.
import type { Backend } from '../backend/api';
import type { RigStatus, SolarData, SystemStats } from '../backend/types';
import { autoClusterHosts, nodeState, type PskState } from '../cluster';
import { rigLinkLost } from '../rig';
import { svcSig, testService, type ConfirmSync, type SvcResult } from '../services';
import { radioKind, type SettingsDocument } from '../settings';
import type { NetState } from '../store/core';
import { formatAgo, formatGB, formatMB, formatSpan } from '../store/format';

export type HealthTone = 'ok' | 'warn' | 'bad' | null;

export interface IntegrationRow {
  name: string;
  tone: HealthTone;
  text: string;
}

/** The store fields the rows are made from. */
export interface HealthInputs {
  settings: SettingsDocument;
  rig: RigStatus;
  rigSince: number | null;
  net: NetState;
  svcStatus: Record<string, SvcResult & { at: number }>;
  confirmSync: ConfirmSync | null;
  clusterStatus: Record<string, string>;
  psk: PskState | null;
  solar: SolarData | null;
}

function radioRow(h: HealthInputs, now: number): IntegrationRow {
  const name = 'Radio';
  const n = radioKind(String(h.settings.radio.connection))?.link;
  if (!n) return { name, tone: null, text: 'No radio control set up (Settings, Radio & PTT)' };
  const { rig, rigSince } = h;
  // The link is down while the core opens it again: its own words say why.
  if (rigLinkLost(rig)) return { name, tone: 'bad', text: rig.detail };
  if (rig.connected && rig.online) {
    let text = `Connected through ${n}`;
    if (rig.name !== '') text += ` · ${rig.name}`;
    if (rig.freq_hz !== 0) text += ` · ${(rig.freq_hz / 1e6).toFixed(4)} MHz`;
    if (rigSince !== null) text += ` · up ${formatSpan(now - rigSince)}`;
    return { name, tone: 'ok', text };
  }
  if (rig.connected)
    return { name, tone: 'warn', text: `${n} is running but the radio is not answering${rigSince !== null ? ` · link up ${formatSpan(now - rigSince)}` : ''}` };
  return { name, tone: 'bad', text: `Not connected through ${n}` };
}

function internetRow({ net }: HealthInputs, now: number): IntegrationRow {
  const name = 'Internet';
  if (net.up === null) return { name, tone: null, text: 'Checking…' };
  if (net.up) {
    let text = 'Connected';
    if (net.since !== null) text += ` for ${formatSpan(now - net.since)}`;
    if (net.ms !== null) text += ` · ${net.ms} ms`;
    text += net.lastDrop !== null ? ` · last dropped ${formatAgo(net.lastDrop, now)}` : ' · no drop-outs this session';
    return { name, tone: 'ok', text };
  }
  return { name, tone: 'bad', text: `No connection${net.lastDrop !== null ? ` since ${formatAgo(net.lastDrop, now)}` : ''}` };
}

/** The last test of a service, when it was made with the credentials now set. */
function tested(h: HealthInputs, id: string, sig: string): { tone: HealthTone; text: string } | null {
  const r = h.svcStatus[id];
  return r && r.sig === sig ? { tone: r.ok ? 'ok' : 'bad', text: r.msg } : null;
}

function keyRow(h: HealthInputs, name: string, id: string, key: string, upload: boolean, noKey: string): IntegrationRow {
  if (key.trim() === '') return { name, tone: null, text: noKey };
  const t = tested(h, id, svcSig(key));
  if (t) return { name, ...t };
  return upload ? { name, tone: 'ok', text: 'Uploading each QSO' } : { name, tone: null, text: 'Key saved, auto upload off' };
}

function confirmRow(h: HealthInputs, name: string, id: string, user: string, pass: string, now: number): IntegrationRow {
  if (user.trim() === '' || pass === '') return { name, tone: null, text: 'No login saved' };
  const t = tested(h, id, svcSig(user, pass));
  if (t) return { name, ...t };
  const c = h.confirmSync;
  if (c?.busy) return { name, tone: 'warn', text: 'Checking…' };
  if (c && typeof c.errors[id] === 'string') return { name, tone: 'bad', text: c.errors[id] };
  if (c && typeof c.counts[id] === 'number') return { name, tone: 'ok', text: `${c.counts[id]} confirmations · ${formatAgo(c.at, now)}` };
  return { name, tone: 'warn', text: 'Not checked yet this session' };
}

function clusterRows({ clusterStatus, settings }: HealthInputs): IntegrationRow[] {
  const nodes = Object.entries(clusterStatus);
  if (nodes.length === 0) return [{ name: 'DX cluster', tone: null, text: settings.services.cluster_auto === true ? 'Not connected' : 'Off' }];
  const anyUp = nodes.some(([, t]) => nodeState(String(t)) === 'connected');
  return nodes.map(([node, raw]) => {
    const text = String(raw);
    const state = nodeState(text);
    let tone: HealthTone;
    if (state === 'connected') tone = 'ok';
    else if (state === 'connecting') tone = 'warn';
    else if (state === 'disconnected') tone = null;
    // A failed node is only a warning while another one brings spots.
    else tone = anyUp ? 'warn' : 'bad';
    return { name: `Cluster ${node}`, tone, text };
  });
}

function pskRow({ settings, psk }: HealthInputs, now: number): IntegrationRow {
  const name = 'PSK Reporter';
  if (settings.services.psk_on !== true) return { name, tone: null, text: 'Off' };
  if (psk === null) return { name, tone: null, text: 'Not asked yet' };
  if (psk.error !== null) return { name, tone: 'bad', text: psk.error };
  return { name, tone: 'ok', text: `${psk.reports.length} reports · ${formatAgo(psk.at, now)}` };
}

function solarRow({ solar }: HealthInputs): IntegrationRow {
  const name = 'Solar data';
  if (solar && solar.flux !== null && solar.flux !== undefined)
    return { name, tone: 'ok', text: `SFI ${solar.flux}${solar.k_index !== null && solar.k_index !== undefined ? ` · K ${solar.k_index}` : ''}` };
  return { name, tone: 'warn', text: 'No data yet' };
}

/** The integration rows, in the order they are listed. */
export function integrationRows(h: HealthInputs, now: number = Date.now()): IntegrationRow[] {
  const sv = h.settings.services;
  const qrzLookup: IntegrationRow = (() => {
    const name = 'QRZ lookup';
    if (sv.qrz_user.trim() === '' || sv.qrz_pass === '') return { name, tone: null, text: 'No login saved' };
    const t = tested(h, 'qrzxml', svcSig(sv.qrz_user, sv.qrz_pass));
    if (t) return { name, ...t };
    return sv.qrz_lookup ? { name, tone: 'ok', text: `On for ${sv.qrz_user.trim()}` } : { name, tone: null, text: 'Set up but switched off' };
  })();
  return [
    radioRow(h, now),
    internetRow(h, now),
    qrzLookup,
    keyRow(h, 'QRZ Logbook', 'qrz', sv.qrz_key, sv.qrz_upload === true, 'No API key'),
    keyRow(h, 'QSL Master', 'qslmaster', sv.qslmaster_key, sv.qslmaster_upload === true, 'No key'),
    confirmRow(h, 'LoTW', 'lotw', sv.lotw_user, sv.lotw_pass, now),
    confirmRow(h, 'eQSL', 'eqsl', sv.eqsl_user, sv.eqsl_pass, now),
    ...clusterRows(h),
    pskRow(h, now),
    solarRow(h),
  ];
}

/** The PC's and the program's load, from a `sys_stats` answer. */
export function loadRows(s: SystemStats): IntegrationRow[] {
  const memPct = s.mem_total > 0 ? (s.mem_used / s.mem_total) * 100 : 0;
  return [
    { name: 'CPU', tone: s.cpu > 90 ? 'bad' : s.cpu > 75 ? 'warn' : 'ok', text: `${Math.round(s.cpu)}% of the whole PC` },
    {
      name: 'Memory',
      tone: memPct > 92 ? 'bad' : memPct > 80 ? 'warn' : 'ok',
      text: `${formatGB(s.mem_used)} of ${formatGB(s.mem_total)} in use (${Math.round(memPct)}%)`,
    },
    { name: 'This program', tone: null, text: `${s.app_cpu.toFixed(1)}% CPU · ${formatMB(s.app_mem)} memory (the window itself is extra)` },
  ];
}

/** The Services pill's text for `n` rows in trouble. */
export function servicesPillText(n: number): string {
  return n === 0 ? 'Services' : `Services · ${n} problem${n === 1 ? '' : 's'}`;
}

export const CLUSTER_CHECK_STEP_MS = 1200;

/** What "Check now" needs of the store. */
export interface CheckStore {
  getState(): HealthInputs & {
    setSvcStatus(id: string, r: SvcResult): void;
    fetchPsk(): Promise<void>;
    clusterConnect(node: string): Promise<void>;
  };
  setState(patch: { psk: null }): void;
}

/**
 * "Check now": tests every service that is set up, all at once; then asks
 * for the reception reports afresh; then dials the auto-connect nodes that
 * are down, 1.2 s apart. Never fails.
 */
export async function checkAllServices(store: CheckStore, backend: Pick<Backend, 'svcTest'>, later = (fn: () => void, ms: number) => void setTimeout(fn, ms)): Promise<void> {
  const sv = store.getState().settings.services;
  const tests: [string, string, string][] = [];
  if (sv.qrz_user.trim() !== '' && sv.qrz_pass !== '') tests.push(['qrzxml', sv.qrz_user, sv.qrz_pass]);
  if (sv.qrz_key.trim() !== '') tests.push(['qrz', sv.qrz_key, '']);
  if (sv.qslmaster_key.trim() !== '') tests.push(['qslmaster', sv.qslmaster_key, '']);
  if (sv.lotw_user.trim() !== '' && sv.lotw_pass !== '') tests.push(['lotw', sv.lotw_user, sv.lotw_pass]);
  if (sv.eqsl_user.trim() !== '' && sv.eqsl_pass !== '') tests.push(['eqsl', sv.eqsl_user, sv.eqsl_pass]);

  await Promise.allSettled(tests.map(([id, a, b]) => testService((r) => store.getState().setSvcStatus(id, r), backend, id, a, b)));

  try {
    if (store.getState().settings.services.psk_on === true) {
      store.setState({ psk: null });
      await store.getState().fetchPsk();
    }
  } catch {
    /* fetchPsk reports its own failures */
  }

  const s = store.getState();
  if (s.settings.station.call.trim() === '') return;
  autoClusterHosts(s.settings.services).forEach((node, i) => {
    const state = nodeState(store.getState().clusterStatus[node]);
    if (state === 'none' || state === 'disconnected') later(() => void store.getState().clusterConnect(node), i * CLUSTER_CHECK_STEP_MS);
  });
}
