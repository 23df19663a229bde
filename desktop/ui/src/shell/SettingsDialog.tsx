// The settings dialog: the page list on the left, the chosen page on the
// right. The pages edit a working copy; Save applies the keys that changed.
import { Radio, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { backend, type SerialPortInfo } from '../backend';
import { Modal } from '../kit';
import { serialKinds } from '../rig';
import { appliedDraft, editDraft, openDraft, setKey, settleKey, SettingsPageContext, settingsProblems, withKey, type Draft, type GroupName, type SettingsDocument, type SettingsPageApi } from '../settings';
import { useStore } from '../store';
import { pageFor, SETTINGS_PAGES } from './settingsPages';
import './settings.css';

export function SettingsDialog() {
  const open = useStore((s) => s.settingsOpen);
  return open ? <SettingsFrame /> : null;
}

function SettingsFrame() {
  const section = useStore((s) => s.settingsSection);
  const [draft, setDraft] = useState<Draft>(() => openDraft(useStore.getState().settings));
  const [ask, setAsk] = useState(false);
  const [serialPorts, setSerialPorts] = useState<SerialPortInfo[]>([]);
  const [voices, setVoices] = useState<string[]>([]);
  // A save was refused: the rows of wrong values say so until mended.
  const [refused, setRefused] = useState(false);
  const current = useRef(draft);
  current.current = draft;
  const live = useRef(true);
  const box = useRef<HTMLDivElement>(null);

  // The focus goes into the dialog, and back to where it was when it closes.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    box.current?.focus();
    return () => {
      live.current = false;
      if (before && before.isConnected) before.focus();
    };
  }, []);

  const close = useCallback(() => useStore.getState().closeSettings(), []);

  // Shows the first wrong value's page; true when there is none.
  const acceptable = useCallback(() => {
    const problems = settingsProblems(current.current.work);
    if (problems.length === 0) return true;
    setRefused(true);
    useStore.getState().openSettings(problems[0].section);
    return false;
  }, []);

  const apply = useCallback(async () => {
    const d = current.current;
    if (!acceptable()) return false;
    setDraft(appliedDraft(d));
    const r = await useStore.getState().applySettings(d.base, d.work);
    // A log the core refused: the old path is back, here as in the live settings.
    if (r.refusedLogPath && live.current) setDraft((now) => settleKey(now, 'logger', 'log_path', d.base.logger.log_path));
    return true;
  }, [acceptable]);

  const save = () => {
    setAsk(false);
    if (!acceptable()) return;
    void apply();
    close();
  };
  const closeOrAsk = () => (current.current.changed ? setAsk(true) : close());

  // The lists the Radio and Alerts pages choose from.
  const serialWanted = section === 'radio' && serialKinds.includes(String(draft.work.radio.connection));
  useEffect(() => {
    if (!serialWanted) return;
    backend.listSerialPorts().then(
      (ports) => live.current && setSerialPorts(ports),
      () => live.current && setSerialPorts([]),
    );
  }, [serialWanted]);
  const onAlerts = section === 'alerts';
  useEffect(() => {
    if (!onAlerts) return;
    backend.listVoices().then(
      (list) => live.current && setVoices(list),
      () => {},
    );
  }, [onAlerts]);

  const api = useMemo<SettingsPageApi>(
    () => ({
      doc: draft.work,
      set: (group: GroupName, key: string, value: unknown) => setDraft((d) => setKey(d, group, key, value)),
      edit: (change: (doc: SettingsDocument) => SettingsDocument) => setDraft((d) => editDraft(d, change)),
      setNow: (group: GroupName, key: string, value: unknown) => {
        // Taken at once, so it is no unsaved change of the dialog.
        setDraft((d) => settleKey(d, group, key, value));
        useStore.getState().update((doc) => withKey(doc, group, key, value));
      },
      changed: draft.changed,
      apply,
      serialPorts,
      voices,
      invalid: (group: GroupName, key: string) => refused && settingsProblems(draft.work).some((p) => p.group === group && p.key === key),
    }),
    [draft.work, draft.changed, apply, serialPorts, voices, refused],
  );

  const { entry, title } = pageFor(section);
  const Page = entry.Page;
  return (
    <>
      <Modal soft belowToasts role="dialog" className="settings-box" labelledBy="settings-heading" onDismiss={closeOrAsk} onBackdrop={() => !current.current.changed && close()}>
        <div className="set-box" ref={box} tabIndex={-1} data-testid="settings">
          <nav className="set-side" aria-label="Settings pages">
            <div className="set-heading" id="settings-heading">
              <Radio size={16} /> Settings
            </div>
            {SETTINGS_PAGES.map(({ id, label, icon: Icon }) => (
              <button
                key={id}
                type="button"
                className="set-nav"
                data-on={id === entry.id && title !== ''}
                aria-current={id === section ? 'page' : undefined}
                onClick={() => useStore.getState().openSettings(id)}
              >
                <Icon size={15} /> {label}
              </button>
            ))}
            <div className="set-gap" />
            <div className="set-state">{draft.changed ? 'You have unsaved changes.' : 'Changes apply when you press Save.'}</div>
            <div className="set-actions">
              <button type="button" className="btn btn-primary" title="Apply and save the changes" disabled={!draft.changed} onClick={save}>
                Save
              </button>
              <button type="button" className="btn" title="Close without saving the changes" onClick={close}>
                Cancel
              </button>
            </div>
          </nav>
          <div className="set-main">
            <div className="set-head">
              <span className="set-title">{title}</span>
              <button type="button" className="btn btn-ghost btn-icon" title="Close" aria-label="Close" onClick={closeOrAsk}>
                <X size={16} />
              </button>
            </div>
            <div className="set-page" data-section={entry.id}>
              <SettingsPageContext.Provider value={api}>
                <Page />
              </SettingsPageContext.Provider>
            </div>
          </div>
        </div>
      </Modal>
      {ask ? <SaveQuestion onNo={() => (setAsk(false), close())} onYes={save} onEscape={() => setAsk(false)} /> : null}
    </>
  );
}

function SaveQuestion({ onNo, onYes, onEscape }: { onNo: () => void; onYes: () => void; onEscape: () => void }) {
  const yes = useRef<HTMLButtonElement>(null);
  useEffect(() => yes.current?.focus(), []);
  return (
    <Modal onDismiss={onEscape} onBackdrop={() => {}} labelledBy="save-question">
      <div className="modal-title" id="save-question">
        Save changes?
      </div>
      <div className="modal-text">You have changed some settings. Do you want to save them before closing?</div>
      <div className="modal-buttons">
        <button type="button" className="btn" onClick={onNo}>
          No
        </button>
        <button ref={yes} type="button" className="btn btn-primary" onClick={onYes}>
          Yes
        </button>
      </div>
    </Modal>
  );
}
