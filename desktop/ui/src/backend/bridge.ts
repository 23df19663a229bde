// The connection to the core: a QWebChannel object `core` with
// invoke(id, name, argsJson) and invokeAll([id, name, argsJson, ...]) for
// several calls in one message, and the signals reply(id, ok, json) and
// coreEvent(name, json). Every call is answered exactly once. Its property
// testHooks says whether the program was started for the tests.
import answerRoutes from './answerRoutes.json';
import { unpackWorkedSummary } from './packed';

interface CoreObject {
  testHooks?: boolean;
  invoke(id: string, name: string, argsJson: string): void;
  invokeAll(calls: string[]): void;
  pickFolder(id: string, title: string): void;
  pickFile(id: string, title: string, filtersJson: string): void;
  windowOp(id: string, op: string, argsJson: string): void;
  reply: { connect(cb: (id: string, ok: boolean, json: string) => void): void };
  coreEvent: { connect(cb: (name: string, json: string) => void): void };
}

interface QtWindow {
  qt?: { webChannelTransport?: unknown };
  QWebChannel?: new (transport: unknown, ready: (ch: { objects: { core: CoreObject } }) => void) => unknown;
}

type Pending = { what: string; resolve: (v: unknown) => void; reject: (e: string) => void };

const pending = new Map<string, Pending>();
const listeners = new Map<string, Set<(payload: unknown) => void>>();
let nextId = 1;
let corePromise: Promise<CoreObject> | null = null;

/** True when the page runs inside the program (the core is reachable). */
export function hasCore(): boolean {
  return typeof window !== 'undefined' && !!(window as unknown as QtWindow).qt?.webChannelTransport;
}

function loadScript(src: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const s = document.createElement('script');
    s.src = src;
    s.onload = () => resolve();
    s.onerror = () => reject(new Error(`could not load ${src}`));
    document.head.appendChild(s);
  });
}

function core(): Promise<CoreObject> {
  if (!corePromise) {
    corePromise = (async () => {
      const w = window as unknown as QtWindow;
      if (!w.QWebChannel) await loadScript('./qwebchannel.js');
      return new Promise<CoreObject>((resolve) => {
        new w.QWebChannel!(w.qt!.webChannelTransport, (ch) => {
          const c = ch.objects.core;
          c.reply.connect((id, ok, json) => {
            const p = pending.get(id);
            if (!p) return;
            pending.delete(id);
            if (!ok) return p.reject(json);
            // A reply that is no JSON settles its call all the same: a throw
            // here would leave the caller waiting for ever.
            let value: unknown;
            try {
              value = json === '' ? null : JSON.parse(json);
            } catch {
              return p.reject(`The answer to ${p.what} could not be read`);
            }
            p.resolve(value);
          });
          c.coreEvent.connect((name, json) => {
            const set = listeners.get(name);
            if (!set) return;
            const payload = json === '' ? null : JSON.parse(json);
            for (const fn of [...set]) fn(payload);
          });
          resolve(c);
        });
      });
    })();
  }
  return corePromise;
}

// The calls made since the page's current task began: id, name and argsJson
// of each, one after the other. Each message of the web channel costs the
// window thread of the program as much as a short command, so the calls of
// one task go together at its end (a microtask), as one invokeAll. Any other
// request sends the calls before it first, so everything keeps its order.
let calls: string[] = [];

function sendCalls(c: CoreObject): void {
  const out = calls;
  calls = [];
  if (out.length === 3) c.invoke(out[0], out[1], out[2]);
  else if (out.length > 0) c.invokeAll(out);
}

// Sends one request (`what`: the command or operation it asks) through
// `send` and waits for its reply.
async function request<T>(what: string, send: (c: CoreObject, id: string) => void): Promise<T> {
  const c = await core();
  const id = String(nextId++);
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { what, resolve: resolve as (v: unknown) => void, reject });
    send(c, id);
  });
}

/**
 * Calls a command; resolves with its JSON answer or rejects with its error
 * sentence. Without `args` the command gets no argument object at all.
 */
export function invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  return request<T>(name, (c, id) => {
    calls.push(id, name, args === undefined ? '' : JSON.stringify(args));
    if (calls.length === 3) queueMicrotask(() => sendCalls(c));
  });
}

/**
 * How the body of each answer route reads as its command's answer: text, or
 * for a route declared with `bytes` the body's bytes as they are.
 */
export const ANSWER_READERS: Readonly<Record<string, (body: never) => unknown>> = {
  qso_worked_summary: unpackWorkedSummary,
  log_file_piece: (body: ArrayBuffer) => body,
};

// The commands whose answers the program serves over its own URL scheme:
// where, and the type of an answer's body (the shell builds its table from the
// same declaration).
const ANSWER_ROUTES = new Map(answerRoutes.map((r) => [r.command, r]));

/**
 * A command without arguments whose answer is large, read as the body of a
 * request to the program's own scheme: the answer comes as text of its own
 * (see the route), not as a string inside the channel's message (escaped,
 * turned to UTF-16 and read twice). Resolves and rejects as `invoke(name)`
 * does. The engine lets the page reach its scheme with XMLHttpRequest only
 * (no fetch).
 */
export function read<T = unknown>(name: string): Promise<T> {
  const route = ANSWER_ROUTES.get(name);
  const unpack = ANSWER_READERS[name];
  if (!route || !unpack) return invoke<T>(name);
  return new Promise<T>((resolve, reject) => {
    const x = new XMLHttpRequest();
    x.open('GET', route.path);
    // The answer, or a failure's sentence as plain text.
    const bytes = 'bytes' in route && route.bytes === true;
    x.responseType = bytes ? 'arraybuffer' : 'text';
    x.onload = () => {
      if ((x.getResponseHeader('content-type') ?? '').startsWith(route.type)) resolve(unpack(x.response as never) as T);
      else reject(bytes ? new TextDecoder().decode(x.response as ArrayBuffer) : x.response);
    };
    x.onerror = () => reject(`Command ${name} was not answered`);
    x.send();
  });
}

/** The program's folder dialog: the chosen path, or null when cancelled. */
export function pickFolder(title: string): Promise<string | null> {
  return request('the folder dialog', (c, id) => {
    sendCalls(c);
    c.pickFolder(id, title);
  });
}

/** The program's file dialog for one file, with filters {name, extensions}. */
export function pickFile(title: string, filters: { name: string; extensions: string[] }[]): Promise<string | null> {
  return request('the file dialog', (c, id) => {
    sendCalls(c);
    c.pickFile(id, title, JSON.stringify(filters));
  });
}

/** A window operation of the program (see windowOp in the shell's bridge). */
export function windowOp<T = unknown>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  return request<T>(op, (c, id) => {
    sendCalls(c);
    c.windowOp(id, op, JSON.stringify(args));
  });
}

/** Whether the program was started with ZR_TEST_HOOKS=1 (known once the channel is up). */
export async function coreTestHooks(): Promise<boolean> {
  return (await core()).testHooks === true;
}

/** Listens to an event of the core; answers a function that stops listening. */
export async function listen(name: string, fn: (payload: unknown) => void): Promise<() => void> {
  await core();
  let set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Set()));
  set.add(fn);
  return () => {
    set!.delete(fn);
  };
}
