import { describe, expect, it } from 'vitest';
import { TestCore } from '../test/testCore';
import type { AlertReq } from '../backend/types';
import { defaultSettings, type SettingsDocument } from '../settings';
import { ALERT_ROUTES, dispatchAlert, fillAlertText, matchWanted, parseWanted, TEST_CONTEXT, type AlertContext, type AlertEventId } from './dispatch';
import { noticeParts } from './notify';

interface Heard {
  notices: string[];
  played: { req: AlertReq; wait: boolean }[];
  spoken: AlertReq[];
}

/** Runs one dispatch against a scripted core and answers what reached each output. */
async function run(
  change: (d: SettingsDocument) => void,
  id: AlertEventId,
  ctx: AlertContext,
  opts: { test?: boolean; fail?: string } = {},
): Promise<Heard & { error: unknown }> {
  const d = defaultSettings();
  change(d);
  const heard: Heard = { notices: [], played: [], spoken: [] };
  const core = new TestCore({
    play_alert: (a) => {
      heard.played.push({ req: a!.req as AlertReq, wait: a!.wait as boolean });
      return opts.fail === undefined ? null : Promise.reject(opts.fail);
    },
  });
  let error: unknown = null;
  await dispatchAlert(
    { backend: core.backend(), notify: (t, b) => void heard.notices.push(b ? `${t}: ${b}` : t), pagePlay: (r) => void heard.spoken.push(r) },
    d,
    id,
    ctx,
    opts.test,
  ).catch((e) => (error = e));
  // The notice is sent beside the sound, one turn later.
  await Promise.resolve();
  return { ...heard, error };
}

const us20 = { call: 'K1ABC', country: 'United States', band: '20m' };
const none = () => {};

describe('the dispatcher routes each event by its settings', () => {
  it.each<[string, (d: SettingsDocument) => void, AlertEventId, AlertContext, boolean, string[], Partial<AlertReq>[]]>([
    // [case, settings, event, context, test mode, notices, requests played]
    ['logged contact with defaults', none, 'qso_logged', us20, false, ['QSO logged: K1ABC · United States · 20m'], [{ sound: 'rise', volume: 60, rate: 0 }]],
    ['sound off: the notice only', (d) => void (d.alerts.sound = false), 'qso_logged', us20, false, ['QSO logged: K1ABC · United States · 20m'], []],
    ['notices off: the sound only', (d) => void (d.alerts.desktop_notify = false), 'wanted', { call: 'VK9X', band: '15m' }, false, [], [{ sound: 'chime' }]],
    ['event off: nothing at all', (d) => void (d.alerts.events.wanted.on = false), 'wanted', us20, false, [], []],
    ['wanted spot notice', none, 'wanted', { call: 'VK9X', band: '15m' }, false, ['Wanted station spotted: VK9X · 15m'], [{ sound: 'chime' }]],
    ['new country speaks its name', none, 'new_dxcc', { call: 'JA1XYZ', band: '20m', country: 'Japan' }, false, ['New DXCC spotted: Japan · JA1XYZ · 20m'], [{ sound: 'fanfare', speak: 'New D X C C. Japan' }]],
    ['confirmation', none, 'confirmed', {}, false, ['New confirmation: QRZ, LoTW or eQSL has confirmed more of your contacts.'], [{ sound: 'rise' }]],
    ['silent and mute: no command', (d) => void (d.alerts.events.qso_logged.sound = 'none'), 'qso_logged', us20, false, ['QSO logged: K1ABC · United States · 20m'], []],
    ['mute but spoken', (d) => Object.assign(d.alerts.events.qso_logged, { sound: 'none', speak: true }), 'qso_logged', { call: 'VK9/K1ABC' }, false, ['QSO logged: VK9/K1ABC'], [{ sound: 'none', speak: 'V K 9 stroke K 1 A B C logged' }]],
    ['no call to speak: no speak sent', (d) => Object.assign(d.alerts.events.wanted, { speak: true, text: '{call}' }), 'wanted', {}, false, ['Wanted station spotted'], [{ sound: 'chime', speak: undefined }]],
    ['event device before the general one', (d) => { d.alerts.device = 'Speakers'; d.alerts.events.confirmed.device = 'Headset'; }, 'confirmed', {}, false, expect.any(Array) as never, [{ device: 'Headset' }]],
    ['general device and voice', (d) => Object.assign(d.alerts, { device: 'Speakers', voice: 'en-gb' }), 'wanted', us20, false, expect.any(Array) as never, [{ device: 'Speakers', voice: 'en-gb' }]],
    ['a file path with a tone is not sent', (d) => Object.assign(d.alerts.events.wanted, { file: '/x.wav' }), 'wanted', us20, false, expect.any(Array) as never, [{ sound: 'chime', file: undefined }]],
    ['file sound with a path', (d) => Object.assign(d.alerts.events.wanted, { sound: 'file', file: '/x.wav' }), 'wanted', us20, false, expect.any(Array) as never, [{ sound: 'file', file: '/x.wav' }]],
    ['file sound without a path sends none', (d) => Object.assign(d.alerts.events.wanted, { sound: 'file' }), 'wanted', us20, false, expect.any(Array) as never, [{ sound: 'file', file: undefined }]],
    ['test with everything off still sounds and notifies', (d) => Object.assign(d.alerts, { sound: false, desktop_notify: false }), 'confirmed', TEST_CONTEXT, true, ['New confirmation (test): QRZ, LoTW or eQSL has confirmed more of your contacts.'], [{ sound: 'rise' }]],
  ])('%s', async (_, change, id, ctx, test, notices, reqs) => {
    const h = await run(change, id, ctx, { test });
    expect(h.notices).toEqual(notices);
    expect(h.played.map((p) => p.req)).toEqual(reqs.map((r) => expect.objectContaining(Object.fromEntries(Object.entries(r).filter(([, v]) => v !== undefined)))));
    for (const r of reqs) for (const [k, v] of Object.entries(r)) if (v === undefined) expect(h.played[0].req).not.toHaveProperty(k);
    expect(h.played.every((p) => p.wait === test)).toBe(true);
    expect(h.error).toBe(null);
  });

  it('a failed request is spoken by the page; only the test passes the error on', async () => {
    const speaking = (d: SettingsDocument) => Object.assign(d.alerts.events.qso_logged, { speak: true });
    const real = await run(speaking, 'qso_logged', { call: 'W1AW' }, { fail: 'invalid args `req`' });
    expect(real.spoken).toEqual([{ sound: 'none', speak: 'W 1 A W logged', volume: 60 }]);
    expect(real.error).toBe(null);
    const test = await run(speaking, 'qso_logged', TEST_CONTEXT, { test: true, fail: "output device 'Nowhere' not found" });
    expect(test.spoken).toEqual([{ sound: 'none', speak: 'K 1 A B C logged', volume: 60 }]);
    expect(test.error).toBe("output device 'Nowhere' not found");
    // Without text to speak a failure stays silent.
    const mute = await run(none, 'qso_logged', us20, { fail: 'no answer' });
    expect(mute.spoken).toEqual([]);
  });

  it('every event has a default, a label and a notice', () => {
    const d = defaultSettings();
    expect(ALERT_ROUTES.map((r) => r.id)).toEqual(['new_dxcc', 'wanted', 'confirmed', 'qso_logged']);
    for (const r of ALERT_ROUTES) {
      expect(d.alerts.events[r.id]).toBeDefined();
      expect(r.notice(TEST_CONTEXT)?.title).toBe(r.label);
    }
  });
});

describe('spoken text', () => {
  it.each([
    ['New D X C C. {country}', { country: 'Japan' }, 'New D X C C. Japan'],
    ['{call} logged', { call: 'VK9/K1ABC' }, 'V K 9 stroke K 1 A B C logged'],
    ['{call}', {}, ''],
    ['{call} on {band}, {snr} dB', { call: 'dl1abc', band: '20m', snr: -12 }, 'dl1 abc on 20m, -12 dB'],
    ['  {country}   {band} ', { band: '40m' }, '40m'],
  ])('%s', (text, ctx, spoken) => expect(fillAlertText(text, ctx)).toBe(spoken));
});

describe('the wanted list', () => {
  it.each<[string[], string[], string | null]>([
    [[], ['K1ABC'], null],
    [['*'], ['ja1xyz'], 'JA1XYZ'],
    [['VK9*'], ['VK9X'], 'VK9X'],
    [['VK9*'], ['VK9XX'], 'VK9XX'],
    [['vk9*'], ['K1ABC', 'vk9x'], 'VK9X'],
    [['K1ABC'], ['K1ABC/P'], null],
    [['K1ABC'], ['k1abc'], 'K1ABC'],
    [['  ', ' k1abc '], ['K1ABC'], 'K1ABC'],
    [['3Y0*'], ['', '3Y0J'], '3Y0J'],
    [['VK9*'], ['VK8X'], null],
  ])('%j against %j', (list, calls, hit) => expect(matchWanted(list, calls)).toBe(hit));

  it('reads the typed field into upper-case entries', () => {
    expect(parseWanted('vk9*; 3y0*,k1abc')).toEqual(['VK9*', '3Y0*', 'K1ABC']);
    expect(parseWanted(' ,, ;  ')).toEqual([]);
  });
});

describe('the notification', () => {
  it('inside the program the body goes into the title; the demo keeps it apart', () => {
    expect(noticeParts('QSO logged', 'K1ABC · United States · 20m', true)).toEqual(['QSO logged: K1ABC · United States · 20m', { silent: true }]);
    expect(noticeParts('Update available', '', true)).toEqual(['Update available', { silent: true }]);
    expect(noticeParts('QSO logged', 'K1ABC', false)).toEqual(['QSO logged', { body: 'K1ABC', silent: true }]);
  });
});
