// The two questions of the shell: closing the program and installing an
// update.
import { Download, TriangleAlert } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { backend } from '../backend';
import { Modal } from '../kit';
import { useStore } from '../store';

export const QUIT_SAVE_WAIT_MS = 300;

/** Saves the settings, waiting at most `waitMs`; a failure or a hang lets the quit go ahead. */
export function saveThenQuit(save: () => Promise<unknown>, quit: () => Promise<unknown>, closeWindow: () => void, waitMs = QUIT_SAVE_WAIT_MS): Promise<void> {
  const saved = Promise.race([save().catch(() => {}), new Promise((r) => setTimeout(r, waitMs))]);
  return saved.then(() =>
    quit().then(
      () => {},
      () => closeWindow(),
    ),
  );
}

export function CloseDialog() {
  const open = useStore((s) => s.closeConfirm);
  const no = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (open) no.current?.focus();
  }, [open]);
  if (!open) return null;
  const dismiss = () => useStore.setState({ closeConfirm: false });
  const yes = () =>
    void saveThenQuit(
      () => useStore.flushSettings(),
      () => backend.quitApp(),
      () => window.close(),
    );
  return (
    <Modal onDismiss={dismiss} labelledBy="close-title">
      <div className="modal-title" id="close-title">
        <TriangleAlert size={18} color="var(--amber)" /> Close — Are you sure?
      </div>
      <div className="modal-text">
        Are you sure you want to close ZOR ZE Riruru? The contact log is saved as you go; any contact still in the entry bar will be lost.
      </div>
      <div className="modal-buttons">
        <button ref={no} type="button" className="btn" onClick={dismiss}>
          No
        </button>
        <button type="button" className="btn btn-danger" onClick={yes}>
          Yes
        </button>
      </div>
    </Modal>
  );
}

export function updateText(latest: string | null): string {
  return `A new version${latest === null ? '' : ` (${latest})`} of ZOR ZE Riruru is available. Install now opens the download page in your web browser. Install later closes this; the Update available button stays at the top until you update.`;
}

export function UpdateDialog() {
  const open = useStore((s) => s.updateAsk);
  const latest = useStore((s) => s.updateLatest);
  const now = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (open) now.current?.focus();
  }, [open]);
  if (!open) return null;
  const later = () => useStore.setState({ updateAsk: false });
  return (
    <Modal soft onDismiss={later} labelledBy="update-title">
      <div className="modal-title" id="update-title">
        <Download size={18} color="var(--accent)" /> Update available
      </div>
      <div className="modal-text">{updateText(latest)}</div>
      <div className="modal-buttons">
        <button type="button" className="btn" onClick={later}>
          Install later
        </button>
        <button
          ref={now}
          type="button"
          className="btn btn-primary"
          onClick={() => {
            backend.openDownloadPage().catch(() => {});
            later();
          }}
        >
          Install now
        </button>
      </div>
    </Modal>
  );
}
