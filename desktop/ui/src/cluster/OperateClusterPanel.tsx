// The Operate screen's "DX cluster" card: the newest spots, optionally only
// those on the radio's band; a click works the spot.
import { useMemo, useState } from 'react';
import { Card } from '../kit';
import { useStore } from '../store';
import { SpotTable, type SpotColumn } from './SpotTable';
import { anyNodeUp } from './nodes';
import { khzText, operateRows, spotBand, type OperateRow } from './spots';
import './cluster.css';

const COLUMNS: readonly SpotColumn<OperateRow>[] = [
  {
    label: 'Call',
    w: 78,
    cell: (r) => (
      <span className="op-call" data-new={r.isNew}>
        {r.spot.dx_call}
      </span>
    ),
  },
  { label: 'kHz', w: 62, className: 'mono', cell: (r) => khzText(r.spot.freq_khz) },
  { label: 'Band', w: 38, className: 'op-dim', cell: (r) => r.band },
  { label: 'Comment', share: 1, className: 'op-comment', cell: (r) => r.spot.comment },
  { label: 'UTC', w: 42, className: 'op-dim mono', cell: (r) => r.spot.time_utc },
];

const work = (r: OperateRow) => useStore.getState().workSpot(r.spot.dx_call, r.spot.freq_khz, r.spot.comment);
const tip = (r: OperateRow) => `${r.entity ?? ''} · spotted by ${r.spot.spotter}`;

export function OperateClusterPanel() {
  const spots = useStore((s) => s.clusterSpots);
  const status = useStore((s) => s.clusterStatus);
  const worked = useStore((s) => s.worked);
  const dxccBands = useStore((s) => s.dxccBands);
  const khz = useStore((s) => s.op.khz);
  const [bandOnly, setBandOnly] = useState(false);
  const band = spotBand(khz);
  const rows = useMemo(() => operateRows(spots, band, bandOnly, worked, dxccBands), [spots, band, bandOnly, worked, dxccBands]);

  return (
    <Card
      title="DX cluster"
      className="op-spots-card"
      bodyClassName="op-spots-body"
      right={
        <button type="button" className="chip" data-on={bandOnly} title="Only spots on the band the radio is on" onClick={() => setBandOnly(!bandOnly)}>
          {`${band || 'Band'} only`}
        </button>
      }
    >
      {/* Only the rows in sight are drawn, so a poll's new spots redraw in a frame. */}
      <SpotTable
        rows={rows}
        columns={COLUMNS}
        rowKey={(r) => r.key}
        rowTitle={tip}
        onPick={work}
        empty={anyNodeUp(status) ? 'Waiting for spots…' : 'No cluster connected. Open DX Cluster and connect one.'}
        testId="operate-spots"
        head={false}
        rowPx={24}
        className="op-spots"
      />
    </Card>
  );
}
