// What the settings dialog offers its pages: the working copy, rows bound to
// one key of one group of it, group boxes and a status line.
import { Folder } from 'lucide-react';
import { createContext, useContext, type ReactNode } from 'react';
import { backend, type SerialPortInfo } from '../backend';
import { NumberRow, SelectRow, SettingRow, SliderRow, SwitchRow, TextRow, type SelectOption } from '../kit';
import type { GroupName, SettingsDocument } from './defaults';

export interface SettingsPageApi {
  /** The working copy: what the pages show. */
  doc: SettingsDocument;
  /** Sets one key of one group of the working copy. */
  set(group: GroupName, key: string, value: unknown): void;
  /** Changes the working copy through a function that gets a deep copy of it. */
  edit(change: (doc: SettingsDocument) => SettingsDocument): void;
  /** Sets a key in the working copy and at once in the live settings (the QRZ upload switch). */
  setNow(group: GroupName, key: string, value: unknown): void;
  /** The working copy holds changes not applied yet. */
  changed: boolean;
  /** Applies the working copy without closing the dialog; false when a value was refused. */
  apply(): Promise<boolean>;
  /** The serial ports, asked while the Radio page is shown with a serial radio chosen. */
  serialPorts: SerialPortInfo[];
  /** The speech voices, asked when the Alerts page is shown. */
  voices: string[];
  /** The key holds a value that a save was refused for (its row says so). */
  invalid?: (group: GroupName, key: string) => boolean;
}

export const SettingsPageContext = createContext<SettingsPageApi | null>(null);

/** The dialog's services; only inside a settings page. */
export function useSettingsPage(): SettingsPageApi {
  const api = useContext(SettingsPageContext);
  if (!api) throw new Error('A settings page is shown outside the settings dialog.');
  return api;
}

/** The working copy's value of one key. */
export function useSetting(group: GroupName, key: string): unknown {
  return (useSettingsPage().doc[group] as Record<string, unknown>)[key];
}

interface Bound {
  group: GroupName;
  k: string;
  label: ReactNode;
  hint?: ReactNode;
}

export function SwitchSetting({ group, k, label, hint, disabled }: Bound & { disabled?: boolean }) {
  const { set } = useSettingsPage();
  return <SwitchRow label={label} hint={hint} on={useSetting(group, k) === true} disabled={disabled} onChange={(v) => set(group, k, v)} />;
}

export function TextSetting({
  group,
  k,
  label,
  hint,
  placeholder,
  upper,
  secret,
  wide,
}: Bound & { placeholder?: string; upper?: boolean; secret?: boolean; wide?: boolean }) {
  const { set, invalid } = useSettingsPage();
  const v = useSetting(group, k);
  return (
    <TextRow
      label={label}
      hint={hint}
      invalid={invalid?.(group, k) ?? false}
      placeholder={placeholder}
      upper={upper}
      secret={secret}
      wide={wide}
      value={typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v)}
      onChange={(t) => set(group, k, t)}
    />
  );
}

export function NumberSetting({ group, k, label, hint, min, max, step, unit }: Bound & { min?: number; max?: number; step?: number; unit?: string }) {
  const { set } = useSettingsPage();
  const v = useSetting(group, k);
  return (
    <NumberRow
      label={label}
      hint={hint}
      min={min}
      max={max}
      step={step}
      unit={unit}
      value={typeof v === 'number' ? v : Number(v) || 0}
      onChange={(n) => set(group, k, n)}
    />
  );
}

/** A drop-down; the chosen option's value is stored in its own type (a number stays a number). */
export function SelectSetting<T extends string | number>({ group, k, label, hint, options, wide }: Bound & { options: SelectOption<T>[]; wide?: boolean }) {
  const { set } = useSettingsPage();
  return <SelectRow label={label} hint={hint} wide={wide} options={options} value={useSetting(group, k) as T} onChange={(v) => set(group, k, v)} />;
}

export function SliderSetting({
  group,
  k,
  label,
  hint,
  min,
  max,
  step,
  format,
}: Bound & { min: number; max: number; step?: number; format?: (v: number) => string }) {
  const { set } = useSettingsPage();
  const v = useSetting(group, k);
  return (
    <SliderRow
      label={label}
      hint={hint}
      min={min}
      max={max}
      step={step}
      format={format}
      value={typeof v === 'number' ? v : min}
      onChange={(n) => set(group, k, n)}
    />
  );
}

/** A folder: typed, or chosen with the folder picker titled with the row's label. */
export function FolderSetting({ group, k, label, hint }: Bound & { label: string }) {
  const { set } = useSettingsPage();
  const v = useSetting(group, k);
  const browse = async () => {
    try {
      const dir = await backend.pickFolder(label);
      if (dir !== null) set(group, k, dir);
    } catch {
      /* no picker: the field can still be typed into */
    }
  };
  return (
    <SettingRow
      label={label}
      hint={hint}
      wide
      control={
        <>
          <input
            className="field"
            value={typeof v === 'string' ? v : ''}
            placeholder="Default location"
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => set(group, k, e.target.value)}
          />
          <button type="button" className="btn btn-icon" title="Browse" aria-label="Browse" onClick={() => void browse()}>
            <Folder size={14} />
          </button>
        </>
      }
    />
  );
}

export function SettingsGroup({ title, note, children }: { title: ReactNode; note?: ReactNode; children: ReactNode }) {
  return (
    <section className="set-group">
      <div className="set-group-title">{title}</div>
      {note ? <div className="set-group-note">{note}</div> : null}
      <div className="set-group-box">{children}</div>
    </section>
  );
}

export type LightState = 'ok' | 'bad' | 'wait' | 'off';

/** A connection light and a text: green for ok, red for bad, dim otherwise. */
export function StatusLine({ state, text }: { state: LightState; text: ReactNode }) {
  return (
    <div className="set-status-line" data-state={state}>
      <span className="conn-light" data-state={state === 'off' ? undefined : state} />
      <span>{text}</span>
    </div>
  );
}
