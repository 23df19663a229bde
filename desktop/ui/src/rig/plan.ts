// The page's fixed radio tables (band plan, the connection list and serial
// kinds drawn from the settings' table of connection kinds, serial speeds, Icom
// models) and the pure rules of the dial and the Radio settings page.

import type { SerialPortInfo } from '../backend/types';
import { RADIO_KINDS, radioKind, type SettingsDocument } from '../settings';

export interface PlanBand {
  band: string;
  /** Where a band chip tunes in SSB and the other non-CW modes, kHz. */
  ssb: number;
  /** Where a band chip tunes in CW, kHz. */
  cw: number;
}

export const bandPlan: readonly PlanBand[] = [
  { band: '160m', ssb: 1850, cw: 1830 },
  { band: '80m', ssb: 3700, cw: 3530 },
  { band: '60m', ssb: 5355, cw: 5355 },
  { band: '40m', ssb: 7100, cw: 7030 },
  { band: '30m', ssb: 10125, cw: 10120 },
  { band: '20m', ssb: 14200, cw: 14030 },
  { band: '17m', ssb: 18130, cw: 18080 },
  { band: '15m', ssb: 21300, cw: 21030 },
  { band: '12m', ssb: 24950, cw: 24900 },
  { band: '10m', ssb: 28400, cw: 28030 },
  { band: '6m', ssb: 50150, cw: 50090 },
];

/** Where a band chip tunes: the CW frequency while operating CW, else the SSB one. */
export function chipTarget(b: PlanBand, opMode: string): number {
  return opMode === 'CW' ? b.cw : b.ssb;
}

/** What a band chip click tunes: its target, and the mode "CW" while operating CW (else none, so FT8 stays FT8). */
export function chipTune(b: PlanBand, opMode: string): { khz: number; mode?: string } {
  return opMode === 'CW' ? { khz: b.cw, mode: 'CW' } : { khz: b.ssb };
}

/** A band chip's title: "40m · 7.1000 MHz". */
export function chipTitle(b: PlanBand, opMode: string): string {
  return `${b.band} · ${(chipTarget(b, opMode) / 1000).toFixed(4)} MHz`;
}

export interface Choice<T> {
  value: T;
  label: string;
}

/** The Connection list: every connection kind, "none" first. */
export const radioConnections: readonly Choice<string>[] = RADIO_KINDS.map(({ value, label }) => ({ value, label }));

/** The connection kinds that talk over a serial port. */
export const serialKinds: readonly string[] = RADIO_KINDS.filter((k) => k.serialBaud !== undefined).map((k) => k.value);

export const serialSpeeds: readonly number[] = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200];

/** Icom models by CI-V address (two upper-case hex digits). */
export const civModels: readonly Choice<string>[] = [
  { value: '94', label: 'IC-7300' },
  { value: 'B6', label: 'IC-7300 MK2' },
  { value: 'A4', label: 'IC-705' },
  { value: '98', label: 'IC-7610' },
  { value: 'A2', label: 'IC-9700' },
  { value: '88', label: 'IC-7100' },
  { value: '76', label: 'IC-7200' },
  { value: '80', label: 'IC-7410' },
  { value: '7A', label: 'IC-7600' },
  { value: '74', label: 'IC-7700' },
  { value: '6A', label: 'IC-7800' },
  { value: '8E', label: 'IC-7851' },
  { value: '7C', label: 'IC-9100' },
  { value: '70', label: 'IC-7000 / Xiegu G90, X6100' },
  { value: '52', label: 'Xiegu X5105' },
  { value: '6E', label: 'IC-756PRO III' },
  { value: '64', label: 'IC-756PRO II' },
  { value: '5C', label: 'IC-756PRO' },
  { value: '66', label: 'IC-746PRO' },
  { value: '56', label: 'IC-746' },
  { value: '58', label: 'IC-706MKIIG' },
  { value: '68', label: 'IC-703' },
  { value: '5E', label: 'IC-718' },
  { value: '60', label: 'IC-910' },
];

/** The model list's entries: "Other" (empty value) first, then the models. */
export const civModelOptions: readonly Choice<string>[] = [{ value: '', label: 'Other (type the address below)' }, ...civModels];

/** The model list's value for a CI-V address: its model's address, or "" (Other). */
export function civModelFor(address: string): string {
  const a = address.trim().toUpperCase();
  return civModels.find((m) => m.value === a)?.value ?? '';
}

type Radio = SettingsDocument['radio'];

/**
 * The radio group after the operator chose a connection: a switch to another
 * serial kind also sets that kind's usual speed; anything else keeps it.
 */
export function withConnection(radio: Radio, connection: string): Radio {
  const start = radioKind(connection)?.serialBaud;
  const baud = start !== undefined && connection !== radio.connection ? start : radio.baud;
  return { ...radio, connection, baud };
}

/** The Serial port list: the placeholder, the listed ports, and a saved port that is gone. */
export function serialPortOptions(ports: readonly SerialPortInfo[], saved: string): Choice<string>[] {
  const list: Choice<string>[] = [{ value: '', label: ports.length > 0 ? 'Choose a port…' : 'No serial ports found' }];
  for (const p of ports) list.push({ value: p.name, label: p.desc ? `${p.name} · ${p.desc}` : p.name });
  if (saved !== '' && !ports.some((p) => p.name === saved)) list.push({ value: saved, label: `${saved} (not found)` });
  return list;
}

/**
 * What the operator typed into the dial, in kHz, or null for nothing usable:
 * the first comma is a decimal point, the leading number counts, and a value
 * below 1000 is megahertz.
 */
export function parseDial(text: string): number | null {
  const v = parseFloat(text.replace(',', '.'));
  if (!Number.isFinite(v) || v <= 0) return null;
  return v < 1000 ? v * 1000 : v;
}

/** The dial's text for a frequency in kHz: 14.200.000, 14.2000 or 14.200. */
export function formatDial(khz: number, digits: number): string {
  const d = digits === 3 || digits === 4 ? digits : 6;
  const mhz = (khz / 1000).toFixed(d);
  if (d !== 6) return mhz;
  const [whole, frac] = mhz.split('.');
  return `${whole}.${frac.slice(0, 3)}.${frac.slice(3)}`;
}

/**
 * One wheel notch or arrow press on the dial, `steps` of them (negative tunes
 * down): onto the next multiple of `stepKhz`, so a dial that stands between
 * steps first lands on the grid. The answer carries at most 10 Hz of precision.
 */
export function stepDial(khz: number, steps: number, stepKhz: number): number {
  if (steps === 0) return khz;
  const at = khz / stepKhz;
  const eps = 1e-6;
  const grid = steps > 0 ? Math.floor(at + eps) + steps : Math.ceil(at - eps) + steps;
  const next = Math.round(grid * stepKhz * 100) / 100;
  return next > 0 ? next : khz;
}

/**
 * How far one wheel notch or arrow press moves the dial, kHz: the last digit
 * shown with 3 decimals (1 kHz), else 100 Hz; ten times that with Shift.
 */
export function dialStepKhz(digits: number, coarse: boolean): number {
  const step = digits === 3 ? 1 : 0.1;
  return coarse ? step * 10 : step;
}
