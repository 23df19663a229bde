import { describe, expect, it } from 'vitest';
import { defaultSettings } from '../settings';
import { anyNodeUp, autoClusterHosts, isDropped, isLive, nodeState, splitNode } from './nodes';
import { nodeLight } from './spots';

describe('cluster node lists', () => {
  const services = (p: object) => ({ ...defaultSettings().services, ...p });
  it.each([
    ['auto nodes that are kept, in auto order', { cluster_hosts: ['a:23', 'b:23', 'c:23'], cluster_auto_hosts: ['c:23', 'x:23', 'a:23'] }, ['c:23', 'a:23']],
    ['every kept node when none of the auto nodes is kept and the switch is on', { cluster_hosts: ['a:23', 'b:23'], cluster_auto_hosts: ['x:23'], cluster_auto: true }, ['a:23', 'b:23']],
    ['nothing when the switch is off', { cluster_hosts: ['a:23'], cluster_auto_hosts: [], cluster_auto: false }, []],
  ])('%s', (_l, p, want) => {
    expect(autoClusterHosts(services(p))).toEqual(want);
  });

  it('splits at the last colon', () => {
    expect(splitNode('[::1]:7300')).toEqual({ host: '[::1]', port: 7300 });
  });
});

describe('what a node status says', () => {
  // The core's texts, the browser demo's, and no entry at all.
  it.each([
    ['connecting', 'connecting', 'wait', true, false],
    ['connected', 'connected', 'ok', true, false],
    ['connected (demo spots)', 'connected', 'ok', true, false],
    ['disconnected', 'disconnected', 'off', false, true],
    [undefined, 'none', 'off', false, false],
    ['Connection lost: Connection reset by peer', 'dropped', 'bad', false, true],
    ['Connection closed by the cluster after 12 min', 'dropped', 'bad', false, true],
    ['Connection closed by the cluster', 'failed', 'bad', false, false],
    ['Connection closed', 'failed', 'bad', false, false],
    ['Closed by the cluster: ZR1ABC is already connected to 3 other nodes', 'failed', 'bad', false, false],
    ['Could not find that host', 'failed', 'bad', false, false],
    ['Could not connect: connection timed out', 'failed', 'bad', false, false],
    ['Could not connect: Connection refused', 'failed', 'bad', false, false],
    // Only the lower-case word at the start is the state.
    ['Connected', 'failed', 'bad', false, false],
    ['not connected', 'failed', 'bad', false, false],
  ])('%j is %s, light %s, live %s, dialled again %s', (status, state, light, live, dropped) => {
    expect([nodeState(status), nodeLight(status), isLive(status), isDropped(status)]).toEqual([state, light, live, dropped]);
  });

  it.each([
    [{ 'a:23': 'connecting' }, true],
    [{ 'a:23': 'connected (demo spots)' }, true],
    [{ 'a:23': 'disconnected' }, false],
    [{ 'a:23': 'Could not connect: refused' }, false],
    [{ 'a:23': 'Connection lost: reset' }, false],
    [{ 'a:23': 'disconnected', 'b:23': 'connected' }, true],
    [{}, false],
  ])('node states %j: some node is up is %s', (status, up) => {
    expect(anyNodeUp(status)).toBe(up);
  });
});
