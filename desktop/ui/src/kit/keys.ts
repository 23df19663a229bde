// Key handling shared by the boxes where Enter does the row's work.

/** A key handler for a box: Enter calls `onEnter`, Escape `onEscape`; both keys
 *  go no further (no form submits, no dialog closes); other keys pass on. */
export function enterEscape(onEnter: () => void, onEscape: () => void) {
  return (e: { key: string; preventDefault(): void }) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      onEnter();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      onEscape();
    }
  };
}
