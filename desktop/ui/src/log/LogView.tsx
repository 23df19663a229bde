// The Log view: the header's counts and buttons, the session strip, the two
// forms, and the list of this session or of the whole log with search, sort
// and pager.
import { CloudDownload, Download, FileUp, Plus, RotateCcw, Search, Upload } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { backend, type QsoDto } from '../backend';
import { Segmented } from '../kit';
import { QrzLogCard } from './QrzLogCard';
import { checkQrz, getFromQrz, NO_QRZ_KEY } from './qrzLog';
import { importAdifText, importLogFile, useStore } from '../store';
import { formatDistance } from '../domain/grid';
import { EditForm, ManualEntry } from './LogForms';
import {
  LIST_WAIT_MS,
  nextSort,
  PAGE_ROWS,
  pagerOf,
  rowOfDto,
  sessionRows,
  sessionStrip,
  sortRows,
  START_SORT,
  stationGrid,
  storeSort,
  type LogRow,
  type Sort,
  type SortKey,
} from './logList';
import { LogTable } from './LogTable';
import type { ContactChange } from './slice';
import { exportAdif, importDashboard, READING_FILE, uploadLog, type TransferContext } from './transfer';
import { keyCount } from './worked';
import './logView.css';

type Scope = 'session' | 'all';

const transfer: TransferContext = {
  backend,
  get: () => useStore.getState(),
  importText: (text, progress) => importAdifText(text, progress),
  importFile: (path, progress) => importLogFile(path, progress),
  checkQrz: () => checkQrz({ backend, get: () => useStore.getState() }),
};

interface Listed {
  rows: LogRow[];
  dtos: Map<number, QsoDto>;
  total: number;
}

const NOTHING: Listed = { rows: [], dtos: new Map(), total: 0 };

/**
 * The All list: asked 150 ms after its last cause; an answer that comes after
 * a newer request was scheduled, or after the view closed, is dropped; a
 * failure keeps the list as it was.
 */
function useStoreList(on: boolean, search: string, page: number, sort: Sort, logCount: number, logRev: number): Listed {
  const [listed, setListed] = useState<Listed>(NOTHING);
  useEffect(() => {
    if (!on) return;
    let live = true;
    const t = setTimeout(() => {
      backend
        .qsoList({ search: search.trim(), limit: PAGE_ROWS, offset: page * PAGE_ROWS, sort: storeSort(sort.key), desc: sort.desc })
        .then(
          (p) => {
            if (!live) return;
            const dtos = new Map<number, QsoDto>();
            for (const q of p.rows) dtos.set(q.id, q);
            setListed({ rows: p.rows.map(rowOfDto), dtos, total: p.total });
          },
          () => {},
        );
    }, LIST_WAIT_MS);
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [on, search, page, sort, logCount, logRev]);
  return listed;
}

function Stat({ label, value, title, testid }: { label: string; value: string | number; title?: string; testid?: string }) {
  return (
    <div className="card log-stat" title={title} data-testid={testid}>
      <span className="label">{label}</span>
      <span className="log-stat-v mono">{typeof value === 'number' ? value.toLocaleString(navigator.language || undefined) : value}</span>
    </div>
  );
}

function OwnLogCard() {
  const counts = useStore((s) => s.logCounts);
  const shared = useStore((s) => s.logWhere?.shared === true);
  const key = useStore((s) => s.settings.services.qrz_key.trim());
  const resetLog = useStore((s) => s.resetLog);
  const loadOwnCount = useStore((s) => s.loadOwnCount);
  const [asking, setAsking] = useState(false);
  return (
    <div className="card log-stat log-own" title="Every contact in this program's log" data-testid="own-log">
      <span className="label">ZOR Log</span>
      <span className="log-stat-v mono" data-testid="own-count">
        {counts.zor === null ? '—' : counts.zor.toLocaleString(navigator.language || undefined)}
      </span>
      {asking ? (
        <span className="log-ask">
          <span>{shared ? 'Clear the log ZOR Decoder uses too?' : 'Clear everything?'}</span>
          <button
            type="button"
            className="btn btn-danger sm"
            onClick={async () => {
              setAsking(false);
              await resetLog();
              await loadOwnCount();
            }}
          >
            Yes
          </button>
          <button type="button" className="btn sm" onClick={() => setAsking(false)}>
            No
          </button>
        </span>
      ) : (
        <span className="log-own-actions">
          <button
            type="button"
            className="btn btn-ghost sm"
            title="Empty the log, the worked lists and the link to another log file, and start again"
            onClick={() => setAsking(true)}
          >
            <RotateCcw size={11} /> Reset
          </button>
          <button
            type="button"
            className="btn btn-ghost sm"
            disabled={counts.busy || key === ''}
            title={key === '' ? NO_QRZ_KEY : 'Download your whole QRZ Logbook and add it to the ZOR Log. Contacts already there are skipped.'}
            onClick={() => void getFromQrz(transfer)}
          >
            <CloudDownload size={11} className={counts.busy ? 'pulse' : undefined} /> {counts.busy && counts.prog ? counts.prog : 'Get from QRZ'}
          </button>
        </span>
      )}
    </div>
  );
}

function SessionStripLine() {
  const log = useStore((s) => s.log);
  const since = useStore((s) => s.sessionStartMs);
  const grid = useStore((s) => stationGrid(s.settings.station.grid));
  const units = useStore((s) => s.settings.display.units);
  const strip = useMemo(() => sessionStrip(log, since, grid, Date.now()), [log, since, grid]);
  const locale = navigator.language || undefined;
  return (
    <div className="card log-strip" data-testid="session-strip">
      <span className="label">Session</span>
      <span className="mono">{strip.qsos} QSOs</span>
      <span className="mono">{strip.lastHour} last hour</span>
      <span className="mono">{strip.today} today UTC</span>
      <span className="mono">
        Best DX {strip.best ? `${strip.best.call} · ${formatDistance(strip.best.km, units === 'mi' ? 'mi' : 'km', locale)}` : '—'}
      </span>
    </div>
  );
}

export function LogView() {
  const log = useStore((s) => s.log);
  const since = useStore((s) => s.sessionStartMs);
  const worked = useStore((s) => s.worked);
  const dxccBands = useStore((s) => s.dxccBands);
  const workedGrids = useStore((s) => s.workedGrids);
  const confirmed = useStore((s) => s.confirmed);
  const shared = useStore((s) => s.logWhere?.shared === true);
  const counts = useStore((s) => s.logCounts);
  const key = useStore((s) => s.settings.services.qrz_key.trim());
  const qrzPushed = useStore((s) => s.qrzPushed);
  const myGrid = useStore((s) => stationGrid(s.settings.station.grid));
  const units = useStore((s) => (s.settings.display.units === 'mi' ? 'mi' : 'km'));
  const contactsChanged = useStore((s) => s.contactsChanged);
  const loadOwnCount = useStore((s) => s.loadOwnCount);
  const logRev = useStore((s) => s.logRev);

  // The maps hold up to a few hundred thousand keys: counted once per change, not per render.
  const workedCount = useMemo(() => keyCount(worked), [worked]);
  const countryCount = useMemo(() => Object.keys(dxccBands).length, [dxccBands]);
  const gridCount = useMemo(() => keyCount(workedGrids), [workedGrids]);
  const confirmedCount = useMemo(() => Object.keys(confirmed).length, [confirmed]);

  const [scope, setScope] = useState<Scope>('session');
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<Sort>(START_SORT);
  const [page, setPage] = useState(0);
  const [editing, setEditing] = useState<QsoDto | null>(null);
  // The edit form opens with the delete question asked (the Delete key).
  const [askDelete, setAskDelete] = useState(false);
  const [adding, setAdding] = useState(false);
  const [merging, setMerging] = useState(false);
  const [selected, setSelected] = useState(-1);
  const searchBox = useRef<HTMLInputElement>(null);

  const fromStore = scope === 'all' && !backend.demo;
  const listed = useStoreList(fromStore, search, page, sort, log.length, logRev);

  // The own count when the view opens and whenever the store changes.
  useEffect(() => {
    void loadOwnCount();
  }, [log.length, logRev, loadOwnCount]);
  // The QRZ logbook's count when the view opens and whenever the key changes.
  useEffect(() => {
    void transfer.checkQrz();
  }, [key]);
  // An upload QRZ accepted shows in its count a moment later.
  useEffect(() => {
    if (qrzPushed <= 0) return;
    const t = setTimeout(() => void transfer.checkQrz(), 2500);
    return () => clearTimeout(t);
  }, [qrzPushed]);

  const base = useMemo(
    () => (fromStore ? listed.rows : sessionRows(log, scope === 'all' ? -Infinity : since, search)),
    [fromStore, listed, log, scope, since, search],
  );
  const rows = useMemo(() => sortRows(base, sort, myGrid), [base, sort, myGrid]);
  const shown = fromStore ? listed.total : rows.length;
  const pager = fromStore ? pagerOf(page, listed.total) : null;
  const editable = fromStore;

  // A new list starts without a selection.
  useEffect(() => setSelected(-1), [scope, search, page, sort]);

  const open = useCallback(
    (i: number, asking: boolean) => {
      setSelected(i);
      if (!editable) return;
      const id = rows[i]?.id;
      const dto = id === undefined ? undefined : listed.dtos.get(id);
      if (dto) {
        setAdding(false);
        setAskDelete(asking);
        setEditing(dto);
      }
    },
    [rows, listed, editable],
  );
  const onPick = useCallback((i: number, edit: boolean) => (edit ? open(i, false) : setSelected(i)), [open]);
  const onDelete = useCallback((i: number) => open(i, true), [open]);

  const onSort = useCallback((k: SortKey) => setSort((s) => nextSort(s, k)), []);

  const panel = useRef<HTMLElement>(null);
  const closeEdit = (changed: boolean, change?: ContactChange) => {
    // The keys go on working in the table the form was opened from.
    panel.current?.querySelector<HTMLElement>('.log-scroll')?.focus();
    setEditing(null);
    // The store's change reaches the list, the session log, the maps and the counts.
    if (changed) void contactsChanged(change ?? {});
  };

  const mergeDashboard = async () => {
    setMerging(true);
    await importDashboard(transfer);
    setMerging(false);
  };

  const empty =
    shown === 0 && search.trim() === ''
      ? scope === 'session'
        ? 'No contacts yet this session. Switch to All for the full log.'
        : 'Contacts you log are listed here.'
      : 'Nothing matches that search.';

  return (
    <div className="log-view" data-testid="log-view" data-scope={scope}>
      <div className="log-head">
        <Stat
          testid="count-card"
          label={scope === 'session' ? 'This session' : 'Contacts'}
          value={shown}
          title={scope === 'session' ? 'Contacts made since this run started' : 'Contacts in the log'}
        />
        <Stat label="Calls worked" value={workedCount} title={shared ? 'Log shared with ZOR Decoder' : 'From the log'} />
        <Stat label="Countries" value={countryCount} />
        <Stat label="Grids" value={gridCount} />
        <OwnLogCard />
        <QrzLogCard counts={counts} keySet={key !== ''} onCheck={() => void transfer.checkQrz()} />
        {confirmedCount > 0 ? (
          <Stat label="Confirmed calls" value={confirmedCount} title="Calls confirmed by QRZ, LoTW or eQSL" />
        ) : null}
        <span className="log-gap" />
        <div className="log-buttons">
          <button
            type="button"
            className="btn"
            disabled={counts.busy}
            data-testid="upload-log"
            title="Choose a log file on this computer (.adi, or the older program's database) and load it into the ZOR Log. Contacts already there are skipped."
            onClick={() => void uploadLog(transfer)}
          >
            <Upload size={13} /> {!counts.busy ? 'Upload Log' : counts.prog === READING_FILE ? READING_FILE : `Loading ${counts.prog}`.trimEnd()}
          </button>
          <button
            type="button"
            className="btn"
            data-on={adding}
            title="Log a contact made by voice or CW, or with another program"
            onClick={() => setAdding((a) => !a)}
          >
            <Plus size={13} /> Add contact
          </button>
          {fromStore ? (
            <button
              type="button"
              className="btn"
              disabled={merging}
              title="Copy contacts from Morvane Dashboard's log into this one"
              onClick={() => void mergeDashboard()}
            >
              <FileUp size={13} /> Import Dashboard log
            </button>
          ) : null}
          <button type="button" className="btn" disabled={shown === 0} onClick={() => void exportAdif(transfer, scope)}>
            <Download size={13} /> Export ADIF
          </button>
        </div>
      </div>
      <SessionStripLine />
      {adding ? <ManualEntry onClose={() => setAdding(false)} /> : null}
      {editing ? <EditForm key={`${editing.id}|${askDelete}`} qso={editing} askDelete={askDelete} onDone={closeEdit} /> : null}
      <section className="card kit-card log-panel" ref={panel}>
        <header>
          <span className="label">{scope === 'session' ? 'Session log' : 'Full log'}</span>
          <span className="log-gap" />
          <Segmented<Scope>
            value={scope}
            onChange={(s) => {
              setScope(s);
              setPage(0);
              setEditing(null);
            }}
            options={[
              { value: 'session', label: 'Session' },
              { value: 'all', label: 'All' },
            ]}
          />
          <label className="field log-search">
            <Search size={12} />
            <input
              ref={searchBox}
              value={search}
              placeholder="Call, country, band, grid"
              aria-label="Search the log"
              data-testid="log-search"
              onChange={(e) => {
                setSearch(e.target.value);
                setPage(0);
              }}
              onKeyDown={(e) => {
                if (e.key === 'ArrowDown') {
                  e.preventDefault();
                  (e.currentTarget.closest('.log-panel')?.querySelector('.log-scroll') as HTMLElement | null)?.focus();
                  setSelected((i) => (i < 0 && rows.length > 0 ? 0 : i));
                }
              }}
            />
          </label>
        </header>
        <LogTable
          rows={rows}
          sort={sort}
          onSort={onSort}
          selected={selected}
          onPick={onPick}
          onDelete={onDelete}
          myGrid={myGrid}
          unit={units}
          confirmed={confirmed}
          rowTitle={editable ? 'Click to edit or delete this contact' : 'Switch to All to edit contacts'}
          empty={empty}
          listKey={`${scope}|${search}|${page}|${sort.key}|${sort.desc}`}
        />
        {pager ? (
          <footer className="log-pager" data-testid="log-pager">
            <span className="mono" data-testid="pager-text">
              {pager.text}
            </span>
            <button type="button" className="btn sm" disabled={!pager.newer} onClick={() => setPage((p) => p - 1)}>
              Newer
            </button>
            <button type="button" className="btn sm" disabled={!pager.older} onClick={() => setPage((p) => p + 1)}>
              Older
            </button>
          </footer>
        ) : null}
      </section>
    </div>
  );
}
