import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import answerRoutes from './answerRoutes.json';

// A stand-in for the web channel's `core` object that records each message
// it is sent, and answers a call when the test says so.
function fakeCore() {
  const sent: unknown[][] = [];
  let replyFn: (id: string, ok: boolean, json: string) => void = () => {};
  const core = {
    invoke: (...a: unknown[]) => void sent.push(['invoke', ...a]),
    invokeAll: (calls: string[]) => void sent.push(['invokeAll', calls]),
    pickFolder: (...a: unknown[]) => void sent.push(['pickFolder', ...a]),
    pickFile: (...a: unknown[]) => void sent.push(['pickFile', ...a]),
    windowOp: (...a: unknown[]) => void sent.push(['windowOp', ...a]),
    reply: { connect: (cb: typeof replyFn) => void (replyFn = cb) },
    coreEvent: { connect: () => {} },
  };
  class QWebChannel {
    constructor(_transport: unknown, ready: (ch: unknown) => void) {
      ready({ objects: { core } });
    }
  }
  vi.stubGlobal('window', { qt: { webChannelTransport: {} }, QWebChannel });
  return { sent, reply: (id: string, ok: boolean, json: string) => replyFn(id, ok, json) };
}

const nextTask = () => new Promise((r) => setTimeout(r, 0));

describe('bridge', () => {
  let core: ReturnType<typeof fakeCore>;
  let bridge: typeof import('./bridge');
  beforeEach(async () => {
    vi.resetModules();
    core = fakeCore();
    bridge = await import('./bridge');
  });
  afterEach(() => vi.unstubAllGlobals());

  it('sends the calls of one task as one message, other requests in their place, and answers each call by its id', async () => {
    const a = bridge.invoke('app_info');
    const b = bridge.invoke('qso_list', { limit: 1 });
    const w = bridge.windowOp('get', { label: 'main' });
    const c = bridge.invoke('cat_status');
    const d = bridge.invoke('cluster_poll', { after: 0 });
    await nextTask();
    expect(core.sent).toEqual([
      ['invokeAll', ['1', 'app_info', '', '2', 'qso_list', '{"limit":1}']],
      ['windowOp', '3', 'get', '{"label":"main"}'],
      ['invokeAll', ['4', 'cat_status', '', '5', 'cluster_poll', '{"after":0}']],
    ]);
    // Answers come in any order; each settles its own call.
    core.reply('5', false, 'Cluster is not connected');
    core.reply('3', true, 'null');
    core.reply('1', true, '{"name":"x"}');
    core.reply('4', true, '');
    core.reply('2', true, '{"total":0}');
    await expect(d).rejects.toBe('Cluster is not connected');
    expect(await Promise.all([a, b, w, c])).toEqual([{ name: 'x' }, { total: 0 }, null, null]);
  });

  it('sends a lone call as it is, and calls of later tasks in messages of their own', async () => {
    void bridge.invoke('app_info');
    await nextTask();
    void bridge.invoke('cat_status');
    void bridge.pickFolder('Backup folder');
    await nextTask();
    expect(core.sent).toEqual([
      ['invoke', '1', 'app_info', ''],
      ['invoke', '2', 'cat_status', ''],
      ['pickFolder', '3', 'Backup folder'],
    ]);
  });

  it('rejects a reply that is no JSON instead of leaving its call unsettled, and answers the calls after it', async () => {
    const piece = bridge.invoke('log_file_piece');
    const info = bridge.invoke('app_info');
    await nextTask();
    core.reply('1', true, '<CALL:4>W1AW<EOR>');
    core.reply('2', true, '{"name":"x"}');
    await expect(piece).rejects.toBe('The answer to log_file_piece could not be read');
    await expect(info).resolves.toEqual({ name: 'x' });
  });

  it('reads each answer route from its path with a reader of its own, and takes a plain-text body for the failure', async () => {
    // The shell serves the same declaration with "; charset=utf-8" after a text body's type.
    const bodies: Record<string, { type: string; body: string }> = {};
    class FakeRequest {
      responseType = '';
      response: string | ArrayBuffer = '';
      onload = () => {};
      onerror = () => {};
      private type = '';
      private path = '';
      open(method: string, path: string) {
        expect(method).toBe('GET');
        this.path = path;
      }
      getResponseHeader(name: string) {
        return name === 'content-type' ? this.type : null;
      }
      send() {
        const b = bodies[this.path];
        this.type = b.type;
        this.response = this.responseType === 'arraybuffer' ? new TextEncoder().encode(b.body).buffer : b.body;
        setTimeout(() => this.onload(), 0);
      }
    }
    vi.stubGlobal('XMLHttpRequest', FakeRequest);
    expect(answerRoutes.length).toBeGreaterThan(0);
    for (const route of answerRoutes) {
      expect(route.path.startsWith('/answer/'), route.path).toBe(true);
      expect(route.type).not.toContain(';');
      const reader = bridge.ANSWER_READERS[route.command] as (body: string | ArrayBuffer) => unknown;
      expect(reader, route.command).toBeTypeOf('function');
      const text = '[["K1ABC","20m","FN31",4000]]';
      const bytes = 'bytes' in route && route.bytes === true;
      bodies[route.path] = { type: bytes ? route.type : `${route.type}; charset=utf-8`, body: text };
      await expect(bridge.read(route.command)).resolves.toEqual(await reader(bytes ? new TextEncoder().encode(text).buffer : text));
      bodies[route.path] = { type: 'text/plain; charset=utf-8', body: 'The log cannot be read.' };
      await expect(bridge.read(route.command)).rejects.toBe('The log cannot be read.');
    }
    // Nothing went over the channel.
    expect(core.sent).toEqual([]);
  });
});
