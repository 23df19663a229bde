// Small pieces the contest dialog and the entry bar share.
import type { KeyboardEvent } from 'react';

/** What a received exchange looks like, as the placeholder of its input. */
export function exchangePlaceholder(type: string): string {
  switch (type) {
    case 'field_day':
      return '2B EMA';
    case 'rtty_ru':
      return '579 MA';
    case 'eu_vhf':
      return '590012 JO55AA';
    default:
      return 'FN42';
  }
}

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
}: {
  type: string;
  value: string;
  onChange: (v: string) => void;
  onKeyDown: (e: KeyboardEvent<HTMLInputElement>) => void;
}) {
  return (
    <input
      className="field mono"
      data-field="contest-exch"
      value={value}
      placeholder={exchangePlaceholder(type)}
      spellCheck={false}
      autoComplete="off"
      onChange={(e) => onChange(e.target.value.toUpperCase())}
      onKeyDown={onKeyDown}
    />
  );
}
