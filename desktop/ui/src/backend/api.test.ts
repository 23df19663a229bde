import { describe, expect, it } from 'vitest';
import type { Backend } from './api';
import { TestCore } from '../test/testCore';
import type { QsoDto } from './types';

const qso: QsoDto = {
  id: 0,
  call: 'K1ABC',
  grid: 'FN42',
  band: '20m',
  mode: 'SSB',
  freq_hz: 14_200_000,
  time_ms: 1_700_000_000_000,
  rst_sent: '59',
  rst_rcvd: '59',
  comment: '',
  my_call: 'N0CALL',
  my_grid: 'JN58',
  name: '',
  qth: '',
};

// method call → command name and the exact argument text the core receives
const cases: [string, (b: Backend) => Promise<unknown>, string, string][] = [
  ['info', (b) => b.info(), 'app_info', ''],
  ['loadSettings', (b) => b.loadSettings(), 'load_settings', ''],
  ['saveSettings', (b) => b.saveSettings('{"a":1}'), 'save_settings', '{"json":"{\\"a\\":1}"}'],
  ['saveSettings keeping the old file aside', (b) => b.saveSettings('{}', true), 'save_settings', '{"json":"{}","aside":true}'],
  ['logQso with a folder', (b) => b.logQso('<CALL:1>K<EOR>', 'C:/x'), 'log_qso', '{"adif":"<CALL:1>K<EOR>","dir":"C:/x"}'],
  ['logQso with an empty folder', (b) => b.logQso('x', ''), 'log_qso', '{"adif":"x","dir":null}'],
  ['openLogFolder with blanks', (b) => b.openLogFolder('   '), 'open_log_folder', '{"dir":null}'],
  ['openLogFolder trims', (b) => b.openLogFolder(' /logs '), 'open_log_folder', '{"dir":"/logs"}'],
  ['writeBinaryFile', (b) => b.writeBinaryFile('a.png', 'AAAA'), 'write_binary_file', '{"name":"a.png","base64":"AAAA","dir":null}'],
  ['writeTextFile bare', (b) => b.writeTextFile('a.txt', 'hi'), 'write_text_file', '{"name":"a.txt","content":"hi","dir":null,"append":false}'],
  ['writeTextFile full', (b) => b.writeTextFile('a.txt', 'hi', '/d', true), 'write_text_file', '{"name":"a.txt","content":"hi","dir":"/d","append":true}'],
  ['sendPing', (b) => b.sendPing('id', 'en-GB', 'start'), 'send_ping', '{"installId":"id","locale":"en-GB","state":"start"}'],
  ['catSetFreq', (b) => b.catSetFreq(7_100_000), 'cat_set_freq', '{"hz":7100000}'],
  ['catDisconnect', (b) => b.catDisconnect(), 'cat_disconnect', ''],
  ['playAlert without wait', (b) => b.playAlert({ sound: 'ding', volume: 50 }), 'play_alert', '{"req":{"sound":"ding","volume":50},"wait":false}'],
  ['findDecoderLog', (b) => b.findDecoderLog(), 'find_decoder_log', '{}'],
  ['qsoAdd without nth', (b) => b.qsoAdd(qso), 'qso_add', JSON.stringify({ qso, nth: null })],
  ['qsoList without sort and desc', (b) => b.qsoList({ search: '', limit: 1, offset: 0 }), 'qso_list', '{"search":"","limit":1,"offset":0}'],
  ['qsoList full', (b) => b.qsoList({ search: 'k', limit: 5, offset: 10, sort: 'call', desc: false }), 'qso_list', '{"search":"k","limit":5,"offset":10,"sort":"call","desc":false}'],
  ['qsoPrevious', (b) => b.qsoPrevious('K1ABC', 5), 'qso_previous', '{"call":"K1ABC","limit":5}'],
  ['qsoImportDashboard', (b) => b.qsoImportDashboard(), 'qso_import_dashboard', '{"path":null}'],
  ['qsoMergeOpen', (b) => b.qsoMergeOpen(), 'qso_merge_open', '{"path":null}'],
  ['qsoMergeBatch', (b) => b.qsoMergeBatch(3), 'qso_merge_batch', '{"merge":3}'],
  ['qsoExportAdif', (b) => b.qsoExportAdif('x.adi'), 'qso_export_adif', '{"name":"x.adi"}'],
  ['svcConfirmed without since', (b) => b.svcConfirmed('lotw', 'u', 'p'), 'svc_confirmed', '{"source":"lotw","a":"u","b":"p","since":null}'],
  ['clusterConnect', (b) => b.clusterConnect('dx.example.net', 7300, 'N0CALL'), 'cluster_connect', '{"host":"dx.example.net","port":7300,"call":"N0CALL"}'],
  ['svcPsk', (b) => b.svcPsk('N0CALL', 3600), 'svc_psk', '{"call":"N0CALL","sinceS":3600}'],
  ['svcSolar', (b) => b.svcSolar(), 'svc_solar', '{}'],
  ['readLogFile', (b) => b.readLogFile('/l.adi'), 'read_log_file', '{"path":"/l.adi","sinceMs":null}'],
  ['logFileOpen', (b) => b.logFileOpen('/l.adi'), 'log_file_open', '{"path":"/l.adi"}'],
  // Window operations go to the bridge's windowOp by operation name.
  ['windows.get', (b) => b.windows.get('main'), 'window:get', '{"label":"main"}'],
  ['windows.setOuter', (b) => b.windows.setOuter('popout-log', { x: -1920, y: 0, w: 900, h: 600 }), 'window:set', '{"label":"popout-log","x":-1920,"y":0,"w":900,"h":600}'],
  ['windows.maximize', (b) => b.windows.maximize('main', false), 'window:maximize', '{"label":"main","on":false}'],
  ['windows.screens', (b) => b.windows.screens(), 'window:screens', '{}'],
  ['windows.open', (b) => b.windows.open('popout-map', 'Map - ZOR ZE Riruru', 1100, 700), 'window:open', '{"label":"popout-map","title":"Map - ZOR ZE Riruru","w":1100,"h":700}'],
  ['windows.focus', (b) => b.windows.focus('popout-map'), 'window:focus', '{"label":"popout-map"}'],
  ['windows.emit', (b) => b.windows.emit('vx-mirror', { t: 'hello', from: 'a' }), 'window:emit', '{"name":"vx-mirror","payload":{"t":"hello","from":"a"}}'],
];

describe('desktop back end', () => {
  it.each(cases)('%s sends the exact arguments', async (_label, callIt, name, argsJson) => {
    const core = new TestCore();
    core.handlers[name] = () => null;
    await callIt(core.backend());
    expect(core.calls.map((c) => [c.name, c.argsJson])).toEqual([[name, argsJson]]);
  });

  it('resolves with the answer and rejects with the core sentence unchanged', async () => {
    const core = new TestCore({ net_check: () => 31, qso_use_path: () => Promise.reject('unable to open database file') });
    const b = core.backend();
    await expect(b.netCheck()).resolves.toBe(31);
    await expect(b.qsoUsePath('/x')).rejects.toBe('unable to open database file');
    // A command the core does not have yet fails like any other.
    await expect(b.svcSolar()).rejects.toBe('Command svc_solar not found');
  });

  it('sends frontend_ready only once the close listener stands', async () => {
    const core = new TestCore({ frontend_ready: () => null });
    const b = core.backend();
    const sub = await b.subscribe();
    expect(core.named('frontend_ready')).toHaveLength(0);
    let closes = 0;
    const rigs: unknown[] = [];
    await sub.events.onCloseRequested(() => closes++);
    expect(core.listeners.get('close-requested')?.size).toBe(1);
    expect(core.named('frontend_ready')).toEqual([expect.objectContaining({ argsJson: '' })]);
    await sub.events.onRigStatus((s) => rigs.push(s));
    core.emit('close-requested', null);
    core.emit('rig-status', { connected: true });
    expect([closes, rigs]).toEqual([1, [{ connected: true }]]);
    sub.dispose();
    core.emit('close-requested', null);
    core.emit('rig-status', { connected: false });
    expect([closes, rigs.length]).toEqual([1, 1]);
  });

  it('pickers pass title and filters and answer a path or null', async () => {
    const core = new TestCore();
    const b = core.backend();
    core.pickAnswer = '/home/op/logs';
    await expect(b.pickFolder('Backup folder')).resolves.toBe('/home/op/logs');
    core.pickAnswer = null;
    await expect(b.pickWav()).resolves.toBeNull();
    core.pickAnswer = ['/a', '/b'];
    await expect(b.pickLog()).resolves.toBeNull();
    expect(core.picks).toEqual([
      { kind: 'folder', title: 'Backup folder' },
      { kind: 'file', title: '', filters: [{ name: 'WAV audio', extensions: ['wav'] }] },
      {
        kind: 'file',
        title: '',
        filters: [
          { name: 'ADIF log or ZOR log', extensions: ['adi', 'adif', 'sqlite3', 'db'] },
          { name: 'All files', extensions: ['*'] },
        ],
      },
    ]);
  });
});
