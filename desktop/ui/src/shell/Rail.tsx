// The column of buttons at the left of the main window, with the layout menu.
import {
  Award,
  BookOpen,
  ChartColumn,
  Globe,
  HeartPulse,
  LayoutTemplate,
  Mountain,
  Radar,
  Radio,
  Calendar,
  Settings,
  Trophy,
  type LucideIcon,
} from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { runningContest } from '../contest';
import { useStore } from '../store';
import { sessionCount } from './frame';
import { layout } from './layoutApp';
import { PRODUCT } from './popout';
import type { ViewId } from './viewTable';

export const APP_VERSION = '0.0.8';

const RAIL_VIEWS: { id: ViewId; label: string; icon: LucideIcon }[] = [
  { id: 'operate', label: 'Operate', icon: Radio },
  { id: 'log', label: 'Log', icon: BookOpen },
  { id: 'cluster', label: 'DX Cluster', icon: Radar },
  { id: 'pota', label: 'POTA', icon: Mountain },
  { id: 'sota', label: 'SOTA', icon: Calendar },
  { id: 'map', label: 'Maps', icon: Globe },
  { id: 'awards', label: 'Awards', icon: Award },
  { id: 'stats', label: 'Statistics', icon: ChartColumn },
  { id: 'health', label: 'Health check', icon: HeartPulse },
];

/** What a view button does: the shown view's button goes back to Operate. */
export function nextView(shown: string, clicked: string): string {
  return shown === clicked && clicked !== 'operate' ? 'operate' : clicked;
}

export function badgeText(n: number): string {
  return n > 999 ? '999+' : String(n);
}

export function layoutSavedText(n: number): string {
  if (n === 0) return 'Layout saved.';
  return `Layout saved with ${n} pop-out window${n === 1 ? '' : 's'}.`;
}

const ICON = { size: 17, strokeWidth: 1.8 };

/** The rail's Settings button: the page shown last, or the Station page while no call is set. */
export function openSettingsFromRail(): void {
  const s = useStore.getState();
  s.openSettings(s.settings.station.call.trim() === '' ? 'station' : undefined);
}

export function Rail() {
  const view = useStore((s) => s.view);
  const setView = useStore((s) => s.setView);
  const log = useStore((s) => s.log);
  const since = useStore((s) => s.sessionStartMs);
  const contests = useStore((s) => s.contests);
  const activeId = useStore((s) => s.activeContestId);
  const [menu, setMenu] = useState<DOMRect | null>(null);
  // As read when the rail was first drawn; each change is stored at once.
  const [auto, setAuto] = useState(() => layout.layoutAutoRestore());
  const layoutBtn = useRef<HTMLButtonElement>(null);

  const count = sessionCount(log, since);
  const contest = runningContest(contests, activeId);
  const toast = useStore.getState().toast;

  const toggleMenu = () => setMenu((m) => (m ? null : (layoutBtn.current?.getBoundingClientRect() ?? null)));

  // Escape closes the open menu, as a press outside it does.
  const menuOpen = menu !== null;
  useEffect(() => {
    if (!menuOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      setMenu(null);
      layoutBtn.current?.focus();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [menuOpen]);

  return (
    <nav className="rail" aria-label="Tools">
      <div className="rail-head" title={PRODUCT}>
        <div className="rail-logo">Z</div>
        <div className="rail-name">
          <span className="rail-title">{PRODUCT}</span>
          <span className="rail-version mono" title="Build number">
            v{APP_VERSION}
          </span>
        </div>
      </div>
      {RAIL_VIEWS.map(({ id, label, icon: Icon }) => (
        <button
          key={id}
          type="button"
          className="rail-btn"
          data-on={view === id}
          aria-current={view === id ? 'page' : undefined}
          title={label}
          onClick={() => {
            const next = nextView(view, id);
            if (next !== view) setView(next);
          }}
        >
          <Icon {...ICON} />
          <span className="rail-text">{label}</span>
          {id === 'log' && count > 0 ? <span className="rail-badge">{badgeText(count)}</span> : null}
        </button>
      ))}
      <button
        type="button"
        className="rail-btn"
        title={contest ? `${contest.name}: ${contest.entries.length} QSOs` : 'Contest mode'}
        onClick={() => useStore.getState().openContest(true)}
      >
        <Trophy {...ICON} />
        <span className="rail-text">Contest</span>
        {contest ? <span className="rail-badge">{badgeText(contest.entries.length)}</span> : null}
      </button>
      <div className="rail-gap" />
      <button
        ref={layoutBtn}
        type="button"
        className="rail-btn"
        data-on={menu !== null}
        title="Save or restore the window layout"
        aria-expanded={menu !== null}
        onClick={toggleMenu}
      >
        <LayoutTemplate {...ICON} />
        <span className="rail-text">Layout</span>
      </button>
      <button type="button" className="rail-btn" title="Settings" onClick={() => openSettingsFromRail()}>
        <Settings {...ICON} />
        <span className="rail-text">Settings</span>
      </button>

      {menu ? (
        <>
          <div className="menu-layer" onMouseDown={() => setMenu(null)} />
          <div
            className="card layout-menu"
            role="menu"
            aria-label="Layout"
            style={{ left: menu.right + 8, bottom: window.innerHeight - menu.bottom }}
          >
            <button
              type="button"
              className="btn"
              role="menuitem"
              onClick={async () => {
                setMenu(null);
                const n = await layout.saveLayout();
                if (n !== null) toast('ok', layoutSavedText(n));
              }}
            >
              Save layout
            </button>
            <button
              type="button"
              className="btn"
              role="menuitem"
              onClick={async () => {
                setMenu(null);
                if (await layout.restoreLayout()) toast('ok', 'Layout restored.');
                else toast('warn', 'No saved layout yet. Arrange your windows, then choose Save layout.');
              }}
            >
              Restore layout
            </button>
            <label className="layout-check">
              <input
                type="checkbox"
                checked={auto}
                onChange={(e) => {
                  setAuto(e.target.checked);
                  layout.setLayoutAutoRestore(e.target.checked);
                }}
              />
              Restore it when the program starts
            </label>
            <div className="layout-note">
              Saves the main window and each pop-out, including which screen each is on and the open tool.
              {layout.hasSavedLayout() ? '' : ' Nothing saved yet.'}
            </div>
          </div>
        </>
      ) : null}
    </nav>
  );
}
