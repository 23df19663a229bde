// A table of spots with rows of one height: only the rows in sight (and a few
// around them) are in the document, so a full list of 400 spots redraws in a
// frame. New rows arrive at the top; while the operator scrolls down or has
// the mouse over the list, the rows in sight stay where they are instead of
// sliding away under the pointer.
import { memo, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';

export interface SpotColumn<R> {
  label: string;
  /** Width in px; else `share` of the rest. */
  w?: number;
  share?: number;
  right?: boolean;
  className?: string;
  cell(row: R): ReactNode;
}

export const ROW_PX = 27;
const OVERSCAN = 6;

interface Props<R> {
  rows: readonly R[];
  columns: readonly SpotColumn<R>[];
  rowKey(row: R): string;
  rowClass?(row: R): string;
  /** One tooltip for every row, or per row. */
  rowTitle: string | ((row: R) => string);
  onPick(row: R): void;
  empty: ReactNode;
  testId?: string;
  /** Without the row of column labels (a small card). */
  head?: boolean;
  /** Row height in px (default ROW_PX). */
  rowPx?: number;
  className?: string;
}

/** The columns' widths, set once on the table and read by every row's style sheet rule. */
function gridOf<R>(columns: readonly SpotColumn<R>[]): CSSProperties {
  return { ['--cl-grid' as string]: columns.map((c) => (c.w ? `${c.w}px` : `minmax(0, ${c.share ?? 1}fr)`)).join(' ') };
}

interface RowProps<R> {
  row: R;
  top: number;
  height: number;
  columns: readonly SpotColumn<R>[];
  className: string;
  title: string;
  onPick(row: R): void;
}

const Row = memo(function Row<R>({ row, top, height, columns, className, title, onPick }: RowProps<R>) {
  return (
    <div role="row" className={className} title={title} style={{ transform: `translateY(${top}px)`, height }} onClick={() => onPick(row)}>
      {columns.map((c) => (
        <div role="cell" key={c.label} className={`cl-cell ${c.className ?? ''}`} data-right={c.right === true}>
          {c.cell(row)}
        </div>
      ))}
    </div>
  );
}) as <R>(p: RowProps<R>) => ReactNode;

export function SpotTable<R>({ rows, columns, rowKey, rowClass, rowTitle, onPick, empty, testId, head = true, rowPx = ROW_PX, className }: Props<R>) {
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 600 });
  const hover = useRef(false);
  // The scroll position as the last scroll event left it: reading the
  // element's own would make the engine lay the page out there and then.
  const scrollTop = useRef(0);
  // The row at the top of the visible part and how far it is scrolled past.
  const anchor = useRef<{ key: string; offset: number } | null>(null);
  const grid = useMemo(() => gridOf(columns), [columns]);

  // Keeps the anchored row in place when rows arrive above it.
  useLayoutEffect(() => {
    const el = scroller.current;
    const a = anchor.current;
    if (!el || !a || !(hover.current || scrollTop.current > 0)) return;
    const i = rows.findIndex((r) => rowKey(r) === a.key);
    if (i < 0) return;
    const want = i * rowPx + a.offset;
    if (Math.abs(scrollTop.current - want) >= 1) {
      el.scrollTop = want;
      scrollTop.current = want;
    }
    // rows is the only trigger: a new list is when rows can move
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows]);

  const remember = () => {
    const top = scrollTop.current;
    const i = Math.floor(top / rowPx);
    anchor.current = i < rows.length ? { key: rowKey(rows[i]), offset: top - i * rowPx } : null;
  };

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setView({ top: el.scrollTop, height: el.clientHeight || 600 });
    measure();
    const ro = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);

  // The anchor follows the rows as they are now (after a possible shift above).
  useLayoutEffect(remember);

  const first = Math.max(0, Math.floor(view.top / rowPx) - OVERSCAN);
  const last = Math.min(rows.length, Math.ceil((view.top + view.height) / rowPx) + OVERSCAN);
  const shown = rows.slice(first, last);

  return (
    // Only the rows in sight are in the document: the row count tells assistive technology (and tests) how many there are.
    <div className={className ? `cl-table ${className}` : 'cl-table'} role="table" aria-rowcount={rows.length + (head ? 1 : 0)} data-testid={testId} style={grid}>
      {head && (
        <div role="row" className="cl-head thead">
          {columns.map((c) => (
            <div role="columnheader" key={c.label} className="cl-cell" data-right={c.right === true}>
              {c.label}
            </div>
          ))}
        </div>
      )}
      <div
        ref={scroller}
        className="cl-scroll"
        onScroll={(e) => {
          scrollTop.current = e.currentTarget.scrollTop;
          remember();
          setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight || 600 });
        }}
        onMouseEnter={() => {
          hover.current = true;
        }}
        onMouseLeave={() => {
          hover.current = false;
        }}
      >
        {rows.length === 0 ? (
          <div className="cl-empty">{empty}</div>
        ) : (
          <div role="rowgroup" className="cl-rows" style={{ position: 'relative', height: rows.length * rowPx }}>
            {shown.map((r, i) => (
              // Keyed by place, not by spot: when new spots push the list down,
              // the rows in sight keep their elements and only their texts change.
              <Row
                key={first + i}
                row={r}
                top={(first + i) * rowPx}
                height={rowPx}
                columns={columns}
                className={rowClass ? rowClass(r) : 'cl-row'}
                title={typeof rowTitle === 'string' ? rowTitle : rowTitle(r)}
                onPick={onPick}
              />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
