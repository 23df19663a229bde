// The park or summit activation list (views and pop-out panels "pota" and
// "sota"): loaded when shown and every minute while shown; a click on a row
// works the activator like a DX spot.
import { RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { backend, errorText } from '../backend';
import { Card } from '../kit';
import { entityOf } from '../domain/entities';
import { rigModeToOpMode } from '../rig';
import { useStore } from '../store';
import { filterActivations, parsePotaSpots, parseSotaSpots, type ActivationKind, type ActivationSpot } from './activations';
import { SpotTable, type SpotColumn } from './SpotTable';
import { khzText, spotBand, WORK_TIP_NO_RIG, WORK_TIP_RIG } from './spots';
import './cluster.css';

const REFRESH_MS = 60_000;
const LOOK_BACK_MIN = 60;

/** Works an activation row: its mode when it has one, else the mode its frequency suggests. */
export function workActivation(r: ActivationSpot): void {
  const mode = r.mode.trim() === '' ? undefined : rigModeToOpMode(r.mode);
  useStore.getState().workSpot(r.call, r.freqKhz, '', mode);
}

export default function ActivationsView({ kind = 'pota' }: { kind?: ActivationKind }) {
  const worked = useStore((s) => s.worked);
  const rig = useStore((s) => s.rig.connected);
  const [rows, setRows] = useState<ActivationSpot[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [updated, setUpdated] = useState<number | null>(null);
  const [search, setSearch] = useState('');
  const live = useRef(kind);

  const load = useCallback(async () => {
    const k = kind;
    setLoading(true);
    setError(null);
    try {
      const text = await backend.svcActivations(k, LOOK_BACK_MIN);
      if (live.current !== k) return;
      setRows(k === 'pota' ? parsePotaSpots(text) : parseSotaSpots(text));
      setUpdated(Date.now());
    } catch (e) {
      if (live.current === k) setError(errorText(e));
    } finally {
      if (live.current === k) setLoading(false);
    }
  }, [kind]);

  useEffect(() => {
    live.current = kind;
    setRows([]);
    setUpdated(null);
    void load();
    const t = setInterval(() => void load(), REFRESH_MS);
    return () => clearInterval(t);
  }, [kind, load]);

  const shown = useMemo(() => filterActivations(rows, search), [rows, search]);
  const columns = useMemo<SpotColumn<ActivationSpot>[]>(
    () => [
      { label: 'Band', w: 46, cell: (r) => spotBand(r.freqKhz) || '?', className: 'cl-dim' },
      { label: 'kHz', w: 84, right: true, cell: (r) => khzText(r.freqKhz), className: 'mono' },
      { label: 'Mode', w: 52, cell: (r) => r.mode },
      {
        label: 'Activator',
        w: 112,
        cell: (r) => (
          <span className="cl-call" data-worked={Object.prototype.hasOwnProperty.call(worked, r.call)} title={entityOf(r.call) ?? ''}>
            {r.call}
          </span>
        ),
      },
      { label: kind === 'pota' ? 'Park' : 'Summit', share: 1.3, cell: (r) => (r.place ? `${r.ref} · ${r.place}` : r.ref) },
      { label: kind === 'pota' ? 'Where' : 'Points', w: 76, cell: (r) => r.where, className: 'cl-dim' },
      { label: 'Comment', share: 1, cell: (r) => r.comment, className: 'cl-comment' },
    ],
    [kind, worked],
  );

  const title = `${kind === 'pota' ? 'Parks on the Air' : 'Summits on the Air'} · ${error ? 0 : shown.length}`;
  const empty = loading && rows.length === 0 ? 'Loading…' : 'Nobody is spotted right now.';

  return (
    <div className="cl-view" data-testid={`activations-${kind}`}>
      <Card
        title={title}
        popout={kind}
        className="cl-spots-card"
        bodyClassName="cl-spots-body"
        right={
          <button type="button" className="btn btn-ghost btn-icon sm" title="Refresh" aria-label="Refresh" disabled={loading} onClick={() => void load()}>
            <RefreshCw size={13} className={loading ? 'spin' : undefined} />
          </button>
        }
      >
        <div className="cl-filters">
          <input className="field cl-search" placeholder="Call, reference, name" value={search} onChange={(e) => setSearch(e.target.value)} />
        </div>
        {error !== null ? (
          <div className="cl-error" data-testid="activations-error">
            {`Could not load the list: ${error}`}
          </div>
        ) : (
          <SpotTable
            rows={shown}
            columns={columns}
            rowKey={(r) => `${r.call}|${r.ref}|${r.freqKhz}|${r.time}`}
            rowTitle={rig ? WORK_TIP_RIG : WORK_TIP_NO_RIG}
            onPick={workActivation}
            empty={empty}
            testId="activation-rows"
          />
        )}
        <div className="cl-footer">{updated === null ? '' : `Updated ${new Date(updated).toLocaleTimeString()}, refreshed every minute.`}</div>
      </Card>
    </div>
  );
}
