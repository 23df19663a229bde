// The root of the interface in every window: the main window's frame, or a
// pop-out's single tool.
import { useEffect, useRef } from 'react';
import { useStore } from '../store';
import { collectGarbageSoon, holdCollectionWhile, postponeCollection } from './collect';
import { CloseDialog, UpdateDialog } from './dialogs';
import { Loading } from './EmptyState';
import { StatusFooter, ToastStack, ViewFrame } from './frame';
import { layout } from './layoutApp';
import { startMirror } from './mirror';
import { openPopout, popoutPanel, type PanelId } from './popout';
import { Rail } from './Rail';
import { NowStrip, RigStrip } from '../rig/views';
import { panelBody, viewRow } from './viewTable';
import { OperateView } from '../operate/OperateView';
import { ContestDialog } from '../contest/views';
import { PopoutOpener } from '../kit';
import { ServicesPill } from './ServicesPill';
import { SettingsDialog } from './SettingsDialog';
import { StripEnd } from './strips';

/** The cards' pop-out buttons of the main window open their panel's window. */
const openPanel = (panel: PanelId) => void openPopout(panel);

export function AppShell() {
  const panel = popoutPanel();
  return panel === null ? <MainWindow /> : <PopoutBody panel={panel} />;
}

function MainWindow() {
  const ready = useStore((s) => s.ready);
  const view = useStore((s) => s.view);
  const restored = useRef(false);

  useEffect(() => {
    void useStore.getState().init();
    startMirror('host', useStore);
  }, []);

  // What the first worked-before maps were built from, and what the other
  // views left behind once the page is back in Operate, is garbage: collected
  // once the page is quiet (see collect.ts).
  useEffect(() => {
    const stop = useStore.subscribe((s, before) => {
      if (s.worked === before.worked) return;
      stop();
      collectGarbageSoon();
    });
    return stop;
  }, []);
  // Not while an import runs: its records are in use, and a full collection
  // of that heap would hold the page long. Its end starts the quiet time anew.
  useEffect(() => {
    holdCollectionWhile(() => useStore.getState().logCounts.busy);
    return useStore.subscribe((s, before) => {
      if (before.logCounts.busy && !s.logCounts.busy) postponeCollection();
    });
  }, []);
  const shownView = useRef(view);
  useEffect(() => {
    if (shownView.current === view) return;
    shownView.current = view;
    if (view === 'operate') collectGarbageSoon();
    else postponeCollection();
  }, [view]);

  useEffect(() => {
    if (!ready || restored.current) return;
    restored.current = true;
    if (layout.layoutAutoRestore()) void layout.restoreLayout();
  }, [ready]);

  if (!ready) return <Loading />;
  const row = viewRow(view);
  return (
    <PopoutOpener.Provider value={openPanel}>
      <div className="shell" data-testid="shell">
        <Rail />
        <div className="work">
          <RigStrip end={<StripEnd />} />
          <NowStrip services={<ServicesPill />} />
          <main className="view">
            <div className="view-slot">{row && row.title !== null ? <ViewFrame key={row.id} row={row} /> : <OperateView />}</div>
            <StatusFooter />
          </main>
        </div>
      </div>
      <ContestDialog />
      <SettingsDialog />
      <CloseDialog />
      <UpdateDialog />
      <ToastStack />
    </PopoutOpener.Provider>
  );
}

export function PopoutBody({ panel }: { panel: PanelId }) {
  const ready = useStore((s) => s.ready);
  useEffect(() => startMirror('client', useStore), []);
  if (!ready) return <Loading text="Waiting for the main window…" />;
  return (
    <div className="popout-body">
      <div className="view-slot">{panelBody(panel)}</div>
      <ToastStack />
    </div>
  );
}
