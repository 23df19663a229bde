// The Operate view: the entry bar on top; below it the spots, the earlier
// contacts, and the callsign card above the session map.
import { useEffect, useState, type ComponentType } from 'react';
import { Card } from '../kit';
import { EntryBar } from './EntryBar';
import './operate.css';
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
    <section className="card kit-card" data-testid="session-map" style={{ ...panel, flex: '1 1 auto', minHeight: 200 }}>
      {Map ? (
        <Map />
      ) : operateSlots.loadSessionMap ? (
        <div className="centre-note">Loading map…</div>
      ) : null}
    </section>
  );
}

export function OperateView() {
  const { SpotsPanel, CallsignCard, lookupTitle } = operateSlots;
  return (
    <div className="operate-view" data-testid="operate-view" style={{ display: 'flex', flexDirection: 'column', gap: 8, flex: '1 1 auto', minHeight: 0 }}>
      <EntryBar />
      <div
        style={{
          flex: '1 1 auto',
          minHeight: 0,
          display: 'grid',
          // Fits the smallest window (1120 px less the rail) without a sideways scroll.
          gridTemplateColumns: 'minmax(260px, 1fr) minmax(260px, 1fr) minmax(320px, 1fr)',
          gap: 8,
        }}
      >
        <div style={panel}>{SpotsPanel ? <SpotsPanel /> : <section className="card kit-card operate-fill" style={panel} />}</div>
        <PreviousContacts />
        <div style={{ ...panel, gap: 8 }}>
          <div data-testid="callsign-card" style={{ flex: 'none', display: 'flex', flexDirection: 'column' }}>
            <Card title={lookupTitle}>{CallsignCard ? <CallsignCard /> : null}</Card>
          </div>
          <SessionMap />
        </div>
      </div>
    </div>
  );
}
