// A root attribute of the page (the theme), followed as it changes: the
// settings and the pop-out mirror both set it.
import { useEffect, useState } from 'react';

const readAttr = (name: string) => (typeof document === 'undefined' ? '' : document.documentElement.getAttribute(name) ?? '');

export function useRootAttr(name: string): string {
  const [value, setValue] = useState(() => readAttr(name));
  useEffect(() => {
    const watch = new MutationObserver(() => setValue(readAttr(name)));
    watch.observe(document.documentElement, { attributes: true, attributeFilter: [name] });
    setValue(readAttr(name));
    return () => watch.disconnect();
  }, [name]);
  return value;
}

/** A colour variable of the page's stylesheet as the current theme sets it. */
export function cssVar(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

export const lowPower = () => document.documentElement.getAttribute('data-lowpower') === '1';
