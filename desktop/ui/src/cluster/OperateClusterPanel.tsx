// The Operate screen's "DX cluster" card: the newest spots, optionally only
// those on the radio's band; a click works the spot.
import { useMemo, useState } from 'react';
import { Card } from '../kit';
import { useStore } from '../store';
import { anyNodeUp, khzText, operateRows, spotBand } from './spots';
import './cluster.css';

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
      {rows.length === 0 ? (
        <div className="cl-empty">{anyNodeUp(status) ? 'Waiting for spots…' : 'No cluster connected. Open DX Cluster and connect one.'}</div>
      ) : (
        <table className="op-spots" data-testid="operate-spots">
          <colgroup>
            <col style={{ width: 78 }} />
            <col style={{ width: 62 }} />
            <col style={{ width: 38 }} />
            <col />
            <col style={{ width: 42 }} />
          </colgroup>
          <tbody>
            {rows.map((r, i) => (
              // Keyed by place: new spots on top change the rows' texts, not their elements.
              <tr
                key={i}
                title={`${r.entity ?? ''} · spotted by ${r.spot.spotter}`}
                onClick={() => useStore.getState().workSpot(r.spot.dx_call, r.spot.freq_khz, r.spot.comment)}
              >
                <td className="op-call" data-new={r.isNew}>
                  {r.spot.dx_call}
                </td>
                <td className="mono">{khzText(r.spot.freq_khz)}</td>
                <td className="op-dim">{r.band}</td>
                <td className="op-comment">
                  <span>{r.spot.comment}</span>
                </td>
                <td className="op-dim mono">{r.spot.time_utc}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Card>
  );
}
