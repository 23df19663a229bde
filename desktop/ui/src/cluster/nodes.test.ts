import { describe, expect, it } from 'vitest';
import { defaultSettings } from '../settings';
import { autoClusterHosts, isDropped, splitNode } from './nodes';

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
