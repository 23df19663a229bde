// The Operate view: the entry bar on top; below it the spots, the earlier
// contacts, and the callsign card above the session map.
import { useEffect, useState, type ComponentType } from 'react';
import { EntryBar } from './EntryBar';
import { operateSlots } from './operateSlots';
import { PreviousContacts } from './PreviousContacts';

const panel = { display: 'flex', flexDirection: 'column', minHeight: 0, overflow: 'hidden' } as const;

/** The session map, loaded when the view first shows. */
function SessionMap() {
  const [Map, setMap] = useState<ComponentType | null>(null);
  useEffect(() => {
    let live = true;
    operateSlots.loadSessionMap?.().then(
      (C) => live && setMap(() => C),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <section className="kit-card" data-testid="session-map" style={{ ...panel, flex: '1 1 auto', minHeight: 200 }}>
      {Map ? (
        <Map />
      ) : operateSlots.loadSessionMap ? (
        <div style={{ margin: 'auto', color: 'var(--text-dim, #8a93b8)' }}>Loading map…</div>
      ) : null}
    </section>
  );
}

export function OperateView() {
  const { SpotsPanel, CallsignCard, lookupTitle } = operateSlots;
  return (
    <div className="operate-view" data-testid="operate-view" style={{ display: 'flex', flexDirection: 'column', gap: 8, height: '100%', minHeight: 0 }}>
      <EntryBar />
      <div
        style={{
          flex: '1 1 auto',
          minHeight: 0,
          display: 'grid',
          gridTemplateColumns: 'minmax(300px, 1fr) minmax(300px, 1fr) minmax(360px, 1fr)',
          gap: 8,
        }}
      >
        <div style={panel}>{SpotsPanel ? <SpotsPanel /> : <section className="kit-card" style={{ ...panel, flex: 1 }} />}</div>
        <PreviousContacts />
        <div style={{ ...panel, gap: 8 }}>
          <section className="kit-card panel" data-testid="callsign-card" style={{ flex: 'none' }}>
            <header className="panel-title" style={{ padding: '8px 10px', fontWeight: 600 }}>
              {lookupTitle}
            </header>
            {CallsignCard ? <CallsignCard /> : null}
          </section>
          <SessionMap />
        </div>
      </div>
    </div>
  );
}
