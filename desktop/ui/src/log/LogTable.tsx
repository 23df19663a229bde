// The list panel's table: sortable headers, the rows of one page with the
// selected row kept in view, and the keys that move through them.
import { ArrowDown, ArrowUp } from 'lucide-react';
import { memo, useEffect, useRef, type KeyboardEvent } from 'react';
import { CountryCell } from './CountryCell';
import { entityOf } from './entities';
import { formatDistance } from './grid';
import { qslMark, rowDistance, utcDate, utcTime, type LogRow, type Sort, type SortKey } from './logList';

interface Column {
  label: string;
  /** Width in px; none for the column that takes the rest. */
  w?: number;
  key?: SortKey;
  right?: boolean;
  title?: string;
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
  { label: 'QSL', w: 22, title: 'Confirmed by QRZ, LoTW or eQSL' },
];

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
    <tr
      data-testid="log-row"
      data-id={row.id}
      aria-selected={selected}
      data-selected={selected}
      title={title}
      onClick={() => onPick(index, true)}
    >
      <td>{utcDate(row.timeMs)}</td>
      <td>{utcTime(row.timeMs)}</td>
      <td className="log-call">{row.call}</td>
      <td className="log-country">
        <CountryCell country={entityOf(row.call)} />
      </td>
      <td title={row.qth ?? ''}>{row.name ?? ''}</td>
      <td>{row.band}</td>
      <td>{row.mode ?? 'SSB'}</td>
      <td>{row.grid ? row.grid.slice(0, 6) : '—'}</td>
      <td>{km === null ? '—' : formatDistance(km, unit, navigator.language || undefined)}</td>
      <td className="log-right">{row.rstSent}</td>
      <td className="log-right">{row.rstRcvd}</td>
      <td className="log-qsl" title={qsl?.title}>
        {qsl?.mark ?? ''}
      </td>
    </tr>
  );
});

export interface LogTableProps {
  rows: readonly LogRow[];
  sort: Sort;
  onSort(key: SortKey): void;
  selected: number;
  /** Selects a row; `open` asks to edit it. */
  onPick(index: number, open: boolean): void;
  myGrid: string;
  unit: string;
  confirmed: Readonly<Record<string, readonly string[]>>;
  rowTitle: string;
  empty: string;
}

/** Rows one Page Up or Page Down moves over. */
const PAGE_STEP = 10;

export function LogTable({ rows, sort, onSort, selected, onPick, myGrid, unit, confirmed, rowTitle, empty }: LogTableProps) {
  const body = useRef<HTMLTableSectionElement>(null);
  useEffect(() => {
    const tr = body.current?.children[selected] as HTMLElement | undefined;
    tr?.scrollIntoView({ block: 'nearest' });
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
    }
  };

  return (
    <div className="log-scroll" tabIndex={0} onKeyDown={onKey} data-testid="log-table" aria-label="Contacts">
      <table className="log-table mono">
        <colgroup>
          {COLUMNS.map((c) => (
            <col key={c.label} style={c.w ? { width: c.w } : undefined} />
          ))}
        </colgroup>
        <thead>
          <tr>
            {COLUMNS.map((c) => {
              const on = c.key !== undefined && c.key === sort.key;
              return (
                <th
                  key={c.label}
                  className={c.right ? 'log-right' : undefined}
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
                </th>
              );
            })}
          </tr>
        </thead>
        <tbody ref={body}>
          {rows.map((r, i) => (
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
            />
          ))}
        </tbody>
      </table>
      {rows.length === 0 ? (
        <div className="log-empty" data-testid="log-empty">
          {empty}
        </div>
      ) : null}
    </div>
  );
}
