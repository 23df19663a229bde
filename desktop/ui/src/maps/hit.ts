// Which drawn point the pointer is on: the nearest hit area that holds it.

export interface HitArea {
  x: number;
  y: number;
  /** Radius of the area around the point's centre, in CSS pixels. */
  r: number;
  tip: string;
}

/** The nearest area whose circle holds (x, y); on equal distance the one drawn later (on top). */
export function hitTest<T extends HitArea>(areas: readonly T[], x: number, y: number): T | null {
  let best: T | null = null;
  let bestD = Infinity;
  for (const a of areas) {
    const d = (a.x - x) ** 2 + (a.y - y) ** 2;
    if (d <= a.r * a.r && d <= bestD) {
      best = a;
      bestD = d;
    }
  }
  return best;
}

