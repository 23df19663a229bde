import { describe, expect, it } from 'vitest';
import { bandOfKhz, rigModeToOpMode, sidebandFor } from './radio';

describe('radio mode texts', () => {
  it.each([
    ['RTTY-R', 'SSB', 'RTTY'],
    ['FSK', 'CW', 'RTTY'],
    ['DATA-FM', 'SSB', 'FT8'],
    ['PKTUSB', 'FT4', 'FT4'],
    ['USB-D', 'CW', 'FT8'],
    ['lsb d', 'RTTY', 'RTTY'],
    [' usb ', 'CW', 'SSB'],
    ['CW-R', 'SSB', 'CW'],
    ['AM-N', 'SSB', 'AM'],
    ['SAM', 'SSB', 'AM'],
    ['NFM', 'SSB', 'FM'],
    ['C4FM', 'CW', 'CW'],
    ['DV', 'SSB', 'SSB'],
    ['', 'FT8', 'FT8'],
  ])('%j with %s now is %s', (text, current, want) => {
    expect(rigModeToOpMode(text, current)).toBe(want);
  });

  it.each([
    [1800, '160m'],
    [14350, '20m'],
    [14351, ''],
    [5300, '60m'],
    [50000, '6m'],
    [27555, ''],
  ])('band of %d kHz is %j', (khz, band) => {
    expect(bandOfKhz(khz)).toBe(band);
  });

  it('picks LSB below 10 MHz', () => {
    expect([sidebandFor(7199.9), sidebandFor(10000)]).toEqual(['LSB', 'USB']);
  });
});
