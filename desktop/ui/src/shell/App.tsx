import { useEffect, useState } from 'react';
import { backend, type AppInfo } from '../backend';

// The first frame of the program: shows that the page runs and reaches the core.
export function App() {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (backend.demo) return;
    backend.appInfo().then(setInfo, (e) => setError(String(e)));
  }, []);

  return (
    <main
      style={{
        minHeight: '100vh',
        margin: 0,
        background: '#0D1226',
        color: '#d8e2ff',
        fontFamily: 'sans-serif',
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
        gap: 8,
      }}
    >
      <h1 style={{ letterSpacing: 4, margin: 0 }}>ZOR ZE Riruru</h1>
      <div data-testid="core-status">
        {backend.demo
          ? 'Running in a browser without the core'
          : error
            ? `Could not reach the core: ${error}`
            : info
              ? `${info.name} ${info.version} · ${info.core} · ${info.threads} threads`
              : 'Starting…'}
      </div>
    </main>
  );
}
