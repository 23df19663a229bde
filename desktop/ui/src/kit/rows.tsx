// Settings rows: a label with an optional hint on the left, the control in a
// fixed box on the right.
import { useState, type ChangeEvent, type ReactNode } from 'react';
import { NumberField } from './NumberField';
import { Select, type SelectOption } from './Select';
import { upperWithCaret } from './textLogic';

export function Switch({ on, onChange, disabled }: { on: boolean; onChange: (v: boolean) => void; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      className="kit-switch"
      disabled={disabled}
      onClick={() => onChange(!on)}
    >
      <span />
    </button>
  );
}

export function SettingRow({
  label,
  hint,
  control,
  wide,
  stacked,
  invalid,
}: {
  label: ReactNode;
  hint?: ReactNode;
  control: ReactNode;
  wide?: boolean;
  /** The control under the label, as wide as the row. */
  stacked?: boolean;
  /** The value was refused: the hint says what is wanted. */
  invalid?: boolean;
}) {
  return (
    <div className={stacked ? 'kit-row stacked' : 'kit-row'} data-invalid={invalid ? 'true' : undefined}>
      <div className="kit-row-text">
        <div className="kit-row-label">{label}</div>
        {hint ? (
          <div className="kit-row-hint" role={invalid ? 'alert' : undefined}>
            {hint}
          </div>
        ) : null}
      </div>
      <div className={wide ? 'kit-row-control wide' : 'kit-row-control'}>{control}</div>
    </div>
  );
}

/** Puts the field's text into capitals where it stands, keeping the caret. */
function upperInPlace(el: HTMLInputElement | HTMLTextAreaElement): string {
  const r = upperWithCaret(el.value, el.selectionStart, el.selectionEnd);
  if (r.value !== el.value) {
    el.value = r.value;
    if (r.from !== null && r.to !== null) el.setSelectionRange(r.from, r.to);
  }
  return r.value;
}

export function SwitchRow(p: { label: ReactNode; hint?: ReactNode; on: boolean; onChange: (v: boolean) => void; disabled?: boolean }) {
  return <SettingRow label={p.label} hint={p.hint} control={<Switch on={p.on} onChange={p.onChange} disabled={p.disabled} />} />;
}

export function TextRow(p: {
  label: ReactNode;
  hint?: ReactNode;
  value: string;
  onChange: (v: string) => void;
  placeholder?: string;
  upper?: boolean;
  wide?: boolean;
  secret?: boolean;
  invalid?: boolean;
}) {
  return (
    <SettingRow
      label={p.label}
      hint={p.hint}
      wide={p.wide}
      invalid={p.invalid}
      control={
        <input
          className="field"
          aria-invalid={p.invalid ? true : undefined}
          type={p.secret ? 'password' : 'text'}
          value={p.value}
          placeholder={p.placeholder}
          autoComplete={p.secret ? 'new-password' : 'off'}
          spellCheck={false}
          autoCorrect="off"
          autoCapitalize="off"
          onChange={(e) => p.onChange(p.upper ? upperInPlace(e.target) : e.target.value)}
        />
      }
    />
  );
}

/**
 * A box whose text stands for a value of another shape (a list typed with
 * separators, one item a line, ...). The text is read into the value at
 * every keystroke, so the value is current while the operator types: a Save
 * pressed without leaving the box takes what the box shows. While the box has
 * the focus it shows what was typed; after that, the value written out.
 */
export function ParsedField<T>(p: {
  value: T;
  format: (v: T) => string;
  parse: (text: string) => T;
  onChange: (v: T) => void;
  /** A box of that many lines. */
  lines?: number;
  upper?: boolean;
  className?: string;
  placeholder?: string;
  label?: string;
  setting?: string;
}) {
  const [typed, setTyped] = useState<string | null>(null);
  const box = {
    className: p.className ? `field ${p.className}` : 'field',
    value: typed ?? p.format(p.value),
    placeholder: p.placeholder,
    'aria-label': p.label,
    'data-setting': p.setting,
    spellCheck: false,
    autoComplete: 'off',
    onChange: (e: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => {
      const text = p.upper ? upperInPlace(e.target) : e.target.value;
      setTyped(text);
      p.onChange(p.parse(text));
    },
    onBlur: () => setTyped(null),
  };
  return p.lines ? <textarea rows={p.lines} {...box} /> : <input {...box} />;
}

export function NumberRow(p: {
  label: ReactNode;
  hint?: ReactNode;
  value: number;
  onChange: (v: number) => void;
  min?: number;
  max?: number;
  step?: number;
  unit?: string;
}) {
  return (
    <SettingRow
      label={p.label}
      hint={p.hint}
      control={
        <>
          <NumberField value={p.value} onChange={p.onChange} min={p.min} max={p.max} step={p.step} />
          {p.unit ? <span className="kit-unit">{p.unit}</span> : null}
        </>
      }
    />
  );
}

export function SelectRow<T extends string | number>(p: {
  label: ReactNode;
  hint?: ReactNode;
  value: T;
  onChange: (v: T) => void;
  options: SelectOption<T>[];
  wide?: boolean;
}) {
  return <SettingRow label={p.label} hint={p.hint} wide={p.wide} control={<Select value={p.value} onChange={p.onChange} options={p.options} />} />;
}

export function SliderRow(p: {
  label: ReactNode;
  hint?: ReactNode;
  value: number;
  onChange: (v: number) => void;
  min: number;
  max: number;
  step?: number;
  format?: (v: number) => string;
}) {
  return (
    <SettingRow
      label={p.label}
      hint={p.hint}
      control={
        <>
          <input
            className="kit-slider"
            type="range"
            min={p.min}
            max={p.max}
            step={p.step ?? 1}
            value={p.value}
            onChange={(e) => p.onChange(Number(e.target.value))}
          />
          <span className="kit-slider-value mono">{p.format ? p.format(p.value) : String(p.value)}</span>
        </>
      }
    />
  );
}
