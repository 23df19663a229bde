import { describe, expect, it } from 'vitest';
import { UNPACK_SLICE, unpackWorkedSummary } from './packed';
import type { WorkedGroup } from './types';

// Packs groups as the core does: a JSON head, then base-64 digits ('0' + d).
function pack(groups: WorkedGroup[], t0: number, wt: number, wn: number, wi: number): string {
  const texts: string[] = [];
  const place = (s: string) => (texts.includes(s) ? texts.indexOf(s) : texts.push(s) - 1);
  const digits = (v: number, w: number) => {
    let s = '';
    for (let k = 0; k < w; k++, v = Math.floor(v / 64)) s = String.fromCharCode(48 + (v % 64)) + s;
    return s;
  };
  let tail = '';
  for (const g of groups) {
    tail += digits((g.length - 1) / 3, wn);
    for (let j = 1; j < g.length; j += 3) tail += digits(place(g[j] as string), wi) + digits(place(g[j + 1] as string), wi) + digits((g[j + 2] as number) - t0, wt);
  }
  return `${JSON.stringify([t0, wt, wn, wi, texts, groups.map((g) => g[0])])}\n${tail}`;
}

function group(call: string, entries: number, t0: number): WorkedGroup {
  const g: (string | number)[] = [call];
  for (let e = 0; e < entries; e++) g.push(['20m', '40m', ''][e % 3], e % 5 === 0 ? '' : `FN${e % 90}`, t0 + e * 60_000 + 7);
  return g as WorkedGroup;
}

describe('unpackWorkedSummary', () => {
  const t0 = 1_600_000_000_000;
  // A call of more entries than a slice, then many small calls past the slices' edges, and calls without entries.
  const large = [group('K1ABC', UNPACK_SLICE + 3, t0), group('DL/W1AW/P', 0, t0)];
  for (let i = 0; i < 2 * UNPACK_SLICE; i++) large.push(group(`W${i}X`, (i % 3) + 1, t0 + i));
  large.push(group('JA1ZZZ', 0, t0));

  it.each([
    ['no calls', [], pack([], t0, 4, 1, 1)],
    ['a few calls', [group('K1ABC', 2, t0), group('Ü1ÄÖ', 1, t0)], pack([group('K1ABC', 2, t0), group('Ü1ÄÖ', 1, t0)], t0, 5, 1, 1)],
    ['many slices', large, pack(large, t0, 5, 3, 2)],
    ['the summary as JSON', [group('K1ABC', 2, t0 + 0.5)], JSON.stringify([group('K1ABC', 2, t0 + 0.5)])],
  ])('reads %s back as the groups packed', async (_, groups, body) => {
    expect(await unpackWorkedSummary(body)).toEqual(groups);
  });

  it('lets other tasks run while a large summary is unpacked, and only then', async () => {
    const ran = async (body: string) => {
      let other = false;
      const c = new MessageChannel();
      c.port1.onmessage = () => {
        other = true;
        c.port1.close();
      };
      c.port2.postMessage(null);
      await unpackWorkedSummary(body);
      c.port1.close();
      return other;
    };
    expect(await ran(pack(large, t0, 5, 3, 2))).toBe(true);
    expect(await ran(pack(large.slice(2, 100), t0, 5, 3, 2))).toBe(false);
  });
});
