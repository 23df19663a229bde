// The Services pill of the NOW strip: how many integrations are in trouble,
// and their list on a click.
import { useEffect, useState } from 'react';
import { useStore } from '../store';
import { integrationRows, servicesPillText } from './health';
import { HealthLight, useHealthInputs } from './HealthView';
import './health.css';

export function ServicesPill() {
  const rows = integrationRows(useHealthInputs(), useStore((s) => s.now)());
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  const n = rows.filter((r) => r.tone === 'bad').length;
  const open = at !== null;
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setAt(null);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);
  return (
    <>
      <button
        type="button"
        className="pill services-pill"
        data-tone={n > 0 ? 'bad' : undefined}
        title="Status of QRZ, LoTW, eQSL, cluster, PSK Reporter and solar data"
        aria-expanded={open}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          setAt((open) => (open ? null : { left: r.left, top: r.bottom + 6 }));
        }}
      >
        {servicesPillText(n)}
      </button>
      {at ? (
        <>
          <div className="menu-layer" onMouseDown={() => setAt(null)} />
          <div className="card services-list" role="dialog" aria-label="Integration health" style={{ left: at.left, top: at.top }}>
            <div className="services-list-head">Integration health</div>
            {rows.map((r) => (
              <div key={r.name} className="services-line">
                <HealthLight tone={r.tone} />
                <span className="services-name">{r.name}</span>
                <span className="line-rest services-text" title={r.text}>
                  {r.text}
                </span>
              </div>
            ))}
          </div>
        </>
      ) : null}
    </>
  );
}
