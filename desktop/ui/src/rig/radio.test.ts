import { describe, expect, it } from 'vitest';
import { autoClusterHosts, isDropped, splitNode } from './cluster';
import { bandOfKhz, rigModeToOpMode, sidebandFor } from './radio';
import { defaultSettings } from '../settings/defaults';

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

describe('cluster node lists', () => {
  const services = (p: object) => ({ ...defaultSettings().services, ...p });
  it.each([
    ['auto nodes that are kept, in auto order', { cluster_hosts: ['a:23', 'b:23', 'c:23'], cluster_auto_hosts: ['c:23', 'x:23', 'a:23'] }, ['c:23', 'a:23']],
    ['every kept node when none of the auto nodes is kept and the switch is on', { cluster_hosts: ['a:23', 'b:23'], cluster_auto_hosts: ['x:23'], cluster_auto: true }, ['a:23', 'b:23']],
    ['nothing when the switch is off', { cluster_hosts: ['a:23'], cluster_auto_hosts: [], cluster_auto: false }, []],
  ])('%s', (_l, p, want) => {
    expect(autoClusterHosts(services(p))).toEqual(want);
  });

  it('splits at the last colon and knows the dropped states', () => {
    expect(splitNode('[::1]:7300')).toEqual({ host: '[::1]', port: 7300 });
    expect(['Connection lost (timeout)', 'disconnected', 'Connection closed by the cluster after 3 s', 'connected', 'connecting', undefined].map(isDropped)).toEqual([
      true, true, true, false, false, false,
    ]);
  });
});
