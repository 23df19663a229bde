// The Maps view: the spots pane and the contacts pane side by side, either
// of which can fill the view; the pop-out body holding one of them; and the
// compact contacts pane of the Operate screen.
import { useState } from 'react';
import { MapPane } from './MapPane';
import type { PaneKind } from './scene';

export function MapsView() {
  const [only, setOnly] = useState<PaneKind | null>(null);
  const toggle = (kind: PaneKind) => () => setOnly(only === kind ? null : kind);
  return (
    <div className="maps-view" data-testid="maps-view" data-expanded={only !== null}>
      {(['live', 'session'] as const)
        .filter((kind) => only === null || only === kind)
        .map((kind) => (
          <MapPane key={kind} kind={kind} expanded={only === kind} onExpand={toggle(kind)} />
        ))}
    </div>
  );
}

/** The pop-out body: the spots pane for the panel "map", the contacts pane for "worked". */
export function MapView({ panel }: { panel: 'map' | 'worked' }) {
  return (
    <div className="maps-view" data-testid="maps-view" data-expanded="true">
      <MapPane kind={panel === 'map' ? 'live' : 'session'} />
    </div>
  );
}

/** The compact contacts pane of the Operate screen. */
export function SessionMapPane() {
  return <MapPane kind="session" compact />;
}

/** What the view table loads: the Maps view, or with `initial` the pop-out of one pane. */
export default function Maps({ initial }: { initial?: 'heard' | 'worked' }) {
  return initial ? <MapView panel={initial === 'worked' ? 'worked' : 'map'} /> : <MapsView />;
}
