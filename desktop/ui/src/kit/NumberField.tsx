// A text field for a number with two stepper buttons that repeat, faster and
// in larger steps, while held.
import { ChevronDown, ChevronUp } from 'lucide-react';
import { useEffect, useRef, useState, type PointerEvent } from 'react';
import { leaveValue, shownValue, startHold, stepValue, typedValue } from './numberLogic';

export interface NumberFieldProps {
  value: number;
  onChange: (v: number) => void;
  min?: number;
  max?: number;
  step?: number;
  className?: string;
}

export function NumberField({ value, onChange, min, max, step = 1, className }: NumberFieldProps) {
  const [typed, setTyped] = useState<string | null>(null);
  const bounds = { min, max };
  // The hold timer reads the latest value and handler, not the ones of the press.
  const live = useRef({ value, onChange, min, max, step });
  live.current = { value, onChange, min, max, step };
  const stopHold = useRef<(() => void) | null>(null);

  const stepBy = (dir: 1 | -1, k: number) => {
    const l = live.current;
    const next = stepValue(l.value, dir, l.step, k, { min: l.min, max: l.max });
    // The next repeat must start from this value even before the parent re-renders.
    l.value = next;
    setTyped(null);
    l.onChange(next);
  };

  const stop = () => {
    stopHold.current?.();
    stopHold.current = null;
  };
  useEffect(() => stop, []);

  const press = (dir: 1 | -1) => (e: PointerEvent<HTMLButtonElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      /* capture is a nicety: releasing outside still ends through lostpointercapture or up */
    }
    stop();
    stopHold.current = startHold((k) => stepBy(dir, k));
  };

  const stepper = (dir: 1 | -1, label: string) => (
    <button
      type="button"
      tabIndex={-1}
      aria-label={label}
      title={label}
      onPointerDown={press(dir)}
      onPointerUp={stop}
      onPointerCancel={stop}
      onLostPointerCapture={stop}
    >
      {dir > 0 ? <ChevronUp size={12} /> : <ChevronDown size={12} />}
    </button>
  );

  return (
    <div className={`field kit-number ${className ?? ''}`}>
      <input
        inputMode="decimal"
        spellCheck={false}
        autoComplete="off"
        value={typed ?? shownValue(value)}
        onChange={(e) => {
          const text = e.target.value;
          setTyped(text);
          const v = typedValue(text, bounds);
          if (v !== undefined) onChange(v);
        }}
        onBlur={() => {
          if (typed !== null) {
            const v = leaveValue(typed, bounds);
            if (v !== undefined) onChange(v);
          }
          setTyped(null);
        }}
        onKeyDown={(e) => {
          if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
          e.preventDefault();
          stepBy(e.key === 'ArrowUp' ? 1 : -1, e.shiftKey ? 10 : 1);
        }}
      />
      <div className="kit-steppers">
        {stepper(1, 'Increase')}
        {stepper(-1, 'Decrease')}
      </div>
    </div>
  );
}
