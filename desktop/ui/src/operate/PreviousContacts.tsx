// Earlier contacts with the station being typed, or the latest contacts of
// the log while the bar is empty.
import { useEffect, useState } from 'react';
import { backend, type QsoDto } from '../backend';
import { utcDateTime } from '../domain/time';
import { Card } from '../kit';
import { useStore } from '../store';
import { dxOf } from './entryInfo';

/**
 * Asks for the rows after a pause (200 ms while a call is typed), again
 * whenever the log's size or contents change; a newer change drops the
 * answer of an older request.
 */
export function usePreviousContacts(dx: string, count: number | undefined, rev = 0): QsoDto[] {
  const [rows, setRows] = useState<QsoDto[]>([]);
  useEffect(() => {
    let live = true;
    const t = setTimeout(
      () => {
        const ask = dx ? backend.qsoPrevious(dx, 12) : backend.qsoList({ search: '', limit: 8, offset: 0 }).then((p) => p.rows);
        ask.then(
          (r) => live && setRows(Array.isArray(r) ? r : []),
          () => live && setRows([]),
        );
      },
      dx ? 200 : 0,
    );
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [dx, count, rev]);
  return rows;
}

export function PreviousContacts() {
  const settings = useStore((s) => s.settings);
  const call = useStore((s) => s.entry.call);
  const count = useStore((s) => s.logWhere?.count);
  const dx = dxOf(settings, call);
  const rev = useStore((s) => s.logRev);
  const rows = usePreviousContacts(dx, count, rev);
  return (
    <div data-testid="previous-contacts" style={{ display: 'flex', flexDirection: 'column', minHeight: 0 }}>
      <Card title={dx ? `Previous QSOs with ${dx}` : 'Latest contacts'} className="operate-fill" bodyClassName="previous-body">
      <div style={{ overflow: 'auto', height: '100%', padding: '6px 10px 10px', boxSizing: 'border-box' }}>
        {rows.length === 0 ? (
          <div style={{ color: 'var(--text-dim)' }}>{dx ? `No earlier contact with ${dx}.` : 'Nothing logged yet.'}</div>
        ) : (
          <table className="mono" style={{ width: '100%', borderCollapse: 'collapse', fontSize: 12 }}>
            <thead>
              <tr style={{ textAlign: 'left', color: 'var(--text-dim)' }}>
                <th>UTC</th>
                {dx ? null : <th>Call</th>}
                <th>Band</th>
                <th>Mode</th>
                <th>Sent</th>
                <th>Rcvd</th>
                <th>Name</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <tr key={r.id}>
                  <td>{utcDateTime(r.time_ms) || '—'}</td>
                  {dx ? null : (
                    <td>
                      <b>{r.call}</b>
                    </td>
                  )}
                  <td>{r.band}</td>
                  <td>{r.mode}</td>
                  <td>{r.rst_sent}</td>
                  <td>{r.rst_rcvd}</td>
                  <td>{r.name}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
      </Card>
    </div>
  );
}
