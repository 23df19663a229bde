import { describe, expect, it } from 'vitest';
import { DEFAULT_RIG, type RigStatus, type SolarData } from '../backend/types';
import { logPill, radioButton, radioStatusLine, rigPill, solarPill } from './strip';

const rig = (p: Partial<RigStatus>): RigStatus => ({ ...DEFAULT_RIG, ...p });
const on = rig({ connected: true, online: true, freq_hz: 7_074_000, mode: 'PKTUSB', tx: true, name: 'rigctld 127.0.0.1:4532' });
const silent = rig({ connected: true, name: 'flrig 127.0.0.1:12345', detail: 'flrig did not answer' });
const failed = rig({ detail: 'Connection refused' });

describe('what the strips and the Radio page say about the radio', () => {
  it.each([
    ['answering', on, false, 'Rig on', 'Connected: rigctld 127.0.0.1:4532. Click to disconnect.'],
    ['not answering', silent, false, 'Rig offline', 'The radio is not answering. Click to disconnect.'],
    ['not connected', DEFAULT_RIG, false, 'Connect rig', 'Connect to the radio set up in Settings > Radio'],
    ['connecting', failed, true, 'Connecting…', 'Connect to the radio set up in Settings > Radio'],
  ])('the radio button %s', (_, r, busy, label, title) => {
    expect(radioButton(r, busy)).toEqual({ label, title });
  });

  it.each([
    ['answering', on, { text: 'Rig 7.0740 PKTUSB', title: 'rigctld 127.0.0.1:4532', tone: 'ok' }],
    ['answering without a mode', rig({ connected: true, online: true, freq_hz: 14_200_000, name: 'x' }), { text: 'Rig 14.2000', title: 'x', tone: 'ok' }],
    ['not answering', silent, { text: 'Rig offline', title: 'flrig did not answer', tone: 'warn' }],
    ['not answering, no reason', rig({ connected: true, name: 'OmniRig rig 1' }), { text: 'Rig offline', title: 'OmniRig rig 1', tone: 'warn' }],
    [
      'lost and trying again',
      rig({ connected: true, detail: 'lost rigctld at 127.0.0.1:4532: connection refused; trying again' }),
      { text: 'Rig offline', title: 'lost rigctld at 127.0.0.1:4532: connection refused; trying again', tone: 'warn' },
    ],
    [
      'not connected',
      failed,
      { text: 'No rig · manual', title: 'Frequency and mode are typed or chosen here until a radio is connected', tone: 'dim' },
    ],
  ])('the rig pill %s', (_, r, want) => {
    expect(rigPill(r)).toEqual(want);
  });

  it.each([
    ['answering', on, 'rigctld 127.0.0.1:4532 · 7.074000 MHz PKTUSB', 'ok'],
    ['not answering', silent, 'flrig 127.0.0.1:12345 · flrig did not answer', 'warn'],
    ['not answering, no detail', rig({ connected: true, name: 'OmniRig rig 1' }), 'OmniRig rig 1 · offline', 'warn'],
    ['after a failed poll (no name)', rig({ connected: true, detail: 'rigctld closed the connection' }), 'rigctld closed the connection', 'warn'],
    ['after a failed connect', failed, 'not connected: Connection refused', 'dim'],
    ['not connected', DEFAULT_RIG, 'not connected', 'dim'],
  ])('the status line %s', (_, r, text, tone) => {
    expect(radioStatusLine(r)).toEqual({ text, tone });
  });

  const solar = (flux: number | null, k: number | null): SolarData => ({ updated: null, flux, a_index: null, k_index: k, sunspots: null, bands: [] });
  it.each([
    [solar(151, 2.33), 'SFI 151 · K 2.33'],
    [solar(151, 0), 'SFI 151 · K 0'],
    [solar(98, null), 'SFI 98'],
    [solar(null, 3), null],
    [null, null],
  ])('the solar pill for %j is %j', (s, text) => {
    expect(solarPill(s)).toBe(text);
  });

  it.each([
    [{ path: '/a', shared: false, count: 123456 }, 'Own log · 123,456 QSOs'],
    [{ path: '/b', shared: true, count: 0 }, 'Log shared with ZOR Decoder · 0 QSOs'],
  ])('the log pill for %j', (where, text) => {
    expect(logPill(where, 'en-GB')).toBe(text);
  });
});
