import { describe, expect, it } from 'vitest';
import { bandEdges } from '../domain/bands';
import { RADIO_KINDS, defaultSettings } from '../settings';
import {
  bandPlan,
  chipTitle,
  chipTune,
  civModelFor,
  civModelOptions,
  dialStepKhz,
  formatDial,
  parseDial,
  radioConnections,
  serialKinds,
  serialPortOptions,
  serialSpeeds,
  stepDial,
  withConnection,
} from './plan';
import { bandOfKhz } from './radio';

describe('the band plan', () => {
  it('has one entry per band of the band table, in its order, each target inside its own band', () => {
    expect(bandPlan.map((b) => b.band)).toEqual(bandEdges.map((e) => e.band));
    // A chip click must light its own chip, in SSB and in CW.
    for (const b of bandPlan) expect([bandOfKhz(b.ssb), bandOfKhz(b.cw)]).toEqual([b.band, b.band]);
  });

  it.each([
    ['40m', 'SSB', { khz: 7100 }, '40m · 7.1000 MHz'],
    ['80m', 'CW', { khz: 3530, mode: 'CW' }, '80m · 3.5300 MHz'],
    ['60m', 'CW', { khz: 5355, mode: 'CW' }, '60m · 5.3550 MHz'],
    ['20m', 'FT8', { khz: 14200 }, '20m · 14.2000 MHz'],
    ['6m', 'RTTY', { khz: 50150 }, '6m · 50.1500 MHz'],
  ])('the %s chip while operating %s tunes %j, titled %j', (band, mode, tune, title) => {
    const b = bandPlan.find((p) => p.band === band)!;
    expect([chipTune(b, mode), chipTitle(b, mode)]).toEqual([tune, title]);
  });
});

describe('the dial', () => {
  it.each([
    ['7,1', 7100],
    ['7.1', 7100],
    ['7100', 7100],
    ['999.9', 999900],
    ['1000', 1000],
    [' 14.074 MHz', 14074],
    ['14,074.5', 14074],
    ['3.5e0', 3500],
    ['0', null],
    ['-7.1', null],
    ['abc', null],
    ['', null],
    ['Infinity', null],
  ])('typing %j tunes %j kHz', (text, khz) => {
    expect(parseDial(text)).toBe(khz);
  });

  it.each([
    [14200, 6, '14.200.000'],
    [14074.01, 6, '14.074.010'],
    [1850, 6, '1.850.000'],
    [7100, 4, '7.1000'],
    [7074.26, 3, '7.074'],
    [50150, 5, '50.150.000'],
  ])('%d kHz with %d digits reads %s', (khz, digits, text) => {
    expect(formatDial(khz, digits)).toBe(text);
  });

  it.each([
    [14074, 1, 0.1, 14074.1],
    [14074, -1, 0.1, 14073.9],
    [14074.004, 1, 0.1, 14074.1],
    [14074.05, -1, 0.1, 14074],
    [14074.05, 3, 1, 14077],
    [7099.99, 1, 10, 7100],
    [0.05, -1, 0.1, 0.05],
  ])('%d kHz, %d steps of %d kHz: %d', (khz, steps, step, want) => {
    expect(stepDial(khz, steps, step)).toBe(want);
  });

  it.each([
    [3, false, 1],
    [3, true, 10],
    [4, false, 0.1],
    [6, true, 1],
  ])('with %d digits (Shift %s) a notch is %d kHz', (digits, coarse, step) => {
    expect(dialStepKhz(digits, coarse)).toBe(step);
  });
});

describe('the Radio page', () => {
  const radio = (connection: string, baud: number) => ({ ...defaultSettings().radio, connection, baud });

  it.each([
    ['rigctld', 38400, 'kenwood', 9600],
    ['kenwood', 9600, 'yaesu', 38400],
    ['yaesu', 38400, 'flex', 38400],
    ['kenwood', 57600, 'kenwood', 57600],
    ['none', 38400, 'icom', 19200],
    ['icom', 19200, 'yaesu_legacy', 4800],
    ['elecraft', 4800, 'rigctld', 4800],
  ])('switching %s (%d baud) to %s gives %d baud', (from, baud, to, want) => {
    const next = withConnection(radio(from, baud), to);
    expect([next.connection, next.baud]).toEqual([to, want]);
  });

  it('offers the ten connection kinds, "none" first', () => {
    expect(radioConnections.map((c) => c.value)).toEqual(['none', 'omnirig', 'flex', 'flrig', 'rigctld', 'icom', 'yaesu', 'yaesu_legacy', 'kenwood', 'elecraft']);
  });

  it('knows each connection kind once, every one but "none" with a name for its link, each serial kind at a speed the Speed list offers', () => {
    expect(new Set(RADIO_KINDS.map((k) => k.value)).size).toBe(RADIO_KINDS.length);
    expect(RADIO_KINDS.filter((k) => !k.link).map((k) => k.value)).toEqual(['none']);
    for (const k of RADIO_KINDS) if (k.serialBaud !== undefined) expect(serialSpeeds).toContain(k.serialBaud);
    // A CI-V address is a serial radio's: the Radio page shows its rows among the serial ones.
    for (const k of RADIO_KINDS) if (k.civAddress) expect(serialKinds).toContain(k.value);
    // The kinds the core has a serial dialect for.
    expect(serialKinds).toEqual(['icom', 'yaesu', 'yaesu_legacy', 'kenwood', 'elecraft']);
  });

  it.each([
    [' a4 ', 'IC-705'],
    ['94', 'IC-7300'],
    ['b6', 'IC-7300 MK2'],
    ['70', 'IC-7000 / Xiegu G90, X6100'],
    ['7E', 'Other (type the address below)'],
    ['', 'Other (type the address below)'],
  ])('the CI-V address %j shows the model %j', (address, label) => {
    const v = civModelFor(address);
    expect(civModelOptions.find((o) => o.value === v)?.label).toBe(label);
  });

  it.each([
    [
      'listed ports, the saved one among them',
      [
        { name: '/dev/ttyUSB0', desc: 'CP2102 USB to UART' },
        { name: '/dev/ttyS0', desc: '' },
      ],
      '/dev/ttyS0',
      ['Choose a port…', '/dev/ttyUSB0 · CP2102 USB to UART', '/dev/ttyS0'],
    ],
    ['a saved port that is gone', [{ name: '/dev/ttyACM0', desc: 'IC-7300' }], '/dev/ttyUSB1', ['Choose a port…', '/dev/ttyACM0 · IC-7300', '/dev/ttyUSB1 (not found)']],
    ['no ports, a saved one', [], 'COM4', ['No serial ports found', 'COM4 (not found)']],
    ['no ports, none saved', [], '', ['No serial ports found']],
  ])('the port list with %s', (_, ports, saved, labels) => {
    const options = serialPortOptions(ports, saved);
    expect(options.map((o) => o.label)).toEqual(labels);
    expect(options[0].value).toBe('');
  });
});
