import { describe, expect, it, vi } from 'vitest';
import { saveThenQuit, updateText } from './dialogs';
import { clusterText, netText, sessionCount } from './frame';
import { popoutPanel } from './popout';
import { badgeText, layoutSavedText, nextView } from './Rail';
import { errorScreenText } from './ScreenErrorBoundary';

describe('footer texts', () => {
  it('internet', () => {
    expect([netText(null, null), netText(true, 0), netText(true, 37), netText(true, null), netText(false, null)]).toEqual([
      'Checking…',
      'Online',
      'Online · 37 ms',
      'Online',
      'Offline',
    ]);
  });

  it('counts only the nodes whose status begins with "connected"', () => {
    expect(clusterText({})).toBe('no cluster');
    expect(clusterText({ 'a:1': 'connected to a', 'b:2': 'connecting' })).toBe('1 cluster');
    expect(clusterText({ 'a:1': 'connected', 'b:2': 'connected (demo spots)', 'c:3': 'Connection lost' })).toBe('2 clusters');
    expect(clusterText({ 'a:1': 'disconnected' })).toBe('no cluster');
  });

  it('counts contacts of this run only, whichever time field the log carries', () => {
    const start = 1_000;
    const log = [{ timeMs: 999 }, { timeMs: 1_000 }, { time_ms: 5_000 }, { timeMs: 'x' }];
    expect(sessionCount(log, start)).toBe(2);
  });
});

describe('rail', () => {
  it.each([
    ['operate', 'operate', 'operate'],
    ['log', 'log', 'operate'],
    ['log', 'map', 'map'],
    ['operate', 'health', 'health'],
  ])('shown %s, clicked %s → %s', (shown, clicked, next) => {
    expect(nextView(shown, clicked)).toBe(next);
  });

  it('badge and save texts', () => {
    expect([0, 999, 1000].map(badgeText)).toEqual(['0', '999', '999+']);
    expect([0, 1, 2].map(layoutSavedText)).toEqual([
      'Layout saved.',
      'Layout saved with 1 pop-out window.',
      'Layout saved with 2 pop-out windows.',
    ]);
  });
});

describe('pop-out address', () => {
  it.each([
    ['', null],
    ['?popout=map', 'map'],
    ['?popout=spots&x=1', 'spots'],
    ['?popout=cluster', null],
    ['?popout=MAP', null],
  ])('%j → %s', (search, panel) => {
    expect(popoutPanel(search)).toBe(panel);
  });
});

describe('close and update dialogs', () => {
  it('a hanging settings save lets the quit go ahead after 300 ms', async () => {
    vi.useFakeTimers();
    try {
      const quit = vi.fn(() => new Promise<void>(() => {}));
      void saveThenQuit(() => new Promise(() => {}), quit, () => {});
      await vi.advanceTimersByTimeAsync(299);
      expect(quit).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(quit).toHaveBeenCalledOnce();
    } finally {
      vi.useRealTimers();
    }
  });

  it('a failed save quits at once; a failed quit closes the window', async () => {
    const close = vi.fn();
    const quit = vi.fn(() => Promise.reject('no core'));
    await saveThenQuit(() => Promise.reject('disk full'), quit, close, 10_000);
    expect(quit).toHaveBeenCalledOnce();
    expect(close).toHaveBeenCalledOnce();
  });

  it('names the new version when it is known', () => {
    expect(updateText('0.0.9')).toMatch(/^A new version \(0\.0\.9\) of ZOR ZE Riruru is available\. /);
    expect(updateText(null)).toMatch(/^A new version of ZOR ZE Riruru is available\. /);
  });

  it('the error screen shows the message and four lines of the stack', () => {
    const e = new Error('boom');
    e.stack = 'Error: boom\n  at a\n  at b\n  at c\n  at d\n  at e';
    expect(errorScreenText(e)).toBe('boom\nError: boom\n  at a\n  at b\n  at c');
    expect(errorScreenText('plain')).toBe('plain');
  });
});
