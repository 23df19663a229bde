// The contest dialog ("Contest mode"): start a new contest log, log into the
// running one, see its score, end, resume, delete and export contest logs.
import { FileDown, Flag, Play, RotateCcw, Trash2, Trophy, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { Modal, SelectRow, Tag, TextRow } from '../kit';
import { entityOf } from '../domain/entities';
import { utcDate, utcSeconds, utcTime } from '../domain/time';
import { useStore } from '../store';
import {
  arrlSections,
  contestBandOf,
  contestScore,
  contestTypeOf,
  contestTypes,
  exchangeGrid,
  isContestDupe,
  rttyRoundupStates,
  RTTY_RU_OFFERED,
  sentExchange,
  validateContest,
  type ContestEntry,
  type ContestSession,
} from './engine';
import { runningContest } from './sessions';
import { askFirst, ExchangeInput } from './ui';
import './contest.css';

const ROW_H = 26;
const grouped = (n: number) => n.toLocaleString(typeof navigator !== 'undefined' ? navigator.language || undefined : undefined);

export function ContestDialog() {
  const open = useStore((s) => s.contestOpen);
  if (!open) return null;
  return <ContestPanel />;
}

function ContestPanel() {
  const contests = useStore((s) => s.contests);
  const activeId = useStore((s) => s.activeContestId);
  const running = runningContest(contests, activeId);
  const close = () => useStore.getState().openContest(false);
  return (
    <Modal belowToasts onDismiss={close} labelledBy="contest-title" className="contest-box" role="dialog">
      <div className="contest-head">
        <span className="modal-title" id="contest-title">
          <Trophy size={17} color="var(--accent)" /> Contest mode
        </span>
        {running ? <Tag text="running" tone="ok" /> : null}
        <span style={{ flex: 1 }} />
        <button type="button" className="btn btn-ghost btn-icon" title="Close" aria-label="Close" onClick={close}>
          <X size={16} />
        </button>
      </div>
      <div className="contest-cols">
        <div className="contest-left">
          {running ? <RunningSummary session={running} /> : <StartForm />}
          <EarlierLogs contests={contests} running={running} />
          <ExportFolder />
        </div>
        <div className="contest-right">
          {running ? (
            <>
              <LogBox session={running} />
              <ContestLog session={running} />
            </>
          ) : (
            <div className="contest-note contest-idle">
              Choose a contest and start a new log. While it runs, duplicate stations are flagged and every QSO goes into this
              contest's own log. The band and frequency come from the radio.
            </div>
          )}
        </div>
      </div>
    </Modal>
  );
}

function RunningSummary({ session }: { session: ContestSession }) {
  const score = useMemo(() => contestScore(session), [session]);
  const exportAs = (kind: 'cabrillo' | 'adif' | 'csv') => void useStore.getState().exportContest(session.id, kind);
  return (
    <section data-testid="contest-running">
      <div className="contest-name">{session.name}</div>
      <div className="contest-sub mono">
        started {utcDate(session.startedMs)} {utcSeconds(session.startedMs)} UTC · I send {sentExchange(session, session.nextSerial)}
      </div>
      <div className="contest-tiles">
        <ScoreTile label="QSOs" value={grouped(score.qsos)} />
        <ScoreTile label="Points" value={grouped(score.points)} />
        <ScoreTile label="Multipliers" value={grouped(score.mults)} />
        <ScoreTile label="Claimed score" value={grouped(score.total)} accent />
      </div>
      {score.byBand.length > 0 ? (
        <div className="contest-box-inner">
          <div className="label">By band</div>
          {score.byBand.map((b) => (
            <div key={b.band} className="contest-band mono">
              <span>{b.band || '—'}</span>
              <span>
                {b.qsos} QSOs · {b.mults} mult
              </span>
            </div>
          ))}
        </div>
      ) : null}
      <div className="contest-note">
        Scores are an estimate for your own tracking. Check the current rules of the contest for the final scoring.
      </div>
      <div className="contest-buttons">
        <button type="button" className="btn" onClick={() => exportAs('cabrillo')}>
          <FileDown size={14} /> Cabrillo
        </button>
        <button type="button" className="btn" onClick={() => exportAs('adif')}>
          <FileDown size={14} /> ADIF
        </button>
        <button type="button" className="btn" onClick={() => exportAs('csv')}>
          <FileDown size={14} /> CSV
        </button>
        <span style={{ flex: 1 }} />
        <button
          type="button"
          className="btn btn-danger"
          onClick={() => {
            if (askFirst('End this contest? The log is kept and can still be exported.')) void useStore.getState().endContest();
          }}
        >
          <Flag size={14} /> End contest
        </button>
      </div>
    </section>
  );
}

function ScoreTile({ label, value, accent }: { label: string; value: string; accent?: boolean }) {
  return (
    <div className="contest-tile" data-accent={accent === true}>
      <div className="contest-tile-v mono">{value}</div>
      <div className="contest-tile-c">{label}</div>
    </div>
  );
}

function StartForm() {
  const settings = useStore((s) => s.settings);
  const update = useStore((s) => s.update);
  const [name, setName] = useState('');
  const type = settings.contest.type;
  const chosen = contestTypeOf(type);
  const exch = settings.contest.exch;
  const setExch = (key: string, value: string | number) =>
    update((d) => ({ ...d, contest: { ...d.contest, exch: { ...d.contest.exch, [key]: value } } }));
  const problem = chosen ? validateContest(type, settings.station.call, settings.station.grid, exch) : null;
  const today = utcDate(useStore.getState().now());
  return (
    <section data-testid="contest-start">
      <div className="contest-name">Start a contest</div>
      <div className="contest-note">
        A new contest starts its own empty log. It never touches your normal log or worked-before list, and it can be exported
        when the contest is over.
      </div>
      <div className="contest-types">
        {contestTypes.map((t) => (
          <button
            key={t.id}
            type="button"
            className="contest-type"
            data-on={t.id === type}
            aria-pressed={t.id === type}
            onClick={() => update((d) => ({ ...d, contest: { ...d.contest, type: t.id } }))}
          >
            <span className="contest-type-label">{t.label}</span>
            <span className="contest-type-blurb">{t.blurb}</span>
          </button>
        ))}
      </div>
      {chosen ? (
        <div className="contest-rows">
          {chosen.id === 'field_day' ? (
            <>
              <TextRow
                label="Class"
                hint="Transmitters 1-32 and a letter A-F, for example 3A."
                value={String(exch.fd_class ?? '')}
                placeholder="1A"
                upper
                onChange={(v) => setExch('fd_class', v)}
              />
              <SelectRow
                label="Section"
                value={String(exch.fd_section ?? '')}
                options={[{ value: '', label: 'Choose…' }, ...arrlSections.map((s) => ({ value: s, label: s }))]}
                onChange={(v) => setExch('fd_section', v)}
              />
            </>
          ) : chosen.id === 'rtty_ru' ? (
            <SelectRow
              label="State / province"
              hint="Outside the US and Canada leave this on serial number; the serial then counts up automatically."
              value={String(exch.ru_state ?? '')}
              options={[
                { value: '', label: 'Send a serial number' },
                ...rttyRoundupStates.slice(0, RTTY_RU_OFFERED).map((s) => ({ value: s, label: s })),
              ]}
              onChange={(v) => setExch('ru_state', v)}
            />
          ) : chosen.id === 'eu_vhf' ? (
            <>
              <TextRow
                label="6-character locator"
                hint="For example IO85TK. Sent with every exchange."
                value={String(exch.grid6 ?? '')}
                placeholder="IO85TK"
                upper
                onChange={(v) => setExch('grid6', v)}
              />
              <SelectRow
                label="Serial digits"
                value={exch.serial_digits === 3 ? 3 : 4}
                options={[
                  { value: 3, label: '3' },
                  { value: 4, label: '4' },
                ]}
                onChange={(v) => setExch('serial_digits', v)}
              />
            </>
          ) : (
            <div className="contest-note">The exchange is your 4-character grid from Settings &gt; Station.</div>
          )}
          <TextRow
            label="Log name"
            hint="Optional. Used for the file names."
            value={name}
            placeholder={`${chosen.label} ${today}`}
            onChange={setName}
          />
        </div>
      ) : null}
      {problem ? (
        <div className="contest-problem" role="status">
          {problem}
        </div>
      ) : null}
      <button
        type="button"
        className="btn btn-primary contest-start"
        disabled={!chosen}
        onClick={() => {
          void useStore.getState().startContest(name).then((ok) => ok && setName(''));
        }}
      >
        <Play size={14} /> Start new contest log
      </button>
    </section>
  );
}

function EarlierLogs({ contests, running }: { contests: ContestSession[]; running: ContestSession | null }) {
  const earlier = contests.filter((c) => c !== running).reverse();
  if (earlier.length === 0) return null;
  const st = useStore.getState;
  return (
    <section className="contest-box-inner" data-testid="contest-earlier">
      <div className="label">Earlier contest logs</div>
      {earlier.map((c) => (
        <div key={c.id} className="contest-earlier">
          <div style={{ minWidth: 0, flex: 1 }}>
            <div className="contest-earlier-name">{c.name}</div>
            <div className="contest-sub mono">
              {c.entries.length} QSOs · {utcDate(c.startedMs)}
            </div>
          </div>
          <button type="button" className="btn" title="Export Cabrillo" onClick={() => void st().exportContest(c.id, 'cabrillo')}>
            Cabrillo
          </button>
          <button type="button" className="btn" title="Export ADIF" onClick={() => void st().exportContest(c.id, 'adif')}>
            ADIF
          </button>
          <button type="button" className="btn btn-icon" title="Resume this contest" aria-label="Resume this contest" onClick={() => void st().resumeContest(c.id)}>
            <RotateCcw size={13} />
          </button>
          <button
            type="button"
            className="btn btn-icon"
            title="Delete this log"
            aria-label="Delete this log"
            onClick={() => {
              if (askFirst(`Delete "${c.name}" and its ${c.entries.length} QSOs? Export it first if you need it.`)) void st().deleteContest(c.id);
            }}
          >
            <Trash2 size={13} />
          </button>
        </div>
      ))}
    </section>
  );
}

function ExportFolder() {
  const dir = useStore((s) => s.settings.contest.export_dir);
  const update = useStore((s) => s.update);
  return (
    <TextRow
      label="Export folder"
      hint="Where contest files are saved. Empty = the app data folder (contests)."
      value={dir}
      placeholder="default"
      wide
      onChange={(v) => update((d) => ({ ...d, contest: { ...d.contest, export_dir: v } }))}
    />
  );
}

function LogBox({ session }: { session: ContestSession }) {
  const khz = useStore((s) => s.op.khz);
  const entryCall = useStore((s) => s.entry.call);
  const [call, setCall] = useState(entryCall);
  const [exch, setExch] = useState('');
  const callRef = useRef<HTMLInputElement>(null);
  const band = contestBandOf(khz);

  // The box follows the entry bar's call whenever that changes to a call.
  useEffect(() => {
    if (entryCall !== '') setCall(entryCall);
  }, [entryCall]);
  useEffect(() => callRef.current?.focus(), []);

  const typed = call.trim().toUpperCase();
  const dupe = typed !== '' && isContestDupe(session, typed, band);
  const log = async () => {
    const st = useStore.getState();
    const sent = { call: typed, exch };
    const ok = await st.logContestQso({ timeMs: st.now(), call: typed, rcvdExch: exch, grid: exchangeGrid(session.contest, exch) });
    if (ok) {
      // What was typed while the contact was being stored stays.
      setCall((c) => (c.trim().toUpperCase() === sent.call ? '' : c));
      setExch((x) => (x === sent.exch ? '' : x));
      callRef.current?.focus();
    }
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    void log();
  };
  return (
    <section className="contest-box-inner" data-testid="contest-logbox">
      <div className="contest-logbox-head">
        Log a QSO {band ? <span className="contest-light">on {band}</span> : null}
      </div>
      <div className="contest-logbox-row">
        <label className="contest-field">
          <span className="label">Callsign</span>
          <input
            ref={callRef}
            className="field mono contest-call"
            data-field="contest-call"
            value={call}
            placeholder="K1ABC"
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => setCall(e.target.value.toUpperCase())}
            onKeyDown={onKey}
          />
        </label>
        <label className="contest-field" style={{ flex: '1 1 auto' }}>
          <span className="label">Received exchange</span>
          <ExchangeInput type={session.contest} value={exch} onChange={setExch} onKeyDown={onKey} />
        </label>
        <button type="button" className="btn btn-primary" disabled={typed === '' || exch.trim() === '' || dupe} onClick={() => void log()}>
          Log
        </button>
      </div>
      <div className="contest-sub mono contest-send">
        I send: {sentExchange(session, session.nextSerial)}
        {dupe ? <Tag text="dupe" tone="bad" title="Already in this contest log on this band" /> : null}
      </div>
    </section>
  );
}

function ContestLog({ session }: { session: ContestSession }) {
  const n = session.entries.length;
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 400 });
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setView({ top: el.scrollTop, height: el.clientHeight });
    measure();
    const ro = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);
  // Only the rows in sight are drawn: a long contest stays quick to log into.
  const first = Math.max(0, Math.floor(view.top / ROW_H) - 5);
  const count = Math.ceil(view.height / ROW_H) + 10;
  const shown: ContestEntry[] = [];
  for (let i = first; i < Math.min(n, first + count); i++) shown.push(session.entries[n - 1 - i]);
  const del = (entryN: number) => void useStore.getState().deleteContestQso(entryN);
  return (
    <section className="contest-log" data-testid="contest-log">
      <div className="label">Contest log · {n}</div>
      <div className="contest-log-grid contest-log-head">
        <span>#</span>
        <span>UTC</span>
        <span>Band</span>
        <span>Call</span>
        <span>Country</span>
        <span>Sent</span>
        <span>Rcvd</span>
        <span style={{ textAlign: 'right' }}>Pts</span>
        <span />
      </div>
      <div ref={box} className="contest-log-body" onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })}>
        {n === 0 ? (
          <div className="contest-note" style={{ padding: 8 }}>
            No QSOs yet. Type the call and the exchange, then press Log.
          </div>
        ) : (
          <div style={{ height: n * ROW_H, position: 'relative' }}>
            {shown.map((e, i) => (
              <LogRow key={e.n} e={e} top={(first + i) * ROW_H} onDelete={del} />
            ))}
          </div>
        )}
      </div>
    </section>
  );
}

function LogRow({ e, top, onDelete }: { e: ContestEntry; top: number; onDelete: (n: number) => void }): ReactNode {
  return (
    <div className="contest-log-grid contest-row mono" style={{ top }} data-testid="contest-row">
      <span>{e.n}</span>
      <span>{utcTime(e.timeMs)}</span>
      <span>{e.band}</span>
      <span className="contest-row-call">{e.call}</span>
      <span className="contest-cut">{entityOf(e.call) ?? ''}</span>
      <span className="contest-cut">{e.sentExch}</span>
      <span className="contest-rcvd">
        <span className="contest-cut">{e.rcvdExch}</span>
        {e.newMult ? <Tag text="mult" tone="accent" title="New multiplier on this band" /> : null}
      </span>
      <span style={{ textAlign: 'right' }}>{e.points}</span>
      <button type="button" className="btn btn-ghost btn-icon sm" title="Delete this QSO" aria-label="Delete this QSO" onClick={() => onDelete(e.n)}>
        <Trash2 size={12} />
      </button>
    </div>
  );
}
