// Pop-out windows: the table of panels, which panel this window shows, and
// opening a panel's window.
import { errorText, windows, type Geometry } from '../backend';
import { useStore } from '../store';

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

/**
 * Opens the panel's window, or brings it to the front when it is open. A
 * geometry (physical pixels) is applied to a newly created window only.
 * Failures become toasts.
 */
export async function openPopout(panel: PanelId, geometry?: Geometry): Promise<void> {
  const row = popoutPanels.find((p) => p.id === panel)!;
  const label = popoutLabel(panel);
  const toast = useStore.getState().toast;
  if (!windows.desktop) {
    const url = `${location.pathname}?popout=${panel}`;
    const w = window.open(url, label, `width=${row.w},height=${row.h}`);
    if (!w) toast('warn', 'The browser blocked the pop-up window.');
    return;
  }
  try {
    const created = await windows.open(label, `${row.title} - ${PRODUCT}`, row.w, row.h);
    if (created && geometry) await windows.setOuter(label, geometry).catch(() => {});
  } catch (e) {
    toast('error', `Could not open the window: ${errorText(e)}`);
  }
}
