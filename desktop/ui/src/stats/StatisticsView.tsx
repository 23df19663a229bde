// The Statistics view: figures of this run and of all time, counted on the
// page from the whole log, read anew when the view opens, on "Refresh" and
// whenever a contact is logged.
import { useEffect, useMemo, useState } from 'react';
import { backend } from '../backend';
import { useStore } from '../store';
import { stationGrid } from '../log';
import { commonRows, countedText, formatDuration, operatingSessions, recordsSince, statOfDto, statOfSession, summarize, type StatRecord } from './figures';
import { readWholeLog } from './load';
import './stats.css';

function FigureCard({ title, rows }: { title: string; rows: [string, string][] }) {
  return (
    <section className="card kit-card stats-card" data-testid="stats-card" data-card={title}>
      <header>
        <span className="label">{title}</span>
      </header>
      <dl className="stats-rows">
        {rows.map(([label, value]) => (
          <div key={label} className="stats-row">
            <dt>{label}</dt>
            <dd className="mono" data-figure={label}>
              {value}
            </dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

export default function StatisticsView() {
  const log = useStore((s) => s.log);
  const tick = useStore((s) => s.statsTick);
  const rev = useStore((s) => s.logRev);
  const since = useStore((s) => s.sessionStartMs);
  const units = useStore((s) => s.settings.display.units);
  const grid = useStore((s) => stationGrid(s.settings.station.grid));
  const call = useStore((s) => s.settings.station.call.trim().toUpperCase());
  const [loaded, setLoaded] = useState<StatRecord[] | null>(null);

  useEffect(() => {
    let live = true;
    readWholeLog((a) => backend.qsoList(a), () => live).then(
      (rows) => live && setLoaded(rows.map(statOfDto)),
      () => live && setLoaded([]),
    );
    return () => {
      live = false;
    };
  }, [tick, log.length, rev]);

  const records = useMemo(() => {
    if (loaded === null || (backend.demo && loaded.length === 0)) return log.map(statOfSession);
    return loaded;
  }, [loaded, log]);

  const locale = navigator.language || undefined;
  const unit = units === 'mi' ? 'mi' : 'km';
  const cards = useMemo(() => {
    const session = recordsSince(records, since);
    const now = summarize(session, grid);
    const all = summarize(records, grid);
    const runs = operatingSessions(records);
    const thisRun: [string, string][] = [['QSOs', now.count.toLocaleString(locale)], ...commonRows(now, unit, locale)];
    const allTime: [string, string][] = [
      ['Total QSOs', all.count.toLocaleString(locale)],
      ['Days on air', all.days.toLocaleString(locale)],
      ['Busiest day', countedText(all.bestDay, locale)],
      ['Most QSOs in one session', runs.most === 0 ? '—' : runs.most.toLocaleString(locale)],
      ['Longest session', formatDuration(runs.longestMs)],
      ...commonRows(all, unit, locale),
    ];
    return { thisRun, allTime };
  }, [records, since, grid, unit, locale]);

  return (
    <div className="card-column stats-view" data-testid="stats-view" data-loaded={loaded !== null}>
      <h2 className="stats-head">
        {`"${call || 'Your callsign'}" Statistics`}
      </h2>
      <div className="stats-cards">
        <FigureCard title="This session" rows={cards.thisRun} />
        <FigureCard title="All time" rows={cards.allTime} />
      </div>
      <p className="stats-note">
        Worked out from your log. A session is a run of contacts with no gap of 90 minutes or more; "This session" counts
        from when the program opened.
      </p>
    </div>
  );
}
