// The layout functions bound to this page: its storage, windows and store.
import { windows } from '../backend';
import { useStore } from '../store';
import { createLayout } from './layout';
import { openPopout, popoutPanels, type PanelId } from './popout';

export const layout = createLayout({
  storage: () => (typeof localStorage === 'undefined' ? null : localStorage),
  windows,
  panels: popoutPanels.map((p) => p.id),
  openPopout: (panel, geometry) => openPopout(panel as PanelId, geometry),
  getView: () => useStore.getState().view,
  setView: (view) => useStore.getState().setView(view),
  toast: (kind, text) => useStore.getState().toast(kind, text),
});
