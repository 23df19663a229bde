// The radio strip and the NOW strip at the top of the main window's work
// column: the station, the operating frequency and mode, the radio's state,
// the update button and the colour-scheme switch.
import { Download } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Segmented } from '../kit';
import { useStore } from '../store';
import { ServicesPill } from './ServicesPill';

const THEMES = [
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
  { value: 'neon', label: 'Neon' },
];

export function RigStrip() {
  const station = useStore((s) => s.settings.station);
  const theme = useStore((s) => s.settings.display.theme);
  const op = useStore((s) => s.op);
  const rig = useStore((s) => s.rig);
  const rigBusy = useStore((s) => s.rigBusy);
  const latest = useStore((s) => s.updateLatest);
  const update = useStore((s) => s.update);
  const call = station.call.trim().toUpperCase();
  return (
    <div className="rigstrip" data-testid="rigstrip">
      <button type="button" className="who" title="Your station (Settings, Station)" onClick={() => useStore.getState().openSettings('station')}>
        <span className="who-call" data-testid="station">{call || 'NO CALL'}</span>
        <span className="who-grid mono">{station.grid.trim().toUpperCase() || 'no grid'}</span>
      </button>
      <span className="strip-sep" />
      <span className="freq" title="Operating frequency">
        {(op.khz / 1000).toFixed(3)}
        <span className="unit">MHz</span>
      </span>
      <span className="strip-mode">{op.mode}</span>
      <span className="strip-sep" />
      <span className="rig-state" title={rig.detail || rig.name}>
        <span className="conn-light" data-state={rigBusy ? 'wait' : rig.connected ? (rig.online ? 'ok' : 'wait') : undefined} />
        {rigBusy ? 'Connecting…' : rig.connected ? rig.name || 'Radio' : 'No radio'}
        {rig.connected && rig.tx ? (
          <span className="pill" data-tone="bad">
            TX
          </span>
        ) : null}
      </span>
      <div className="strip-right">
        {latest !== null ? (
          <button type="button" className="btn btn-primary" title={`Version ${latest} is available`} onClick={() => useStore.setState({ updateAsk: true })}>
            <Download size={13} /> Update
          </button>
        ) : null}
        <Segmented
          title="Colour scheme"
          value={String(theme)}
          options={THEMES}
          onChange={(t) => update((d) => ({ ...d, display: { ...d.display, theme: t } }))}
        />
      </div>
    </div>
  );
}

function utcNow(): string {
  return `${new Date().toISOString().slice(11, 19)} UTC`;
}

export function NowStrip() {
  const [time, setTime] = useState(utcNow);
  useEffect(() => {
    const t = setInterval(() => setTime(utcNow()), 1000);
    return () => clearInterval(t);
  }, []);
  return (
    <div className="nowstrip">
      <span className="now-tag">Now</span>
      <span className="mono">{time}</span>
      <span className="gap" style={{ flex: '1 1 auto' }} />
      <ServicesPill />
    </div>
  );
}
