// The store's actions that the radio's events and other parts of the page
// call, and the combining of the areas' slices.
import { describe, expect, it, vi } from 'vitest';
import { demoBackend } from '../backend/demo';
import type { RigStatus } from '../backend/types';
import { combineSlices } from './store';
import { last, start, T0 } from '../test/storeFixture';

describe('radio events', () => {
  const status = (p: Partial<RigStatus>): RigStatus => ({ connected: true, online: true, freq_hz: 14_074_000, mode: 'USB', tx: false, name: 'r', detail: '', ...p });

  it('replaces rig only on a change, follows the radio and notes when the link came up', async () => {
    const { core, store } = await start();
    core.emit('rig-status', status({}));
    const rig = store.getState().rig;
    expect([store.getState().op, store.getState().rigSince]).toEqual([{ khz: 14074, mode: 'SSB' }, T0]);
    core.emit('rig-status', status({}));
    expect(store.getState().rig).toBe(rig);
    core.emit('rig-status', status({ freq_hz: 7_035_130, mode: 'CW' }));
    expect(store.getState().op).toEqual({ khz: 7035.13, mode: 'CW' });
    // A radio report right after the operator tuned does not undo the tuning.
    store.getState().tuneTo(21_074, 'FT8');
    core.emit('rig-status', status({ freq_hz: 7_035_000, mode: 'CW' }));
    expect(store.getState().op).toEqual({ khz: 21_074, mode: 'FT8' });
    core.emit('rig-status', status({ connected: false, online: false }));
    expect(store.getState().rigSince).toBeNull();
  });

  it('counts the link as down while the core opens it again, and up from its return', async () => {
    const { core, store } = await start();
    core.emit('rig-status', status({}));
    expect(store.getState().rigSince).toBe(T0);
    const lost = status({ online: false, freq_hz: 0, mode: '', name: '', detail: 'lost rigctld at 127.0.0.1:4532: connection refused; trying again' });
    core.emit('rig-status', lost);
    expect(store.getState().rigSince).toBeNull();
    // A radio silent behind a working link keeps its link's start.
    await vi.advanceTimersByTimeAsync(60_000);
    core.emit('rig-status', status({}));
    expect(store.getState().rigSince).toBe(T0 + 60_000);
    core.emit('rig-status', status({ online: false, detail: 'rigctld could not read the frequency (RPRT -11)' }));
    expect(store.getState().rigSince).toBe(T0 + 60_000);
  });

  it('tunes the radio and reports a failure of it', async () => {
    const { core, store } = await start({ handlers: { cat_set_freq: () => null, cat_set_mode: () => Promise.reject('the rig is not connected (Settings > Radio & PTT)') } });
    core.emit('rig-status', status({ freq_hz: 14_200_000 }));
    store.getState().tuneTo(7100);
    await vi.advanceTimersByTimeAsync(0);
    expect(core.calls.filter((c) => c.name.startsWith('cat_set')).map((c) => c.argsJson)).toEqual(['{"hz":7100000}', '{"mode":"LSB"}']);
    expect(last(store.getState().toasts)?.text).toBe('Could not set the rig: the rig is not connected (Settings > Radio & PTT)');
    expect([store.getState().sb, store.getState().settings.op]).toEqual(['LSB', { khz: 7100, mode: 'SSB' }]);
  });
});
describe('actions other parts of the page call', () => {
  it('connectRig without a connection asks the operator to choose one', async () => {
    const { core, store } = await start();
    await store.getState().connectRig();
    expect(core.named('cat_connect')).toHaveLength(0);
    expect(store.getState().toasts.map((t) => [t.kind, t.text])).toEqual([
      ['info', 'Choose how your radio is connected (OmniRig, FlexRadio, FLRig, rigctld or a serial radio type) first.'],
    ]);
  });

  it('connectRig warns about a radio that does not answer, and shows a failure unless quiet', async () => {
    const answers: (() => unknown)[] = [
      () => ({ connected: true, online: false, freq_hz: 0, mode: '', tx: false, name: 'flrig', detail: '' }),
      () => Promise.reject('Connection refused'),
    ];
    const { store } = await start({ stored: { radio: { connection: 'flrig', auto_connect: false } }, handlers: { cat_connect: () => answers.shift()!() } });
    await store.getState().connectRig();
    await store.getState().connectRig();
    expect(store.getState().toasts.map((t) => [t.kind, t.text])).toEqual([
      ['warn', 'Connected to flrig, but the rig is not answering yet (offline).'],
      ['error', 'Connection refused'],
    ]);
    expect(store.getState().rig.detail).toBe('Connection refused');
  });

  it('setOpMode replaces only the standard reports of an entry with a call', async () => {
    const { store } = await start();
    store.setState({ entry: { ...store.getState().entry, call: 'K1ABC', rstSent: '59', rstRcvd: '55' } });
    store.getState().setOpMode('CW');
    expect([store.getState().entry.rstSent, store.getState().entry.rstRcvd, store.getState().settings.op.mode]).toEqual(['599', '55', 'CW']);
    store.getState().setOpMode('FT8');
    expect(store.getState().entry.rstSent).toBe('-10');
  });

  it('fetchPsk keeps an error-free answer for 4 minutes and asks again at once after a failure', async () => {
    const answers: (() => unknown)[] = [
      () => [{ receiver: 'G4X', locator: 'IO91', freq_hz: 1, time_s: 1, mode: 'FT8', snr: -1 }],
      () => Promise.reject('Error: timed out'),
      () => [],
    ];
    const { core, store } = await start({ stored: { station: { call: ' N0CALL ' } }, handlers: { svc_psk: () => answers.shift()!() } });
    await store.getState().fetchPsk(15);
    await vi.advanceTimersByTimeAsync(180_000);
    await store.getState().fetchPsk(1440);
    expect(core.named('svc_psk').map((c) => c.args)).toEqual([{ call: 'N0CALL', sinceS: 3600 }]);
    await vi.advanceTimersByTimeAsync(60_000);
    await store.getState().fetchPsk(1440);
    expect(store.getState().psk).toMatchObject({ error: 'timed out', reports: [{ receiver: 'G4X' }] });
    await store.getState().fetchPsk();
    expect(core.named('svc_psk').map((c) => c.args?.sinceS)).toEqual([3600, 86400, 3600]);
  });

  it('syncConfirmations keeps what one source gave when another fails, and says which failed', async () => {
    const { store } = await start({
      stored: { services: { qrz_key: ' KEY ', lotw_user: 'op', lotw_pass: 'pw', eqsl_user: 'op', eqsl_pass: '' } },
      handlers: {
        svc_confirmed: (a) =>
          a?.source === 'qrz' ? Promise.reject('QRZ Logbook API key is not valid') : [{ call: 'K1ABC', band: '', mode: '', grid: '', state: 'XX', country: '' }],
      },
    });
    await store.getState().syncConfirmations();
    const s = store.getState();
    expect(s.confirmed).toEqual({ K1ABC: ['?'] });
    expect(s.confirmedStates).toEqual({});
    expect(s.confirmSync).toMatchObject({ busy: false, counts: { lotw: 1 }, errors: { qrz: 'QRZ Logbook API key is not valid' } });
    expect(s.toasts.map((t) => [t.kind, t.text])).toEqual([['error', 'Confirmations: QRZ: QRZ Logbook API key is not valid']]);
  });

  it('syncConfirmations without a source says so unless quiet', async () => {
    const { store } = await start();
    await store.getState().syncConfirmations(true);
    expect(store.getState().toasts).toEqual([]);
    await store.getState().syncConfirmations();
    expect(store.getState().toasts.map((t) => t.text)).toEqual(['No confirmation service is set up. Add QRZ, LoTW or eQSL in Settings, Online services.']);
  });

  it('edits the cluster node lists and keeps cluster_auto in step with the auto list', async () => {
    const { core, store } = await start({ handlers: { cluster_disconnect: () => Promise.reject('gone') } });
    const services = () => store.getState().settings.services;
    const kept = services().cluster_hosts;
    store.getState().clusterList({ add: 'b.example:7300' });
    store.getState().clusterList({ auto: { host: 'b.example:7300', on: true } });
    expect([services().cluster_hosts, services().cluster_auto_hosts, services().cluster_auto]).toEqual([[...kept, 'b.example:7300'], ['b.example:7300'], true]);
    store.getState().clusterList({ remove: 'b.example:7300' });
    expect([services().cluster_hosts, services().cluster_auto_hosts, services().cluster_auto]).toEqual([kept, [], false]);
    store.setState({ clusterStatus: { 'b.example:7300': 'connected', 'a:23': 'connected' } });
    await store.getState().clusterDisconnect('b.example:7300');
    expect(core.named('cluster_disconnect')[0].args).toEqual({ host: 'b.example', port: 7300 });
    expect(store.getState().clusterStatus).toEqual({ 'a:23': 'connected' });
  });

  it('clusterConnect marks the node connecting, or shows the refusal', async () => {
    const { store } = await start({
      handlers: { cluster_connect: (a) => (a?.call === '' ? Promise.reject('Set your callsign in Settings first: the cluster asks who you are.') : null) },
    });
    await store.getState().clusterConnect('a.example:23');
    expect(store.getState().clusterStatus).toEqual({});
    expect(store.getState().toasts.map((t) => t.text)).toEqual(['Set your callsign in Settings first: the cluster asks who you are.']);
    store.getState().update((d) => ({ ...d, station: { ...d.station, call: 'N0CALL' } }));
    await store.getState().clusterConnect('a.example:23');
    expect(store.getState().clusterStatus).toEqual({ 'a.example:23': 'connecting' });
  });
});
describe('combining the slices', () => {
  it('refuses two slices that define the same name, so one cannot silently replace the other', () => {
    const env = { backend: demoBackend(), deps: { backend: demoBackend() }, notify: () => {}, saver: { schedule() {}, flush: async () => {}, keepAside() {} }, work: {} };
    const mine = () => ({ mine: 1, shared: () => 'first' });
    const theirs = () => ({ theirs: 2, shared: () => 'second' });
    expect(combineSlices([mine, () => ({ theirs: 2 })], () => {}, () => ({}) as never, env)).toEqual({ mine: 1, shared: expect.any(Function), theirs: 2 });
    expect(() => combineSlices([mine, theirs], () => {}, () => ({}) as never, env)).toThrow('Two store slices both define "shared".');
  });
});
