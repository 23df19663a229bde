// The Log view's two forms: changing or deleting one stored contact, and
// logging a contact by hand.
import { useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from 'react';
import { backend, errorText, type QsoDto } from '../backend';
import { Select } from '../kit';
import { useStore } from '../store';
import { defaultReport, modeList } from '../domain/bands';
import { editedQso } from './editQso';
import { editTimeText, khzText } from './logList';
import type { ContactChange } from './slice';

function Field({ label, w, grow, children }: { label: string; w?: number; grow?: boolean; children: ReactNode }) {
  const style: CSSProperties = grow ? { flex: '1 1 0', minWidth: w ?? 0 } : { width: w, flex: 'none' };
  return (
    <label className="log-field" style={style}>
      <span className="label">{label}</span>
      {children}
    </label>
  );
}

const upper = (set: (v: string) => void) => (e: { target: { value: string } }) => set(e.target.value.toUpperCase());
const plain = (set: (v: string) => void) => (e: { target: { value: string } }) => set(e.target.value);

/** A labelled text box: `mono` for calls, reports and numbers, `caps` upper-cases what is typed. */
function TextField({
  label,
  w,
  grow,
  value,
  set,
  mono,
  caps,
  decimal,
  maxLength,
}: {
  label: string;
  w: number;
  grow?: boolean;
  value: string;
  set: (v: string) => void;
  mono?: boolean;
  caps?: boolean;
  decimal?: boolean;
  maxLength?: number;
}) {
  return (
    <Field label={label} w={w} grow={grow}>
      <input
        className={mono ? 'field mono' : 'field'}
        value={value}
        maxLength={maxLength}
        onChange={caps ? upper(set) : plain(set)}
        inputMode={decimal ? 'decimal' : undefined}
      />
    </Field>
  );
}
/** Escape in a form closes it. */
const escapeCloses = (close: () => void) => (e: KeyboardEvent) => {
  if (e.key === 'Escape') {
    e.stopPropagation();
    close();
  }
};

/**
/**
 * The edit form of one stored contact. `onDone(changed, change)` closes it;
 * changed is true when the store answered that the row was changed or
 * deleted, and `change` then says which. With `askDelete` it opens with the
 * delete question asked, its No focused.
 */
export function EditForm({
  qso,
  askDelete = false,
  onDone,
}: {
  qso: QsoDto;
  askDelete?: boolean;
  onDone: (changed: boolean, change?: ContactChange) => void;
}) {
  const toast = useStore((s) => s.toast);
  const [call, setCall] = useState(qso.call);
  const [when, setWhen] = useState(editTimeText(qso.time_ms));
  const [band, setBand] = useState(qso.band);
  const [mode, setMode] = useState(qso.mode);
  const [khz, setKhz] = useState(khzText(qso.freq_hz));
  const [grid, setGrid] = useState(qso.grid);
  const [sent, setSent] = useState(qso.rst_sent);
  const [rcvd, setRcvd] = useState(qso.rst_rcvd);
  const [name, setName] = useState(qso.name);
  const [qth, setQth] = useState(qso.qth);
  const [comment, setComment] = useState(qso.comment);
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState(askDelete);

  const finish = (found: boolean, okText: string, change: ContactChange) => {
    if (found) toast('ok', okText);
    else toast('warn', 'That contact is no longer in the log.');
    onDone(found, change);
  };

  const save = async () => {
    const next = editedQso(qso, { call, when, band, mode, khz, grid, sent, rcvd, name, qth, comment });
    if (typeof next === 'string') {
      toast('error', next);
      return;
    }
    setBusy(true);
    try {
      finish(await backend.qsoUpdate(next), 'Contact changed.', { edited: [next] });
    } catch (e) {
      toast('error', `Could not change the contact: ${errorText(e)}`);
      setBusy(false);
    }
  };

  const remove = async () => {
    setBusy(true);
    try {
      finish(await backend.qsoDelete(qso.id), `${qso.call} deleted from the log.`, { deleted: [qso.id] });
    } catch (e) {
      toast('error', `Could not delete the contact: ${errorText(e)}`);
      setBusy(false);
      setAsking(false);
    }
  };

  return (
    <section className="card log-form" data-testid="log-edit" onKeyDown={escapeCloses(() => onDone(false))}>
      <div className="log-form-row">
        <Field label="Call" w={120}>
          <input className="field mono log-bold" value={call} onChange={upper(setCall)} autoFocus={!askDelete} />
        </Field>
        <TextField label="UTC date and time" w={150} value={when} set={setWhen} mono />
        <TextField label="Band" w={64} value={band} set={setBand} mono />
        <TextField label="Mode" w={74} value={mode} set={setMode} mono caps />
        <TextField label="kHz" w={96} value={khz} set={setKhz} mono decimal />
        <TextField label="Grid" w={78} value={grid} set={setGrid} mono caps />
        <TextField label="Sent" w={56} value={sent} set={setSent} mono />
        <TextField label="Rcvd" w={56} value={rcvd} set={setRcvd} mono />
        <TextField label="Name" w={110} value={name} set={setName} />
        <TextField label="QTH" w={130} value={qth} set={setQth} />
        <TextField label="Comment" w={120} grow value={comment} set={setComment} />
      </div>
      <div className="log-form-actions">
        <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void save()}>
          Save
        </button>
        {asking ? (
          <span className="log-ask" role="group">
            <span>Delete {qso.call}?</span>
            <button type="button" className="btn btn-danger" disabled={busy} onClick={() => void remove()}>
              Yes
            </button>
            <button type="button" className="btn" autoFocus={askDelete} onClick={() => setAsking(false)}>
              No
            </button>
          </span>
        ) : (
          <button type="button" className="btn btn-danger" disabled={busy} onClick={() => setAsking(true)}>
            Delete
          </button>
        )}
        <button type="button" className="btn btn-ghost" onClick={() => onDone(false)}>
          Close
        </button>
      </div>
    </section>
  );
}

/** The frequency the manual form starts with: the radio's when it reports one, else the operating one. */
function startKhz(): string {
  const { rig, op } = useStore.getState();
  const khz = rig.connected && rig.freq_hz > 0 ? rig.freq_hz / 1000 : op.khz;
  return String(Math.round(khz * 10) / 10);
}

export function ManualEntry({ onClose }: { onClose: () => void }) {
  const toast = useStore((s) => s.toast);
  const logQso = useStore((s) => s.logQso);
  const [call, setCall] = useState('');
  const [grid, setGrid] = useState('');
  const [khz, setKhz] = useState(startKhz);
  const [mode, setMode] = useState(() => useStore.getState().op.mode);
  const [sent, setSent] = useState('59');
  const [rcvd, setRcvd] = useState('59');
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  const callBox = useRef<HTMLInputElement>(null);

  const chooseMode = (m: string) => {
    setMode(m);
    setSent(defaultReport(m));
    setRcvd(defaultReport(m));
  };

  const lookUp = async () => {
    const sv = useStore.getState().settings.services;
    const c = call.trim().toUpperCase();
    if (!sv.qrz_lookup || sv.qrz_user.trim() === '' || c === '') return;
    try {
      const info = await backend.svcQrzLookup(sv.qrz_user.trim(), sv.qrz_pass, c);
      if (info?.grid) setGrid((g) => (g === '' ? info.grid.toUpperCase() : g));
      const first = info?.name ? info.name.trim().split(/\s+/)[0] : '';
      if (first) setNote((n) => (n === '' ? first : n));
    } catch (e) {
      toast('error', errorText(e));
    }
  };

  const log = async () => {
    const c = call.trim().toUpperCase();
    const f = khz.trim() === '' ? NaN : Number(khz);
    if (c === '' || !(f > 0)) {
      toast('error', 'Enter the call and a frequency in kHz.');
      return;
    }
    setBusy(true);
    const n = note.trim();
    await logQso({
      call: c,
      grid: grid.trim().toUpperCase(),
      rstSent: sent,
      rstRcvd: rcvd,
      timeMs: Date.now(),
      ...(n ? { comment: n } : {}),
      mode,
      freqKhz: f,
    });
    setCall('');
    setGrid('');
    setNote('');
    setBusy(false);
    callBox.current?.focus();
  };

  return (
    <section className="card log-form" data-testid="log-manual" onKeyDown={escapeCloses(onClose)}>
      <form
        className="log-form-row"
        onSubmit={(e) => {
          e.preventDefault();
          if (!busy) void log();
        }}
      >
        <Field label="Call" w={120}>
          <input
            ref={callBox}
            className="field mono log-bold"
            value={call}
            onChange={upper(setCall)}
            onBlur={() => void lookUp()}
            autoFocus
          />
        </Field>
        <TextField label="Grid" w={78} value={grid} set={setGrid} mono caps maxLength={6} />
        <TextField label="Freq kHz" w={100} value={khz} set={setKhz} mono decimal />
        <Field label="Mode" w={78}>
          <Select value={mode} onChange={chooseMode} options={modeList.map((m) => ({ value: m, label: m }))} />
        </Field>
        <TextField label="Sent" w={56} value={sent} set={setSent} mono />
        <TextField label="Rcvd" w={56} value={rcvd} set={setRcvd} mono />
        <TextField label="Note" w={160} grow value={note} set={setNote} />
        <div className="log-form-actions inline">
          <button type="submit" className="btn btn-primary" disabled={busy}>
            Log contact
          </button>
          <button type="button" className="btn btn-ghost" onClick={onClose}>
            Close
          </button>
        </div>
      </form>
      <div className="log-form-note">
        Logged at the time you press the button (UTC). The frequency follows the rig when it is connected.
      </div>
    </section>
  );
}
