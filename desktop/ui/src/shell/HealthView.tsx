// The Health view: whether everything the logbook depends on works, with the
// load of the PC and of the program; "Check now" tests every service.
import { RefreshCw } from 'lucide-react';
import { useEffect, useState } from 'react';
import { backend, type SystemStats } from '../backend';
import { useStore } from '../store';
import { formatAgo } from '../store/format';
import { checkAllServices, integrationRows, loadRows, type HealthInputs, type IntegrationRow } from './health';
import './health.css';

/** The store fields the rows are made from; the view redraws when one changes. */
export function useHealthInputs(): HealthInputs {
  return {
    settings: useStore((s) => s.settings),
    rig: useStore((s) => s.rig),
    rigSince: useStore((s) => s.rigSince),
    net: useStore((s) => s.net),
    svcStatus: useStore((s) => s.svcStatus),
    confirmSync: useStore((s) => s.confirmSync),
    clusterStatus: useStore((s) => s.clusterStatus),
    psk: useStore((s) => s.psk),
    solar: useStore((s) => s.solar),
  };
}

export const SYS_STATS_MS = 3000;

export function HealthLight({ tone }: { tone: IntegrationRow['tone'] }) {
  return <span className="health-light" data-tone={tone ?? 'none'} />;
}

export function HealthView() {
  const inputs = useHealthInputs();
  const now = useStore((s) => s.now)();
  const [stats, setStats] = useState<SystemStats | null>(null);
  const [checking, setChecking] = useState(false);
  const [checkedAt, setCheckedAt] = useState<number | null>(null);

  useEffect(() => {
    let live = true;
    const ask = () =>
      backend.sysStats().then(
        (s) => live && setStats(s),
        () => {},
      );
    void ask();
    const t = setInterval(() => void ask(), SYS_STATS_MS);
    return () => {
      live = false;
      clearInterval(t);
    };
  }, []);

  const check = async () => {
    setChecking(true);
    try {
      await checkAllServices(useStore, backend);
    } finally {
      setChecking(false);
      setCheckedAt(useStore.getState().now());
    }
  };

  const rows = [...integrationRows(inputs, now), ...(stats ? loadRows(stats) : [])];
  return (
    <section className="card health-card" data-testid="health">
      <div className="health-head">
        <span className="label">Integration health</span>
        <button
          type="button"
          className="btn health-check"
          disabled={checking}
          title="Test every online service you have set up, and ask PSK Reporter again"
          onClick={() => void check()}
        >
          <RefreshCw size={12} className={checking ? 'spin' : undefined} />
          {checking ? 'Checking…' : 'Check now'}
        </button>
        {checkedAt !== null ? <span className="health-checked">Checked {formatAgo(checkedAt, now)}</span> : null}
      </div>
      <div className="health-rows">
        {rows.map((r) => (
          <div key={r.name} className="health-row" data-name={r.name} data-tone={r.tone ?? 'none'}>
            <HealthLight tone={r.tone} />
            <span className="health-name" title={r.name}>
              {r.name}
            </span>
            <span className="health-text" title={r.text}>
              {r.text}
            </span>
          </div>
        ))}
      </div>
    </section>
  );
}
