// A small panel floating over a map, dragged by its title row; where the
// operator left it is kept in page storage and pulled back inside the pane
// when the pane is smaller next time.
import { useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { clampInto, readFloat, writeFloat, type Offset } from './prefs';

export type Home = { left: number; top: number } | { left: number; bottom: number };

export function FloatPanel({ id, title, width, home, children }: { id: string; title: ReactNode; width: number; home: Home; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const [at, setAt] = useState<Offset | null>(null);
  const drag = useRef<{ px: number; py: number; x: number; y: number; last: Offset } | null>(null);

  const bounds = () => {
    const el = ref.current!;
    const pane = el.offsetParent as HTMLElement | null;
    return { pane: { w: pane?.clientWidth ?? 0, h: pane?.clientHeight ?? 0 }, panel: { w: el.offsetWidth, h: el.offsetHeight } };
  };

  // Shown: the stored place, kept inside the pane; else the home place.
  useLayoutEffect(() => {
    const stored = readFloat(id);
    if (!stored) return;
    const { pane, panel } = bounds();
    setAt(clampInto(stored, pane, panel));
  }, [id]);

  const down = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const el = ref.current!;
    const start = { x: el.offsetLeft, y: el.offsetTop };
    drag.current = { px: e.clientX, py: e.clientY, ...start, last: start };
    e.currentTarget.setPointerCapture?.(e.pointerId);
    e.preventDefault();
  };
  const move = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    const { pane, panel } = bounds();
    d.last = clampInto({ x: d.x + e.clientX - d.px, y: d.y + e.clientY - d.py }, pane, panel);
    setAt(d.last);
  };
  const up = () => {
    const d = drag.current;
    drag.current = null;
    if (d) writeFloat(id, d.last);
  };

  const place = at ? { left: at.x, top: at.y } : home;
  const stop = (e: { stopPropagation: () => void }) => e.stopPropagation();
  return (
    <div
      ref={ref}
      className="float-panel"
      data-testid={`float-${id}`}
      style={{ ...place, width }}
      onPointerDown={stop}
      onClick={stop}
      onDoubleClick={stop}
      onWheel={stop}
      onContextMenu={stop}
    >
      <div className="float-title" title="Drag to move this window" onPointerDown={down} onPointerMove={move} onPointerUp={up} onPointerCancel={up}>
        {title}
      </div>
      <div className="float-body">{children}</div>
    </div>
  );
}
