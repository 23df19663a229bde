// The list panel's table: sortable headers, the rows of one page with the
// selected row kept in view, and the keys that move through them. Rows have
// one fixed height, so only those in sight (and a few around them) are in
// the document: laying out 200 rows of a dozen cells costs a slow machine a
// noticeable pause, on every change of the window around them too.
import { ArrowDown, ArrowUp } from 'lucide-react';
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from 'react';
import { CountryCell } from './CountryCell';
import { entityOf } from '../domain/entities';
import { formatDistance } from '../domain/grid';
import { utcDate, utcTime } from '../domain/time';
import { qslMark, rowDistance, type LogRow, type Sort, type SortKey } from './logList';

interface Column {
  label: string;
  /** Width in px; none for the column that takes the rest. */
  w?: number;
  key?: SortKey;
  right?: boolean;
  title?: string;
  className?: string;
}

/** The columns in their order, with widths that are the same in every theme. */
export const COLUMNS: readonly Column[] = [
  { label: 'Date', w: 86, key: 'time' },
  { label: 'UTC', w: 64 },
  { label: 'Call', w: 100, key: 'call' },
  { label: 'Country' },
  { label: 'Name', w: 96 },
  { label: 'Band', w: 54, key: 'band' },
  { label: 'Mode', w: 58, key: 'mode' },
  { label: 'Grid', w: 64, key: 'grid' },
  { label: 'Dist', w: 84, key: 'dist' },
  { label: 'Sent', w: 56, right: true },
  { label: 'Rcvd', w: 56, right: true },
  { label: 'QSL', w: 22, title: 'Confirmed by QRZ, LoTW or eQSL', className: 'log-qsl' },
];

/** Height of one row in px. */
export const ROW_PX = 27;
/** Rows drawn beyond each edge of the visible part. */
const OVERSCAN = 8;
const GRID: CSSProperties = { gridTemplateColumns: COLUMNS.map((c) => (c.w ? `${c.w}px` : 'minmax(0, 1fr)')).join(' ') };

interface RowProps {
  row: LogRow;
  selected: boolean;
  myGrid: string;
  unit: string;
  confirmed: Readonly<Record<string, readonly string[]>>;
  title: string;
  index: number;
  onPick(index: number, open: boolean): void;
}

const Row = memo(function Row({ row, selected, myGrid, unit, confirmed, title, index, onPick }: RowProps) {
  const km = rowDistance(row, myGrid);
  const qsl = qslMark(confirmed, row.call, row.band);
  return (
    <div
      role="row"
      className="log-row"
      data-testid="log-row"
      data-id={row.id}
      aria-rowindex={index + 2}
      aria-selected={selected}
      data-selected={selected}
      title={title}
      style={{ ...GRID, top: index * ROW_PX }}
      onClick={() => onPick(index, true)}
    >
      <span role="cell">{utcDate(row.timeMs) || '—'}</span>
      <span role="cell">{utcTime(row.timeMs)}</span>
      <span role="cell" className="log-call">
        {row.call}
      </span>
      <span role="cell" className="log-country">
        <CountryCell country={entityOf(row.call)} />
      </span>
      <span role="cell" title={row.qth ?? ''}>
        {row.name ?? ''}
      </span>
      <span role="cell">{row.band}</span>
      <span role="cell">{row.mode ?? 'SSB'}</span>
      <span role="cell">{row.grid ? row.grid.slice(0, 6) : '—'}</span>
      <span role="cell">{km === null ? '—' : formatDistance(km, unit, navigator.language || undefined)}</span>
      <span role="cell" className="log-right">
        {row.rstSent}
      </span>
      <span role="cell" className="log-right">
        {row.rstRcvd}
      </span>
      <span role="cell" className="log-qsl" title={qsl?.title}>
        {qsl?.mark ?? ''}
      </span>
    </div>
  );
});

export interface LogTableProps {
  rows: readonly LogRow[];
  sort: Sort;
  onSort(key: SortKey): void;
  selected: number;
  /** Selects a row; `open` asks to edit it. */
  onPick(index: number, open: boolean): void;
  /** Asks whether to delete the row (the Delete key). */
  onDelete(index: number): void;
  myGrid: string;
  unit: string;
  confirmed: Readonly<Record<string, readonly string[]>>;
  rowTitle: string;
  empty: string;
  /** Changes when another list is shown (scope, search, page or order): it starts at its top. */
  listKey: string;
}

/** Rows one Page Up or Page Down moves over. */
const PAGE_STEP = 10;

export function LogTable({ rows, sort, onSort, selected, onPick, onDelete, myGrid, unit, confirmed, rowTitle, empty, listKey }: LogTableProps) {
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 600 });
  const measure = useCallback(() => {
    const el = box.current;
    if (el) setView((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
  }, []);
  useLayoutEffect(() => {
    measure();
    const el = box.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [measure]);

  useLayoutEffect(() => {
    if (box.current) box.current.scrollTop = 0;
    measure();
  }, [listKey, measure]);

  // The selected row is scrolled into sight below the sticky header.
  useEffect(() => {
    const el = box.current;
    if (!el || selected < 0) return;
    const head = ROW_PX - 1;
    const y = selected * ROW_PX;
    if (y < el.scrollTop) el.scrollTop = y;
    else if (y + ROW_PX > el.scrollTop + el.clientHeight - head) el.scrollTop = y + ROW_PX - (el.clientHeight - head);
  }, [selected, rows]);

  const onKey = (e: KeyboardEvent) => {
    if (rows.length === 0) return;
    const last = rows.length - 1;
    const at = selected < 0 ? -1 : selected;
    const to = (i: number) => {
      e.preventDefault();
      onPick(Math.max(0, Math.min(last, i)), false);
    };
    switch (e.key) {
      case 'ArrowDown':
        return to(at + 1);
      case 'ArrowUp':
        return to(at < 0 ? 0 : at - 1);
      case 'PageDown':
        return to(at + PAGE_STEP);
      case 'PageUp':
        return to(at - PAGE_STEP);
      case 'Home':
        return to(0);
      case 'End':
        return to(last);
      case 'Enter':
        if (at >= 0) {
          e.preventDefault();
          onPick(at, true);
        }
        return;
      case 'Delete':
        if (at >= 0) {
          e.preventDefault();
          onDelete(at);
        }
    }
  };

  const first = Math.max(0, Math.floor(view.top / ROW_PX) - OVERSCAN);
  const end = Math.min(rows.length, Math.ceil((view.top + view.height) / ROW_PX) + OVERSCAN);
  const shown = [];
  for (let i = first; i < end; i++) {
    const r = rows[i];
    shown.push(
      <Row
        key={r.id ?? `${r.timeMs}|${r.call}|${i}`}
        row={r}
        index={i}
        selected={i === selected}
        myGrid={myGrid}
        unit={unit}
        confirmed={confirmed}
        title={rowTitle}
        onPick={onPick}
      />,
    );
  }

  return (
    <div
      ref={box}
      className="log-scroll mono"
      tabIndex={0}
      role="grid"
      aria-label="Contacts"
      aria-rowcount={rows.length + 1}
      data-testid="log-table"
      data-rows={rows.length}
      onKeyDown={onKey}
      onScroll={measure}
    >
      <div role="row" className="log-head-row" style={GRID}>
        {COLUMNS.map((c) => {
          const on = c.key !== undefined && c.key === sort.key;
          return (
            <span
              role="columnheader"
              key={c.label}
              className={c.right ? 'log-right' : c.className}
              title={c.title}
              data-sort={c.key}
              aria-sort={on ? (sort.desc ? 'descending' : 'ascending') : undefined}
            >
              {c.key ? (
                <button type="button" className="log-sort" data-on={on} onClick={() => onSort(c.key!)}>
                  {c.label}
                  {on ? sort.desc ? <ArrowDown size={10} /> : <ArrowUp size={10} /> : null}
                </button>
              ) : (
                c.label
              )}
            </span>
          );
        })}
      </div>
      {rows.length === 0 ? (
        <div className="log-empty" data-testid="log-empty">
          {empty}
        </div>
      ) : (
        <div role="rowgroup" className="log-body" style={{ height: rows.length * ROW_PX }}>
          {shown}
        </div>
      )}
    </div>
  );
}
