// The program's window operations as the page uses them. All positions and
// sizes are the windows' outer frames in physical pixels.
import { backend } from '../backend';
import { windowOp } from '../backend/bridge';

export interface Geometry {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface WindowState extends Geometry {
  max: boolean;
}

export interface WindowOps {
  /** False in the browser demo, where windows cannot be placed. */
  readonly desktop: boolean;
  /** The window's outer geometry and maximised state, or null when it is not open. */
  get(label: string): Promise<WindowState | null>;
  setOuter(label: string, g: Geometry): Promise<void>;
  maximize(label: string, on: boolean): Promise<void>;
  screens(): Promise<Geometry[]>;
  /** Opens a pop-out window, or focuses it when open; answers whether it was created. */
  open(label: string, title: string, w: number, h: number): Promise<boolean>;
  focus(label: string): Promise<void>;
  /** Sends a message to every window of the program. */
  emit(name: string, payload: unknown): Promise<void>;
}

const unavailable = () => Promise.reject(new Error('Window operations work in the desktop app only.'));

export const windows: WindowOps = backend.demo
  ? {
      desktop: false,
      get: unavailable,
      setOuter: unavailable,
      maximize: unavailable,
      screens: unavailable,
      open: unavailable,
      focus: unavailable,
      emit: unavailable,
    }
  : {
      desktop: true,
      get: (label) => windowOp<WindowState | null>('get', { label }),
      setOuter: (label, g) => windowOp<void>('set', { label, ...g }),
      maximize: (label, on) => windowOp<void>('maximize', { label, on }),
      screens: () => windowOp<Geometry[]>('screens'),
      open: (label, title, w, h) => windowOp<boolean>('open', { label, title, w, h }),
      focus: (label) => windowOp<void>('focus', { label }),
      emit: (name, payload) => windowOp<void>('emit', { name, payload }),
    };

// For the whole-program tests, which place windows the way the page does.
if (typeof window !== 'undefined') (window as unknown as { __windows?: WindowOps }).__windows = windows;
