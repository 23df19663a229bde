// Small pieces the contest dialog and the entry bar share.
import type { KeyboardEvent, Ref } from 'react';
import { exchangeExample } from './engine';

/** The system's confirmation box; true when the operator says yes. */
export function askFirst(question: string): boolean {
  return typeof window !== 'undefined' && typeof window.confirm === 'function' ? window.confirm(question) : false;
}

/** The received exchange's input: upper-cased as typed, with the contest's sample as placeholder. */
export function ExchangeInput({
  type,
  value,
  onChange,
  onKeyDown,
  inputRef,
}: {
  type: string;
  value: string;
  onChange: (v: string) => void;
  onKeyDown: (e: KeyboardEvent<HTMLInputElement>) => void;
  inputRef?: Ref<HTMLInputElement>;
}) {
  return (
    <input
      ref={inputRef}
      className="field mono"
      data-field="contest-exch"
      value={value}
      placeholder={exchangeExample(type)}
      spellCheck={false}
      autoComplete="off"
      onChange={(e) => onChange(e.target.value.toUpperCase())}
      onKeyDown={onKeyDown}
    />
  );
}
