// A root attribute of the page (the theme), followed as it changes: the
// settings and the pop-out mirror both set it.
import { useEffect, useState } from 'react';

export function useRootAttr(name: string): string {
  const read = () => (typeof document === 'undefined' ? '' : document.documentElement.getAttribute(name) ?? '');
  const [value, setValue] = useState(read);
  useEffect(() => {
    const watch = new MutationObserver(() => setValue(read()));
    watch.observe(document.documentElement, { attributes: true, attributeFilter: [name] });
    setValue(read());
    return () => watch.disconnect();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read depends on name only
  }, [name]);
  return value;
}

/** A colour variable of the page's stylesheet as the current theme sets it. */
export function cssVar(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

export const lowPower = () => document.documentElement.getAttribute('data-lowpower') === '1';
