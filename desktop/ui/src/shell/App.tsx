import { useEffect } from 'react';
import { OperateView } from '../log/OperateView';
import { useStore } from '../store';

// A minimal frame until the page shell with its views arrives: it starts the
// store, shows the station and the core it talks to, and the toasts.
export function App() {
  const ready = useStore((s) => s.ready);
  const info = useStore((s) => s.info);
  const call = useStore((s) => s.settings.station.call);
  const op = useStore((s) => s.op);
  const toasts = useStore((s) => s.toasts);
  const dismiss = useStore((s) => s.dismissToast);

  useEffect(() => {
    void useStore.getState().init();
  }, []);

  return (
    <main
      style={{
        height: '100vh',
        boxSizing: 'border-box',
        padding: 8,
        margin: 0,
        background: '#0D1226',
        color: '#d8e2ff',
        fontFamily: 'sans-serif',
        display: 'flex',
        flexDirection: 'column',
        gap: 8,
      }}
    >
      <h1 style={{ letterSpacing: 4, margin: 0, fontSize: 18 }}>ZOR ZE Riruru</h1>
      {!ready ? (
        <div data-testid="starting">Starting…</div>
      ) : (
        <div data-testid="shell" style={{ display: 'flex', gap: 16, fontSize: 12 }}>
          <div data-testid="station">{call || 'No callsign'}</div>
          <div data-testid="op">
            {(op.khz / 1000).toFixed(3)} MHz · {op.mode}
          </div>
          <div data-testid="core-status">
            {info ? `${info.name} ${info.version} · ${info.core} · ${info.threads} threads` : 'Reaching the core…'}
          </div>
        </div>
      )}
      {ready ? (
        <div style={{ flex: '1 1 auto', minHeight: 0 }}>
          <OperateView />
        </div>
      ) : null}
      <div style={{ position: 'fixed', right: 16, bottom: 16, display: 'flex', flexDirection: 'column', gap: 6 }}>
        {toasts.map((t) => (
          <div
            key={t.id}
            data-testid="toast"
            data-kind={t.kind}
            onClick={() => dismiss(t.id)}
            style={{ background: '#1b2347', padding: '6px 10px', borderRadius: 4, cursor: 'pointer' }}
          >
            {t.text}
          </div>
        ))}
      </div>
    </main>
  );
}
