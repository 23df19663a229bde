// The entry bar: type a call, press Enter, the contact is logged.
import { Eraser, Send } from 'lucide-react';
import { useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import { enterEscape, Tag } from '../kit';
import { useStore, type Entry } from '../store';
import { formatDistance } from '../domain/grid';
import { utcSeconds } from '../domain/time';
import { CountryCell, badgesFor } from '../log';
import { entryInfo, lookupFill, qthFromAddress } from './entryInfo';
import { operateSlots } from './operateSlots';
import { runClock } from './clockFace';

// Width of each box in px; boxes that grow share the room left over, so the
// bar keeps one line down to the smallest window.
const FIELDS: { key: keyof Entry; label: string; width: number; grow?: number }[] = [
  { key: 'call', label: 'Call', width: 170 },
  { key: 'rstSent', label: 'RST sent', width: 66 },
  { key: 'rstRcvd', label: 'RST rcvd', width: 66 },
  { key: 'name', label: 'Name', width: 90, grow: 2 },
  { key: 'qth', label: 'QTH', width: 100, grow: 3 },
  { key: 'grid', label: 'Grid', width: 74 },
  { key: 'comment', label: 'Comment', width: 100, grow: 4 },
];

/** The current time while no call is typed, drawn by `runClock` every second
 *  outside React: a render for each tick cost more than the change itself. */
function LiveClock() {
  const digits = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const el = digits.current;
    return el ? runClock(el, () => utcSeconds(Date.now())) : undefined;
  }, []);
  return <span ref={digits} />;
}

/** The time of the contact: its start, or the clock while no call is typed; a tick redraws these digits alone. */
function EntryTime({ startMs }: { startMs: number | null }) {
  return <span className="entry-time">{startMs === null ? <LiveClock /> : <span>{utcSeconds(startMs)}</span>}</span>;
}

export function EntryBar() {
  const entry = useStore((s) => s.entry);
  const settings = useStore((s) => s.settings);
  const op = useStore((s) => s.op);
  const rigConnected = useStore((s) => s.rig.connected);
  const worked = useStore((s) => s.worked);
  const dxccBands = useStore((s) => s.dxccBands);
  const workedGrids = useStore((s) => s.workedGrids);
  const callRef = useRef<HTMLInputElement>(null);
  const contestExchRef = useRef<HTMLInputElement>(null);

  const typed = entry.call.trim().toUpperCase();
  const dxForLookup = typed !== '' && typed !== settings.station.call.trim().toUpperCase() ? typed : '';
  const qrz = operateSlots.useCallLookup(dxForLookup);
  const { ContestFields } = operateSlots;
  const info = useMemo(
    () => entryInfo(settings, entry, op, { worked, dxccBands, workedGrids }, qrz),
    [settings, entry, op, worked, dxccBands, workedGrids, qrz],
  );

  // Fill name, QTH and grid from the lookup answer: only fields that are
  // empty, so nothing the operator typed is overwritten.
  const fillOn = settings.logger.fill_from_qrz;
  useEffect(() => {
    if (!fillOn) return;
    const patch = lookupFill(useStore.getState().entry, info.dx, qrz.info, qthFromAddress);
    if (patch) useStore.getState().setEntry(patch);
  }, [fillOn, info.dx, qrz.info]);

  useEffect(() => callRef.current?.focus(), []);

  const log = async () => {
    if (await useStore.getState().logEntry()) callRef.current?.focus();
  };
  const clear = () => {
    useStore.getState().clearEntry(true);
    callRef.current?.focus();
  };
  // While a contest runs, its row logs the contact into the contest log,
  // never into the main log: Enter moves on to the exchange.
  const onKey = enterEscape(() => {
    if (contestExchRef.current) contestExchRef.current.focus();
    else void log();
  }, clear);

  const badges = badgesFor(info, info.dx);
  return (
    <section className="card kit-card entry-bar" data-testid="entry-bar" style={{ padding: 10, flex: 'none' }}>
      <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'flex-end', gap: 8 }}>
        {FIELDS.map((f) => (
          <label
            key={f.key}
            style={{ display: 'flex', flexDirection: 'column', gap: 2, minWidth: f.width, flex: f.grow ? `${f.grow} 1 ${f.width}px` : 'none', width: f.grow ? undefined : f.width }}
          >
            <span className="label" style={{ whiteSpace: 'nowrap' }}>
              {f.label}
            </span>
            <input
              ref={f.key === 'call' ? callRef : undefined}
              data-field={f.key}
              className="field mono"
              value={String(entry[f.key] ?? '')}
              spellCheck={false}
              autoComplete={f.key === 'call' ? 'off' : undefined}
              placeholder={f.key === 'call' ? 'Callsign' : undefined}
              onChange={(e) => {
                const v = f.key === 'grid' ? e.target.value.toUpperCase() : e.target.value;
                useStore.getState().setEntry({ [f.key]: v } as Partial<Entry>);
              }}
              onKeyDown={onKey}
              style={{
                boxSizing: 'border-box',
                ...(f.key === 'call' ? { height: 38, fontSize: 20, fontWeight: 700 } : {}),
                ...(f.key === 'grid' ? { textTransform: 'uppercase' } : {}),
              }}
            />
          </label>
        ))}
        <button type="button" className="btn btn-primary" title="Log this contact (Enter)" disabled={entry.call === ''} onClick={() => void log()}>
          <Send size={14} /> Log
        </button>
        <button type="button" className="btn" title="Clear the bar (Esc)" onClick={clear}>
          <Eraser size={14} /> Clear
        </button>
      </div>
      <div
        data-testid="entry-status"
        className="mono entry-status"
        style={{ fontSize: 12, color: 'var(--text-dim)', marginTop: 8, display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 8 }}
      >
        <span title="Time, band and mode come from the radio (or the box at the top) when you log">
          <EntryTime startMs={entry.startMs} />z · {info.band || '—'} · {(op.khz / 1000).toFixed(4)} MHz · {op.mode}
          {rigConnected ? '' : ' · no rig'}
        </span>
        {info.dx && info.country ? <CountryCell country={info.country} /> : null}
        {info.km !== null ? (
          <span data-testid="entry-distance">
            {info.approx ? '≈ ' : ''}
            {formatDistance(info.km, settings.display.units)} · {info.brg}°
          </span>
        ) : null}
        {badges.map((b) => (
          <Tag key={b.text} text={b.text} tone={b.tone} title={b.tooltip} />
        ))}
      </div>
      {ContestFields ? <ContestFields onLogged={() => callRef.current?.focus()} exchangeRef={contestExchRef} /> : null}
    </section>
  );
}
