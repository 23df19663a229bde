// The entry bar's contest row, shown while a contest runs: the exchange
// received for the call in the bar, whether that call is a dupe on this band
// before it is logged, what this station sends, and the running score.
import { Trophy } from 'lucide-react';
import { useMemo, useState, type RefObject } from 'react';
import { enterEscape, Tag } from '../kit';
import { useStore } from '../store';
import { contestBandOf, contestScore, exchangeGrid, isContestDupe, sentExchange, type ContestSession } from './engine';
import { runningContest } from './sessions';
import { ExchangeInput } from './ui';

interface RowProps {
  onLogged: () => void;
  exchangeRef: RefObject<HTMLInputElement>;
}

export function EntryContestFields({ onLogged, exchangeRef }: RowProps) {
  const contests = useStore((s) => s.contests);
  const activeId = useStore((s) => s.activeContestId);
  const running = runningContest(contests, activeId);
  return running ? <ContestRow session={running} onLogged={onLogged} exchangeRef={exchangeRef} /> : null;
}

function ContestRow({ session, onLogged, exchangeRef }: RowProps & { session: ContestSession }) {
  const call = useStore((s) => s.entry.call);
  const khz = useStore((s) => s.op.khz);
  const [exch, setExch] = useState('');
  const score = useMemo(() => contestScore(session), [session]);
  const band = contestBandOf(khz);
  const typed = call.trim().toUpperCase();
  const dupe = typed !== '' && isContestDupe(session, typed, band);

  const log = async () => {
    const st = useStore.getState();
    const sent = { call: st.entry.call, exch };
    const ok = await st.logContestQso({
      timeMs: st.entry.startMs ?? st.now(),
      call: sent.call,
      rcvdExch: exch,
      grid: exchangeGrid(session.contest, exch),
    });
    if (!ok) return;
    // What was typed while the contact was being stored stays.
    setExch((x) => (x === sent.exch ? '' : x));
    if (useStore.getState().entry.call === sent.call) useStore.getState().clearEntry(false);
    onLogged();
  };
  const onKey = enterEscape(
    () => void log(),
    () => setExch(''),
  );

  return (
    <div className="entry-contest" data-testid="entry-contest">
      <span className="entry-contest-name" title={session.name}>
        <Trophy size={13} /> <span>{session.name}</span>
      </span>
      <label className="entry-contest-exch">
        <span className="label">Exch</span>
        <ExchangeInput type={session.contest} value={exch} onChange={setExch} onKeyDown={onKey} inputRef={exchangeRef} />
      </label>
      <button
        type="button"
        className="btn"
        title="Log this call into the contest log (Enter in Exch)"
        disabled={typed === '' || exch.trim() === '' || dupe}
        onClick={() => void log()}
      >
        Log to contest
      </button>
      {dupe ? <Tag text="dupe" tone="bad" title="Already in this contest log on this band" /> : null}
      <span className="mono entry-contest-dim">I send: {sentExchange(session, session.nextSerial)}</span>
      <span style={{ flex: 1 }} />
      <span className="mono entry-contest-score" data-testid="entry-contest-score">
        {score.qsos} QSOs · {score.points} pts · {score.mults} mult · score {score.total.toLocaleString(navigator.language || undefined)}
      </span>
    </div>
  );
}
