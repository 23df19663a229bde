// The two strips at the top of the main window: the radio strip (station,
// dial, the radio's mode and transmit state, connect button) and the NOW
// strip (band and mode chips, the radio, solar and services pills, the log).
// The shell puts its own parts in: the strip's end and the services pill.
import { Plug, PlugZap } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode, type WheelEvent } from 'react';
import { useStore } from '../store';
import { bandPlan, chipTitle, chipTune, dialStepKhz, formatDial, parseDial, stepDial } from './plan';
import { bandOfKhz } from './radio';
import { logPill, pressRadioButton, radioButton, rigLive, rigPill, solarPill } from './strip';
import './rig.css';

/** `end`: what closes the strip on the right. */
export function RigStrip({ end }: { end?: ReactNode }) {
  const station = useStore((s) => s.settings.station);
  const rig = useStore((s) => s.rig);
  const call = station.call.trim().toUpperCase();
  const live = rigLive(rig);
  return (
    <header className="rigstrip" data-testid="rigstrip">
      <button type="button" className="who" title="Station settings" onClick={() => useStore.getState().openSettings('station')}>
        <span className="who-call" data-testid="station">
          {call || 'No callsign'}
        </span>
        <span className="who-grid mono">{station.grid.trim().toUpperCase() || 'set your grid'}</span>
      </button>
      <span className="strip-sep" />
      <Dial />
      {live && rig.mode !== '' ? (
        <span className="pill rig-mode" title="Mode the radio reports" data-testid="rig-mode">
          {rig.mode}
        </span>
      ) : null}
      {live && rig.tx ? (
        <span className="pill rig-tx" data-tone="bad" title="The radio is transmitting" data-testid="rig-tx">
          <span className="dot" /> TX
        </span>
      ) : null}
      <span className="rig-gap" />
      <RadioButton />
      {end}
    </header>
  );
}

/** Wheel notches and arrow presses that arrive close together tune once. */
const DIAL_BATCH_MS = 80;

function Dial() {
  const khz = useStore((s) => s.op.khz);
  const digits = useStore((s) => s.settings.display.dial_mhz_digits);
  const live = useStore((s) => rigLive(s.rig));
  const [editing, setEditing] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const batch = useRef<{ steps: number; step: number; timer: ReturnType<typeof setTimeout> | null }>({ steps: 0, step: 0, timer: null });

  const flush = () => {
    const b = batch.current;
    if (b.timer !== null) clearTimeout(b.timer);
    b.timer = null;
    if (b.steps === 0) return;
    const { op, tuneTo } = useStore.getState();
    tuneTo(stepDial(op.khz, b.steps, b.step));
    b.steps = 0;
  };
  useEffect(() => () => flush(), []);

  const nudge = (steps: number, coarse: boolean) => {
    const step = dialStepKhz(Number(useStore.getState().settings.display.dial_mhz_digits), coarse);
    if (batch.current.steps !== 0 && batch.current.step !== step) flush();
    batch.current.step = step;
    batch.current.steps += steps;
    if (batch.current.timer === null) batch.current.timer = setTimeout(flush, DIAL_BATCH_MS);
  };

  const onWheel = (e: WheelEvent) => {
    // Shift turns the wheel sideways in the browser.
    const d = e.deltaY !== 0 ? e.deltaY : e.deltaX;
    if (d !== 0) nudge(d < 0 ? 1 : -1, e.shiftKey);
  };
  const onKey = (e: KeyboardEvent) => {
    const dir = e.key === 'ArrowUp' || e.key === 'ArrowRight' ? 1 : e.key === 'ArrowDown' || e.key === 'ArrowLeft' ? -1 : 0;
    if (dir === 0) return;
    e.preventDefault();
    nudge(dir, e.shiftKey);
  };

  const close = (text: string | null) => {
    setEditing(false);
    if (text !== null) {
      const v = parseDial(text);
      if (v !== null) useStore.getState().tuneTo(v);
    }
    requestAnimationFrame(() => button.current?.focus());
  };

  if (editing)
    return (
      <input
        className="field mono dial-input"
        data-testid="dial-input"
        autoFocus
        placeholder="MHz or kHz"
        defaultValue={(khz / 1000).toFixed(4)}
        spellCheck={false}
        autoComplete="off"
        onFocus={(e) => e.currentTarget.select()}
        onBlur={() => setEditing(false)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') close(e.currentTarget.value);
          else if (e.key === 'Escape') {
            e.stopPropagation();
            close(null);
          }
        }}
      />
    );
  return (
    <button
      ref={button}
      type="button"
      className="freq"
      data-testid="dial"
      title={live ? 'Dial frequency from the radio. Click to type a new one.' : 'Dial frequency. Click to type one (MHz or kHz).'}
      onClick={() => {
        flush();
        setEditing(true);
      }}
      onWheel={onWheel}
      onKeyDown={onKey}
    >
      {formatDial(khz, Number(digits))}
      <span className="unit">MHz</span>
    </button>
  );
}

function RadioButton() {
  const rig = useStore((s) => s.rig);
  const busy = useStore((s) => s.rigBusy);
  const { label, title } = radioButton(rig, busy);
  return (
    <button type="button" className="btn rig-btn" data-testid="rig-button" data-state={busy ? 'wait' : rigLive(rig) ? 'ok' : rig.connected ? 'warn' : undefined} disabled={busy} title={title} onClick={() => pressRadioButton(useStore.getState())}>
      {rig.connected ? <PlugZap size={14} /> : <Plug size={14} />} {label}
    </button>
  );
}

const MODE_CHIPS = ['FM', 'USB', 'LSB', 'CW', 'AM'] as const;

/** `services`: the pill after the solar one. */
export function NowStrip({ services }: { services?: ReactNode }) {
  const op = useStore((s) => s.op);
  const sb = useStore((s) => s.sb);
  const rig = useStore((s) => s.rig);
  const solar = useStore((s) => s.solar);
  const where = useStore((s) => s.logWhere);
  const band = bandOfKhz(op.khz);
  const pill = rigPill(rig);
  const sfi = solarPill(solar);
  return (
    <div className="nowstrip" data-testid="nowstrip">
      <span className="now-chips" role="group" aria-label="Bands">
        {bandPlan.map((b) => (
          <button
            key={b.band}
            type="button"
            className="chip"
            data-on={b.band === band}
            title={chipTitle(b, op.mode)}
            onClick={() => {
              const t = chipTune(b, op.mode);
              useStore.getState().tuneTo(t.khz, t.mode);
            }}
          >
            {b.band}
          </button>
        ))}
      </span>
      <span className="strip-sep" />
      <span
        className="now-chips"
        role="group"
        aria-label="Mode"
        title="Mode. Sets the radio when it is connected. LSB or USB is picked for you by band (LSB on 160, 80, 60 and 40 m) and you can change it by hand."
      >
        {MODE_CHIPS.map((m) => (
          <button key={m} type="button" className="chip" data-on={op.mode === 'SSB' ? m === sb : m === op.mode} onClick={() => useStore.getState().setVoice(m)}>
            {m}
          </button>
        ))}
      </span>
      <span className="strip-sep" />
      <span className="now-tag">Now</span>
      <span className="pill rig-pill" data-testid="rig-pill" data-tone={pill.tone === 'dim' ? undefined : pill.tone} title={pill.title}>
        {rig.connected ? <span className={rig.online ? 'dot pulse' : 'dot'} /> : null}
        {pill.text}
      </span>
      {sfi !== null ? (
        <span className="pill" title={`Solar flux index and planetary K index, from the solar feed${solar?.updated ? ` (updated ${solar.updated})` : ''}`}>
          {sfi}
        </span>
      ) : null}
      {services}
      <span className="rig-gap" />
      {where ? (
        <span className="pill log-pill" title={where.path}>
          {logPill(where, navigator.language || undefined)}
        </span>
      ) : null}
    </div>
  );
}
