// The page's own tone and speech player: what the browser demo answers
// play_alert with, and the fallback when the core cannot play.
import type { AlertReq } from './types';

type Note = [hz: number, start: number, length: number];

// The same notes as the core's synthesised tones; the page ignores amplitudes.
const TONES: Record<string, Note[]> = {
  ding: [[1046.5, 0, 0.45]],
  rise: [
    [660, 0, 0.14],
    [880, 0.12, 0.14],
    [1174.7, 0.24, 0.3],
  ],
  blip: [[1000, 0, 0.07]],
  fanfare: [
    [523.3, 0, 0.16],
    [659.3, 0.14, 0.16],
    [784, 0.28, 0.16],
    [1046.5, 0.42, 0.5],
  ],
  chime: [
    [880, 0, 0.22],
    [1318.5, 0.18, 0.4],
  ],
  alarm: [
    [1200, 0, 0.15],
    [800, 0.15, 0.15],
    [1200, 0.3, 0.15],
    [800, 0.45, 0.15],
  ],
};

/** Loudness of a volume percentage: (v / 100)^1.5, v limited to 0..100. */
export function pageGain(volume: number): number {
  const v = Math.min(100, Math.max(0, Number.isFinite(volume) ? volume : 0));
  return Math.pow(v / 100, 1.5);
}

/** Plays the request's tone with Web Audio and speaks its text; never fails. */
export function pagePlayAlert(req: AlertReq): void {
  const g = pageGain(req.volume);
  const w = globalThis as unknown as {
    AudioContext?: typeof AudioContext;
    webkitAudioContext?: typeof AudioContext;
    speechSynthesis?: SpeechSynthesis;
    SpeechSynthesisUtterance?: typeof SpeechSynthesisUtterance;
  };
  const notes = Object.prototype.hasOwnProperty.call(TONES, req.sound) ? TONES[req.sound] : null;
  const Ctx = w.AudioContext ?? w.webkitAudioContext;
  if (notes && Ctx) {
    try {
      const ctx = new Ctx();
      const t0 = ctx.currentTime + 0.02;
      for (const [hz, start, len] of notes) {
        const osc = ctx.createOscillator();
        const gain = ctx.createGain();
        osc.type = 'sine';
        osc.frequency.value = hz;
        gain.gain.setValueAtTime(0.0001, t0 + start);
        gain.gain.exponentialRampToValueAtTime(0.5 * g + 0.0001, t0 + start + 0.01);
        gain.gain.exponentialRampToValueAtTime(0.0001, t0 + start + len);
        osc.connect(gain).connect(ctx.destination);
        osc.start(t0 + start);
        osc.stop(t0 + start + len + 0.05);
      }
      setTimeout(() => void ctx.close().catch(() => {}), 2500);
    } catch {
      /* no sound is better than a broken page */
    }
  }
  if (req.speak && w.speechSynthesis && w.SpeechSynthesisUtterance) {
    try {
      const u = new w.SpeechSynthesisUtterance(req.speak);
      u.volume = g;
      u.rate = 1 + (req.rate ?? 0) * 0.1;
      const voice = w.speechSynthesis.getVoices().find((v) => v.name === req.voice);
      if (voice) u.voice = voice;
      w.speechSynthesis.speak(u);
    } catch {
      /* as above */
    }
  }
}

/** The names of the page's speech voices; empty without speech synthesis. */
export function pageVoices(): string[] {
  const synth = (globalThis as { speechSynthesis?: SpeechSynthesis }).speechSynthesis;
  try {
    return synth ? synth.getVoices().map((v) => v.name) : [];
  } catch {
    return [];
  }
}
