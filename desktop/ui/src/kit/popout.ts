// Pop-out windows as the kit sees them: the table of panels, which panel this
// window shows, and the opener of a panel's window, which the shell provides
// (a card's pop-out button calls it).
import { createContext } from 'react';

export const popoutPanels = [
  { id: 'map', title: 'Map', w: 1100, h: 700 },
  { id: 'worked', title: 'Worked Map', w: 1100, h: 700 },
  { id: 'log', title: 'Log', w: 960, h: 680 },
  { id: 'awards', title: 'Awards', w: 1000, h: 680 },
  { id: 'spots', title: 'DX Cluster', w: 1100, h: 700 },
  { id: 'pota', title: 'Parks on the Air', w: 1000, h: 640 },
  { id: 'sota', title: 'Summits on the Air', w: 1000, h: 640 },
] as const;

export type PanelId = (typeof popoutPanels)[number]['id'];

export const PRODUCT = 'ZOR ZE Riruru';

export function isPanel(id: string | null | undefined): id is PanelId {
  return popoutPanels.some((p) => p.id === id);
}

/** The panel named by the page address's "popout" parameter, or null for the main window. */
export function popoutPanel(search: string = typeof location === 'undefined' ? '' : location.search): PanelId | null {
  const id = new URLSearchParams(search).get('popout');
  return isPanel(id) ? id : null;
}

export const popoutLabel = (panel: PanelId) => `popout-${panel}`;

/** Opens a panel's window; given by the shell to the views of the main window. */
export const PopoutOpener = createContext<((panel: PanelId) => void) | null>(null);
