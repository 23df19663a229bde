// The DX-cluster view (also the pop-out panel "spots"): the nodes with their
// chips and the node list, and the spots with their filters and need column.
// Every text of a spot or a node is put on the page as text, never as markup.
import { Radio, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Card } from '../kit';
import { CountryCell } from '../log';
import { readStored, useStore, writeStored } from '../store';
import { anyNodeUp, autoClusterHosts, isLive, nodeState } from './nodes';
import {
  builtInNodes,
  clusterStatusText,
  EXAMPLE_NODE,
  isNodeKey,
  khzText,
  needText,
  nodeName,
  spotAge,
  spotRows,
  utcText,
  WORK_TIP_NO_RIG,
  WORK_TIP_RIG,
  type ModeClass,
  type SpotRow,
} from './spots';
import { bandPlan } from '../rig';
import { SpotTable, type SpotColumn } from './SpotTable';
import './cluster.css';

const BANDS = bandPlan.map((b) => b.band);
const MODES: readonly ModeClass[] = ['CW', 'Digital', 'Phone'];
const FILTER_KEY = 'vx.cluster.filters';


/** The band and mode chips chosen last time. */
function storedFilters(): { bands: string[]; modes: ModeClass[] } {
  const v = readStored<{ bands?: unknown; modes?: unknown }>(FILTER_KEY, {});
  const list = (x: unknown, allowed: readonly string[]) => (Array.isArray(x) ? x.filter((b): b is string => typeof b === 'string' && allowed.includes(b)) : []);
  return { bands: list(v.bands, BANDS), modes: list(v.modes, MODES) as ModeClass[] };
}

const toggle = <T,>(list: readonly T[], v: T): T[] => (list.includes(v) ? list.filter((x) => x !== v) : [...list, v]);

function NodeChip({ node, status }: { node: string; status: string | undefined }) {
  const { clusterList, clusterConnect, clusterDisconnect } = useStore.getState();
  const state = nodeState(status);
  return (
    <button
      type="button"
      className="chip cl-chip"
      data-on={state === 'connected'}
      data-testid="cluster-chip"
      title={`${node} · ${status ?? 'Not connected'}`}
      onClick={() => {
        // Read at the click: the chip need not redraw whenever the settings change.
        if (!useStore.getState().settings.services.cluster_hosts.includes(node)) clusterList({ add: node });
        if (isLive(status)) void clusterDisconnect(node);
        else void clusterConnect(node);
      }}
    >
      <span className="conn-light" data-state={state === 'connected' ? 'ok' : state === 'connecting' ? 'wait' : undefined} />
      {nodeName(node)}
    </button>
  );
}

function AutoBox({ node, on }: { node: string; on: boolean }) {
  return (
    <label className="cl-auto" title="Connect to this one automatically when the program opens">
      <input type="checkbox" checked={on} onChange={(e) => useStore.getState().clusterList({ auto: { host: node, on: e.target.checked } })} />
      Auto
    </label>
  );
}

function NodeText({ status }: { status: string | undefined }) {
  const state = nodeState(status);
  if (status === undefined || state === 'disconnected' || state === 'connected') return null;
  return (
    <span className="cl-node-text" data-bad={state !== 'connecting'} title={clusterStatusText(status)}>
      {clusterStatusText(status)}
    </span>
  );
}

function NodesCard() {
  const services = useStore((s) => s.settings.services);
  const status = useStore((s) => s.clusterStatus);
  const noCall = useStore((s) => s.settings.station.call.trim() === '');
  const [open, setOpen] = useState(false);
  const [own, setOwn] = useState('');
  const auto = autoClusterHosts(services);
  const kept = services.cluster_hosts;
  const shown = kept.filter((n) => nodeState(status[n]) !== 'none' && nodeState(status[n]) !== 'disconnected');
  const builtIn = new Set(builtInNodes.map((n) => n.key.toLowerCase()));
  const listed = [...builtInNodes.map((n) => n.key), ...kept.filter((k) => !builtIn.has(k.toLowerCase()))];

  const addOwn = () => {
    const t = own.trim();
    if (!isNodeKey(t)) {
      useStore.getState().toast('error', `Use host:port, for example ${EXAMPLE_NODE}`);
      return;
    }
    if (!kept.includes(t)) useStore.getState().clusterList({ add: t });
    setOwn('');
  };

  return (
    <Card
      title="Clusters"
      className="cl-nodes-card"
      right={
        <button
          type="button"
          className="btn btn-ghost sm"
          title={open ? 'Close the list of clusters' : 'Show every cluster you can connect to'}
          onClick={() => setOpen(!open)}
        >
          {open ? 'Close list' : 'All clusters'}
        </button>
      }
    >
      <div className="cl-nodes" data-testid="cluster-nodes">
        {noCall ? <div className="cl-warn">Set your callsign in Settings first: clusters ask who you are.</div> : null}
        {shown.length === 0 ? (
          <div className="cl-note">Not connected to any cluster. Open the list to choose.</div>
        ) : (
          shown.map((n) => (
            <div key={n} className="cl-node-row">
              <NodeChip node={n} status={status[n]} />
              <NodeText status={status[n]} />
              <AutoBox node={n} on={auto.includes(n)} />
            </div>
          ))
        )}
        {open ? (
          <div className="cl-list" data-testid="cluster-list">
            {listed.map((n) => {
              const ownNode = !builtIn.has(n.toLowerCase());
              return (
                <div key={n} className="cl-node-row">
                  <NodeChip node={n} status={status[n]} />
                  <span className="cl-key mono">{n}</span>
                  <NodeText status={status[n]} />
                  <AutoBox node={n} on={auto.includes(n)} />
                  {ownNode && nodeState(status[n]) !== 'connected' ? (
                    <button
                      type="button"
                      className="btn btn-ghost btn-icon sm"
                      title="Remove from the list"
                      aria-label="Remove from the list"
                      onClick={() => useStore.getState().clusterList({ remove: n })}
                    >
                      <X size={12} />
                    </button>
                  ) : null}
                </div>
              );
            })}
            <div className="cl-own">
              <input
                className="field"
                placeholder="Your own: host:port"
                value={own}
                onChange={(e) => setOwn(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') addOwn();
                }}
              />
              <button type="button" className="btn" onClick={addOwn}>
                Add
              </button>
            </div>
          </div>
        ) : null}
      </div>
    </Card>
  );
}

function NeedCell({ row }: { row: SpotRow }) {
  const text = needText(row);
  return (
    <span className={row.isNew ? 'cl-need cl-need-new' : 'cl-need'} data-need={row.isNew ? 'new' : row.worked ? 'worked' : 'plain'}>
      {text}
    </span>
  );
}

function CallCell({ row, rig }: { row: SpotRow; rig: boolean }) {
  return (
    <span className="cl-call" data-worked={row.worked}>
      {row.spot.dx_call}
      {rig ? <Radio size={10} className="cl-rig-mark" aria-hidden /> : null}
    </span>
  );
}

function SpotsCard() {
  const spots = useStore((s) => s.clusterSpots);
  const status = useStore((s) => s.clusterStatus);
  const worked = useStore((s) => s.worked);
  const dxccBands = useStore((s) => s.dxccBands);
  const scope = useStore((s) => String(s.settings.reporting.dxcc_scope ?? 'any'));
  const rig = useStore((s) => s.rig.connected);
  const [chips] = useState(storedFilters);
  const [bands, setBands] = useState<string[]>(chips.bands);
  const [modes, setModes] = useState<ModeClass[]>(chips.modes);
  const [newOnly, setNewOnly] = useState(false);
  const [hideWorked, setHideWorked] = useState(false);
  const [search, setSearch] = useState('');
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => writeStored(FILTER_KEY, { bands, modes }), [bands, modes]);
  // The ages, in minutes, are brought up to date twice a minute.
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(t);
  }, []);

  const rows = useMemo(
    () => spotRows(spots, { bands, modes, newOnly, hideWorked, search }, { worked, dxccBands, scope }),
    [spots, bands, modes, newOnly, hideWorked, search, worked, dxccBands, scope],
  );

  const columns = useMemo<SpotColumn<SpotRow>[]>(
    () => [
      { label: 'UTC', w: 50, cell: (r) => utcText(r.spot.time_utc), className: 'mono' },
      { label: 'kHz', w: 86, right: true, cell: (r) => khzText(r.spot.freq_khz), className: 'mono' },
      { label: 'DX', w: 112, cell: (r) => <CallCell row={r} rig={rig} /> },
      { label: 'Country', share: 1, cell: (r) => <CountryCell country={r.entity} /> },
      { label: 'Need', w: 92, cell: (r) => <NeedCell row={r} /> },
      { label: 'Spotter', w: 104, cell: (r) => r.spot.spotter, className: 'cl-dim' },
      { label: 'Comment', share: 1.2, cell: (r) => r.spot.comment, className: 'cl-comment' },
      { label: 'Age', w: 52, right: true, cell: (r) => spotAge(r.spot.got_ms, now), className: 'cl-dim mono' },
    ],
    [rig, now],
  );

  const pick = useCallback((r: SpotRow) => useStore.getState().workSpot(r.spot.dx_call, r.spot.freq_khz, r.spot.comment), []);

  const empty =
    !anyNodeUp(status)
      ? 'Connect a cluster above to see spots.'
      : spots.length === 0
        ? 'Connected. Waiting for spots…'
        : 'No spots match the filters.';

  return (
    <Card title={`DX spots · ${rows.length}`} popout="spots" className="cl-spots-card" bodyClassName="cl-spots-body">
      <div className="cl-filters">
        <input className="field cl-search" placeholder="Call, country, comment" value={search} onChange={(e) => setSearch(e.target.value)} />
        <div className="cl-chips">
          {BANDS.map((b) => (
            <button key={b} type="button" className="chip" data-on={bands.includes(b)} onClick={() => setBands(toggle(bands, b))}>
              {b}
            </button>
          ))}
          <span className="cl-sep" />
          {MODES.map((m) => (
            <button key={m} type="button" className="chip" data-on={modes.includes(m)} onClick={() => setModes(toggle(modes, m))}>
              {m}
            </button>
          ))}
          <span className="cl-sep" />
          <button type="button" className="chip" data-on={newOnly} onClick={() => setNewOnly(!newOnly)}>
            New DXCC only
          </button>
          <button type="button" className="chip" data-on={hideWorked} onClick={() => setHideWorked(!hideWorked)}>
            Hide worked
          </button>
        </div>
      </div>
      <SpotTable
        rows={rows}
        columns={columns}
        rowKey={(r) => r.key}
        rowClass={(r) => (r.worked ? 'cl-row cl-row-worked' : 'cl-row')}
        rowTitle={rig ? WORK_TIP_RIG : WORK_TIP_NO_RIG}
        onPick={pick}
        empty={empty}
        testId="cluster-spots"
      />
    </Card>
  );
}

export default function ClusterView() {
  return (
    <div className="cl-view" data-testid="cluster-view">
      <NodesCard />
      <SpotsCard />
    </div>
  );
}
