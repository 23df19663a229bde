// One map pane: the spots pane ("live": cluster spots or the stations that
// heard the operator) or the contacts pane ("session": the contacts of this
// run and the station being worked), flat or globe, with its legend and
// floating panels.
import { Maximize2, Minimize2 } from 'lucide-react';
import { memo, useEffect, useMemo, useState, type ReactNode } from 'react';
import { PopoutButton, popoutPanel } from '../kit';
import { bandOf } from '../domain/bands';
import { utcTime } from '../domain/time';
import { dxGridOf, dxOf, operateSlots } from '../operate';
import { useStore, type StoreState } from '../store';
import { BandConditions } from './BandConditions';
import { FlatMap } from './FlatMap';
import { FloatPanel } from './FloatPanel';
import { GlobeMap } from './GlobeMap';
import { readShape, writeShape, type Shape } from './prefs';
import {
  COLOURS,
  contactCounts,
  contactsFit,
  contactsScene,
  periodContacts,
  receiversHeard,
  reportsScene,
  spotsOnMapCount,
  spotsScene,
  workingOf,
  type PaneKind,
  type Period,
} from './scene';
import './maps.css';

// The maps draw from their scene and fit alone: the pane renders again for
// every key typed in the call field (the station being worked), and a key
// that changes neither leaves the map and its buttons alone.
const GlobeRenderer = memo(GlobeMap);
const FlatRenderer = memo(FlatMap);

const NO_SPOTS: StoreState['clusterSpots'] = [];
const NO_STATUS: StoreState['clusterStatus'] = {};

const PSK_EVERY_MS = 300_000;
const LEGEND = { width: 224, home: { left: 12, top: 12 } };
const LOWER = { width: 260, home: { left: 12, bottom: 40 } };

const SPOT_WINDOW_CHIPS: [number, string][] = [
  [15, '15 min'],
  [30, '30 min'],
  [60, '1 h'],
  [180, '3 h'],
  [720, '12 h'],
  [2880, '48 h'],
];
const REPORT_WINDOW_CHIPS: [number, string][] = [
  [15, '15 min'],
  [60, '1 h'],
  [360, '6 h'],
  [1440, '24 h'],
];
const PERIOD_CHIPS: [Period, string, string][] = [
  ['session', 'Session', 'Contacts since the program was opened'],
  ['today', 'Today', 'Contacts today (UTC)'],
  ['all', 'All', 'Every contact in the log'],
];

function Chip({ on, onClick, title, children }: { on: boolean; onClick: () => void; title?: string; children: ReactNode }) {
  return (
    <button type="button" className="chip" data-on={on ? 'true' : 'false'} aria-pressed={on} title={title} onClick={onClick}>
      {children}
    </button>
  );
}

function Key({ col, label, count }: { col: string; label: string; count?: number }) {
  return (
    <div className="map-key">
      <span className="map-key-dot" style={{ background: col }} />
      <span>{label}</span>
      {count !== undefined ? <span className="map-key-n">{count}</span> : null}
    </div>
  );
}

function ShapeChips({ shape, setShape }: { shape: Shape; setShape: (s: Shape) => void }) {
  return (
    <>
      <Chip on={shape === 'globe'} onClick={() => setShape('globe')}>
        Globe
      </Chip>
      <Chip on={shape === 'flat'} onClick={() => setShape('flat')}>
        Flat
      </Chip>
    </>
  );
}

export interface MapPaneProps {
  kind: PaneKind;
  expanded?: boolean;
  onExpand?: () => void;
  compact?: boolean;
}

export function MapPane({ kind, expanded = false, onExpand, compact = false }: MapPaneProps) {
  const start = useStore.getState().settings;
  const [shape, setShapeState] = useState<Shape>(() => readShape(kind));
  const [mode, setMode] = useState<'spots' | 'reports'>('spots');
  const [period, setPeriod] = useState<Period>('session');
  const [reportWindow, setReportWindow] = useState(60);
  const [spotWindow, setSpotWindow] = useState(() => (SPOT_WINDOW_CHIPS.some(([m]) => m === start.spots.window_min) ? start.spots.window_min : 60));
  const [bandOnly, setBandOnly] = useState(() => start.spots.band === 'current');
  const [paths, setPaths] = useState(() => start.map.paths !== false);

  const setShape = (s: Shape) => {
    setShapeState(s);
    writeShape(kind, s);
  };

  const live = kind === 'live';
  const grid = useStore((s) => s.settings.station.grid);
  // Spots, reports and the radio's band are shown on the live pane alone: the
  // contacts pane neither reads them nor makes its scene again when they change
  // (a new scene redraws the map).
  const radioBand = useStore((s) => (live ? bandOf(s.op.khz / 1000) : ''));
  const spots = useStore((s) => (live ? s.clusterSpots : NO_SPOTS));
  const clusterStatus = useStore((s) => (live ? s.clusterStatus : NO_STATUS));
  const psk = useStore((s) => (live ? s.psk : null));
  const log = useStore((s) => s.log);
  const sessionStartMs = useStore((s) => s.sessionStartMs);

  // The station being worked, as the entry bar sees it (typed grid first, then
  // the lookup's). Only the call and the grid are read from the bar, so a key
  // in its other fields leaves the pane alone.
  const dx = useStore((s) => (live ? '' : dxOf(s.settings, s.entry.call)));
  const typedGrid = useStore((s) => (live ? '' : s.entry.grid));
  const lookup = operateSlots.useCallLookup(dx);
  const working = live ? null : workingOf(dx, dxGridOf(typedGrid, dx ? lookup.info : null));
  const workingKey = working ? `${working.call}|${working.pos.lat}|${working.pos.lon}` : '';

  // Reports: asked at once, every 5 minutes and when the window changes, while they are shown.
  useEffect(() => {
    if (!live || mode !== 'reports') return;
    const ask = () => void useStore.getState().fetchPsk(reportWindow);
    ask();
    const every = setInterval(ask, PSK_EVERY_MS);
    return () => clearInterval(every);
  }, [live, mode, reportWindow]);

  const contacts = useMemo(() => (live ? [] : periodContacts(log, period, Date.now(), sessionStartMs)), [live, log, period, sessionStartMs]);

  const { scene, fit, count } = useMemo(() => {
    const now = Date.now();
    if (live && mode === 'spots') {
      const f = { windowMin: spotWindow, bandOnly, radioBand, now };
      return { scene: spotsScene(spots, f, grid, paths), fit: null, count: spotsOnMapCount(spots, f) };
    }
    if (live) {
      const reports = psk?.reports ?? [];
      return { scene: reportsScene(reports, reportWindow, now, grid, paths), fit: null, count: receiversHeard(reports, reportWindow, now) };
    }
    const sc = contactsScene(contacts, now, grid, paths, working);
    return { scene: sc, fit: contactsFit(sc.me, working), count: 0 };
    // working is keyed by its call and position
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [live, mode, spots, spotWindow, bandOnly, radioBand, grid, paths, psk, reportWindow, contacts, workingKey]);

  const counts = useMemo(() => contactCounts(contacts, Date.now()), [contacts]);
  const [inPopout] = useState(() => popoutPanel() !== null);

  const pathsChip = (
    <Chip on={paths} onClick={() => setPaths(!paths)}>
      Paths
    </Chip>
  );

  const spotsLegend = (
    <>
      <div className="map-line">DX cluster · {count} on the map</div>
      <Key col={COLOURS.fresh} label="Under 5 min" />
      <Key col={COLOURS.recent} label="Under 15 min" />
      <Key col={COLOURS.older} label="Older" />
      <div className="map-chips">
        {SPOT_WINDOW_CHIPS.map(([m, label]) => (
          <Chip key={m} on={spotWindow === m} onClick={() => setSpotWindow(m)}>
            {label}
          </Chip>
        ))}
      </div>
      <div className="map-chips">
        <Chip on={bandOnly} onClick={() => setBandOnly(!bandOnly)}>
          {radioBand || 'Band'} only
        </Chip>
        {pathsChip}
      </div>
      {Object.keys(clusterStatus).length === 0 ? <div className="map-note">Not connected to a cluster. Connect one on the Spots screen.</div> : null}
    </>
  );

  const reportsLegend = (
    <>
      <div className="map-line">Heard you · {count} stations</div>
      <Key col={COLOURS.strong} label="Strong (-10 dB or better)" />
      <Key col={COLOURS.medium} label="Medium" />
      <Key col={COLOURS.weak} label="Weak (below -18 dB)" />
      <div className="map-chips">
        {REPORT_WINDOW_CHIPS.map(([m, label]) => (
          <Chip key={m} on={reportWindow === m} onClick={() => setReportWindow(m)}>
            {label}
          </Chip>
        ))}
      </div>
      {psk?.error ? <div className="map-note map-warn">{psk.error}</div> : null}
      {psk === null ? <div className="map-note">Asking PSK Reporter…</div> : null}
      {psk !== null && !psk.error && count === 0 ? <div className="map-note">Nobody has reported you in that time.</div> : null}
      {psk !== null ? <div className="map-note">Updated {utcTime(psk.at)}Z</div> : null}
      <div className="map-chips">{pathsChip}</div>
    </>
  );

  const periodChips = PERIOD_CHIPS.map(([p, label, title]) => (
    <Chip key={p} on={period === p} title={title} onClick={() => setPeriod(p)}>
      {label}
    </Chip>
  ));

  const legend = live ? (
    <FloatPanel id="legend-live" title="Spots map" width={LEGEND.width} home={LEGEND.home}>
      <div className="map-chips">
        <Chip on={mode === 'reports'} title="Where PSK Reporter says you were heard" onClick={() => setMode('reports')}>
          Reports
        </Chip>
        <Chip on={mode === 'spots'} title="DX cluster spots, placed at the middle of each country" onClick={() => setMode('spots')}>
          Spots
        </Chip>
        <ShapeChips shape={shape} setShape={setShape} />
      </div>
      {mode === 'spots' ? spotsLegend : reportsLegend}
    </FloatPanel>
  ) : (
    <FloatPanel id="legend-session" title="Contacts map" width={LEGEND.width} home={LEGEND.home}>
      <div className="map-chips">{periodChips}</div>
      <div className="map-chips">
        <ShapeChips shape={shape} setShape={setShape} />
      </div>
      <Key col={COLOURS.hour} label="Last hour" count={counts.lastHour} />
      <Key col={COLOURS.day} label="Today" count={counts.today} />
      <Key col={COLOURS.earlier} label="Earlier" count={counts.earlier} />
      <Key col={COLOURS.cur} label="Working now" count={working ? 1 : 0} />
      <div className="map-chips">{pathsChip}</div>
    </FloatPanel>
  );

  const Card = operateSlots.CallsignCard;
  const Renderer = shape === 'globe' ? GlobeRenderer : FlatRenderer;
  const expandText = expanded ? 'Back to both maps' : 'Fill the screen with this map';
  return (
    <div className="map-pane" data-kind={kind} data-compact={compact ? 'true' : undefined} data-testid={`map-pane-${kind}`}>
      <Renderer key={shape} scene={scene} fit={fit} />
      {compact ? (
        <div className="map-compact-chips">
          {live ? null : periodChips}
          <ShapeChips shape={shape} setShape={setShape} />
        </div>
      ) : (
        <>
          {/* The legend comes last so that it lies on top where the panels meet in a small pane. */}
          {live ? (
            <FloatPanel id="bands-live" title="Band conditions" width={LOWER.width} home={LOWER.home}>
              <BandConditions />
            </FloatPanel>
          ) : Card ? (
            <FloatPanel id="qrz-session" title={operateSlots.lookupTitle} width={LOWER.width} home={LOWER.home}>
              <Card bare />
            </FloatPanel>
          ) : null}
          {legend}
        </>
      )}
      {inPopout ? null : (
        <div className="map-pane-buttons">
          {onExpand ? (
            <button type="button" className="btn btn-icon sm" title={expandText} aria-label={expanded ? 'Back to both maps' : 'Expand this map'} onClick={onExpand}>
              {expanded ? <Minimize2 size={13} /> : <Maximize2 size={13} />}
            </button>
          ) : null}
          <PopoutButton panel={live ? 'map' : 'worked'} />
        </div>
      )}
    </div>
  );
}
