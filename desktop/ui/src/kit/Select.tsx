// A drop-down: a field-style button with the chosen label; its list opens on
// a layer of its own over the whole window, under or above the button.
import { ChevronDown } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { placeList, type ListPlace } from './placement';

export interface SelectOption<T> {
  value: T;
  label: string;
}

export interface SelectProps<T> {
  value: T;
  onChange: (v: T) => void;
  options: SelectOption<T>[];
  disabled?: boolean;
  className?: string;
  title?: string;
}

export function Select<T extends string | number>({ value, onChange, options, disabled, className, title }: SelectProps<T>) {
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<ListPlace | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  // Option values are compared as texts; the handler gets the option's own value.
  const chosen = options.find((o) => String(o.value) === String(value));

  // Measured when the list opens and again when the number of options changes.
  useLayoutEffect(() => {
    if (!open || !button.current) return;
    const r = button.current.getBoundingClientRect();
    setPlace(placeList({ top: r.top, bottom: r.bottom, left: r.left, width: r.width }, window.innerHeight, options.length));
  }, [open, options.length]);

  useEffect(() => {
    if (!open) return;
    // Capturing at the window runs before any dialog's own Escape handling,
    // so an open list inside a dialog closes only itself.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      e.preventDefault();
      setOpen(false);
    };
    const onResize = () => setOpen(false);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('resize', onResize);
    };
  }, [open]);

  return (
    <>
      <button
        ref={button}
        type="button"
        className={`field kit-select ${className ?? ''}`}
        disabled={disabled}
        title={title}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <span>{chosen ? chosen.label : String(value)}</span>
        <ChevronDown size={14} />
      </button>
      {open && place
        ? createPortal(
            <div className="kit-layer" onMouseDown={(e) => e.target === e.currentTarget && setOpen(false)}>
              <div
                className="kit-select-list"
                role="listbox"
                style={{ top: place.top, bottom: place.bottom, left: place.left, width: place.width, maxHeight: place.height }}
              >
                {options.map((o) => (
                  <button
                    key={String(o.value)}
                    type="button"
                    role="option"
                    className="kit-option"
                    aria-selected={String(o.value) === String(value)}
                    onClick={() => {
                      setOpen(false);
                      onChange(o.value);
                    }}
                  >
                    {o.label}
                  </button>
                ))}
              </div>
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
