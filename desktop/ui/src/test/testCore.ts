// A scripted stand-in for the core, for tests: answers commands from a table
// of handlers, records every call (with the argument text the bridge would
// send) and lets the test fire core events.
import { desktopBackend, type Args, type Backend, type FileFilter, type Transport } from '../backend/api';

export interface CoreCall {
  name: string;
  /** The argument text as the bridge sends it; '' for a call without an object. */
  argsJson: string;
  args: Args | undefined;
  at: number;
}

export type Handler = (args: Args | undefined) => unknown | Promise<unknown>;

export class TestCore {
  calls: CoreCall[] = [];
  handlers: Record<string, Handler> = {};
  listeners = new Map<string, Set<(p: unknown) => void>>();
  /** What the next picker returns. */
  pickAnswer: unknown = null;
  picks: { kind: 'folder' | 'file'; title: string; filters?: FileFilter[] }[] = [];

  constructor(handlers: Record<string, Handler> = {}) {
    this.handlers = handlers;
  }

  transport(): Transport {
    const answer = async (name: string, args: Args | undefined) => {
      this.calls.push({ name, args, argsJson: args === undefined ? '' : JSON.stringify(args), at: Date.now() });
      const h = this.handlers[name];
      if (!h) throw `Command ${name} not found`;
      return h(args);
    };
    return {
      invoke: answer,
      read: (name) => answer(name, undefined),
      // Recorded and answered like a command named "window:<op>"; the bridge always sends an object.
      windowOp: (op, args = {}) => answer(`window:${op}`, args),
      listen: async (name, fn) => {
        let set = this.listeners.get(name);
        if (!set) this.listeners.set(name, (set = new Set()));
        set.add(fn);
        return () => void set!.delete(fn);
      },
      pickFolder: async (title) => {
        this.picks.push({ kind: 'folder', title });
        return this.pickAnswer;
      },
      pickFile: async (title, filters) => {
        this.picks.push({ kind: 'file', title, filters });
        return this.pickAnswer;
      },
    };
  }

  backend(): Backend {
    return desktopBackend(this.transport());
  }

  emit(name: string, payload: unknown) {
    for (const fn of [...(this.listeners.get(name) ?? [])]) fn(payload);
  }

  named(name: string): CoreCall[] {
    return this.calls.filter((c) => c.name === name);
  }
}
