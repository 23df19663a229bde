// Text fields that keep what is typed in capitals.

/**
 * The text in capitals with the selection where it was, so the caret does not
 * jump to the end while the operator types in the middle. A letter that
 * becomes two (ß → SS) moves what follows; the selection stays inside the text.
 */
export function upperWithCaret(value: string, from: number | null, to: number | null): { value: string; from: number | null; to: number | null } {
  const up = value.toUpperCase();
  if (up === value || from === null || to === null) return { value: up, from, to };
  // Where each offset lands: the upper-cased text before it is as long as it now is.
  const at = (i: number) => value.slice(0, i).toUpperCase().length;
  return { value: up, from: at(from), to: at(to) };
}
