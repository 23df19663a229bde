// Replaces a crashed interface with a message and reloads the page 4 s
// later (guarded); "Reload now" reloads at once.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { guardedReload } from './watchdog';

export function errorScreenText(error: unknown): string {
  if (error instanceof Error) {
    const stack = (error.stack ?? '').split('\n').slice(0, 4).join('\n');
    return `${error.message}\n${stack}`;
  }
  return String(error);
}

interface Props {
  children: ReactNode;
  /** The reload after a crash; the guarded reload by default. */
  reload?: () => boolean;
}

export class ScreenErrorBoundary extends Component<Props, { error: string | null }> {
  state = { error: null as string | null };
  private timer: ReturnType<typeof setTimeout> | null = null;

  static getDerivedStateFromError(error: unknown) {
    return { error: errorScreenText(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('ZOR screen error', error, info.componentStack);
    if (this.timer === null) this.timer = setTimeout(() => (this.props.reload ?? guardedReload)(), 4000);
  }

  componentWillUnmount() {
    if (this.timer !== null) clearTimeout(this.timer);
  }

  render() {
    if (this.state.error === null) return this.props.children;
    return (
      <div
        role="alert"
        style={{
          position: 'fixed',
          inset: 0,
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          background: '#050810',
          color: '#cfd6e6',
          font: '13px sans-serif',
          padding: 24,
          userSelect: 'text',
        }}
      >
        <div style={{ maxWidth: 640, width: '100%' }}>
          <div style={{ fontSize: 16, fontWeight: 700, marginBottom: 10 }}>The screen hit a problem and is restarting…</div>
          <pre style={{ whiteSpace: 'pre-wrap', wordBreak: 'break-word', fontSize: 11.5, opacity: 0.7, margin: '0 0 14px' }}>{this.state.error}</pre>
          <button
            type="button"
            onClick={() => location.reload()}
            style={{ padding: '6px 14px', border: '1px solid #3b4660', borderRadius: 8, background: '#141b2e', color: '#cfd6e6', cursor: 'pointer' }}
          >
            Reload now
          </button>
        </div>
      </div>
    );
  }
}
