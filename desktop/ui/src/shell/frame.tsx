// The view frame, the toast stack and the status footer.
import { CircleCheck, CircleX, ExternalLink, Info, RefreshCw, TriangleAlert, X } from 'lucide-react';
import { nodeState } from '../cluster';
import { useStore, type ToastKind } from '../store';
import { openPopout } from './popout';
import type { ViewRow } from './viewTable';

export function ViewFrame({ row }: { row: ViewRow }) {
  const setView = useStore((s) => s.setView);
  return (
    <section className="vf" data-view={row.id}>
      <div className="vf-head">
        <span className="vf-title">{row.title}</span>
        {row.id === 'stats' ? (
          <button type="button" className="chip" title="Read the ZOR log again" onClick={() => useStore.setState((s) => ({ statsTick: s.statsTick + 1 }))}>
            <RefreshCw size={12} /> Refresh
          </button>
        ) : null}
        {row.panel ? (
          <button type="button" className="chip" title="Open in its own window" onClick={() => void openPopout(row.panel!)}>
            <ExternalLink size={12} /> Pop out
          </button>
        ) : null}
        <button type="button" className="chip" title="Back to Operate" onClick={() => setView('operate')}>
          <X size={12} /> Close
        </button>
      </div>
      <div className="vf-body">{row.body()}</div>
    </section>
  );
}

const TOAST_ICON: Record<ToastKind, typeof Info> = { info: Info, ok: CircleCheck, warn: TriangleAlert, error: CircleX };

export function ToastStack() {
  const toasts = useStore((s) => s.toasts);
  const dismiss = useStore((s) => s.dismissToast);
  return (
    <div className="toasts" aria-live="polite">
      {toasts.map((t) => {
        const Icon = TOAST_ICON[t.kind] ?? Info;
        return (
          <div key={t.id} className="card toast" data-testid="toast" data-kind={t.kind} role={t.kind === 'error' ? 'alert' : 'status'}>
            <Icon size={16} />
            <span className="toast-text">{t.text}</span>
            <button type="button" className="toast-close" aria-label="Dismiss" title="Dismiss" onClick={() => dismiss(t.id)}>
              <X size={14} />
            </button>
          </div>
        );
      })}
    </div>
  );
}

/** Number of contacts of the session log made at or after the start of this run. */
export function sessionCount(log: readonly unknown[], sinceMs: number): number {
  let n = 0;
  for (const q of log) {
    const r = q as { timeMs?: unknown; time_ms?: unknown };
    const t = typeof r.timeMs === 'number' ? r.timeMs : r.time_ms;
    if (typeof t === 'number' && t >= sinceMs) n += 1;
  }
  return n;
}

export function clusterText(status: Record<string, string>): string {
  const n = Object.values(status).filter((s) => typeof s === 'string' && nodeState(s) === 'connected').length;
  return n === 0 ? 'no cluster' : n === 1 ? '1 cluster' : `${n} clusters`;
}

export function netText(up: boolean | null, ms: number | null): string {
  if (up === null) return 'Checking…';
  if (!up) return 'Offline';
  return typeof ms === 'number' && ms !== 0 ? `Online · ${ms} ms` : 'Online';
}

export function StatusFooter() {
  const net = useStore((s) => s.net);
  const status = useStore((s) => s.clusterStatus);
  const rig = useStore((s) => s.rig);
  const log = useStore((s) => s.log);
  const since = useStore((s) => s.sessionStartMs);
  const where = useStore((s) => s.logWhere);
  const call = useStore((s) => s.settings.station.call);
  return (
    <footer className="card footer" data-testid="footer">
      <span className="footer-item" title="Internet">
        <span className="conn-light" data-state={net.up === null ? undefined : net.up ? 'ok' : 'bad'} />
        {netText(net.up, net.ms)}
      </span>
      <span className="footer-item mono" style={{ color: 'var(--text-dim)' }}>
        {clusterText(status)}
      </span>
      <span className="gap" />
      {rig.connected ? (
        <span className="footer-item mono" title={rig.name}>
          <span className="conn-light" data-state={rig.online ? 'ok' : 'wait'} />
          {rig.online ? `${(rig.freq_hz / 1e6).toFixed(4)} ${rig.mode}` : 'rig offline'}
        </span>
      ) : null}
      <span className="footer-item mono">{sessionCount(log, since)} logged this session</span>
      {where ? (
        <span className="footer-item mono" title={where.path}>
          {where.count.toLocaleString(navigator.language || undefined)} in log
        </span>
      ) : null}
      {call.trim() === '' ? (
        <button type="button" className="footer-nocall" title="Set your callsign in Settings, Station" onClick={() => useStore.getState().openSettings('station')}>
          no callsign set
        </button>
      ) : (
        <span className="footer-call">{call.toUpperCase()}</span>
      )}
    </footer>
  );
}
