// Opening a pop-out window. The table of panels and which panel this window
// shows are the kit's (kit/popout.ts): its cards offer the pop-out button.
import { errorText, windows, type Geometry } from '../backend';
import { popoutLabel, popoutPanels, PRODUCT, type PanelId } from '../kit';
import { useStore } from '../store';

export { isPanel, popoutLabel, popoutPanel, popoutPanels, PRODUCT, type PanelId } from '../kit';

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
