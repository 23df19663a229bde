import { afterEach, describe, expect, it, vi } from 'vitest';
import { pageGain, pagePlayAlert } from './player';

// A Web Audio and speech stand-in that records what would be played.
function fakeAudio() {
  const played: { hz: number; start: number; stop: number; ramps: [number, number][] }[] = [];
  const spoken: { text: string; volume: number; rate: number; voice: unknown }[] = [];
  class Ctx {
    currentTime = 10;
    destination = {};
    createOscillator() {
      const o = { type: '', frequency: { value: 0 }, start: (t: number) => (rec.start = t), stop: (t: number) => (rec.stop = t), connect: (g: unknown) => g };
      const rec = { hz: 0, start: 0, stop: 0, ramps: [] as [number, number][] };
      played.push(rec);
      return new Proxy(o, { get: (t, k) => (k === 'frequency' ? { set value(v: number) { rec.hz = v; } } : t[k as keyof typeof t]) });
    }
    createGain() {
      const rec = played[played.length - 1];
      return {
        gain: {
          setValueAtTime: (v: number, t: number) => rec.ramps.push([v, t]),
          exponentialRampToValueAtTime: (v: number, t: number) => rec.ramps.push([v, t]),
        },
        connect: (d: unknown) => d,
      };
    }
    close() {
      return Promise.resolve();
    }
  }
  class Utterance {
    volume = 1;
    rate = 1;
    voice: unknown = null;
    constructor(public text: string) {}
  }
  vi.stubGlobal('AudioContext', Ctx);
  vi.stubGlobal('SpeechSynthesisUtterance', Utterance);
  vi.stubGlobal('speechSynthesis', { getVoices: () => [{ name: 'Anna' }], speak: (u: Utterance) => spoken.push(u) });
  return { played, spoken };
}

afterEach(() => vi.unstubAllGlobals());

describe('page player', () => {
  it.each([
    [100, 1],
    [60, Math.pow(0.6, 1.5)],
    [0, 0],
    [150, 1],
    [-5, 0],
    [NaN, 0],
  ])('gain of volume %d', (v, g) => {
    expect(pageGain(v)).toBeCloseTo(g, 10);
  });

  it('plays the notes of a tone with their starts and lengths, and speaks at once', () => {
    const { played, spoken } = fakeAudio();
    pagePlayAlert({ sound: 'chime', volume: 100, speak: 'K one A B C', rate: 2, voice: 'Anna' });
    const t0 = 10.02;
    expect(played.map((p) => [p.hz, p.start - t0, p.stop - t0])).toEqual([
      [880, 0, expect.closeTo(0.27, 9)],
      [1318.5, expect.closeTo(0.18, 9), expect.closeTo(0.63, 9)],
    ]);
    expect(played[0].ramps.map(([v]) => v)).toEqual([0.0001, 0.5001, 0.0001]);
    expect(spoken).toEqual([{ text: 'K one A B C', volume: 1, rate: 1.2, voice: { name: 'Anna' } }]);
  });

  it.each(['none', 'file', 'toString'])('plays no tone for %j', (sound) => {
    const { played } = fakeAudio();
    pagePlayAlert({ sound, volume: 50 });
    expect(played).toEqual([]);
  });
});
