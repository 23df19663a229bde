// The settings dialog's working copy. The operator edits a deep copy of the
// live settings; the baseline is what the live settings were when the dialog
// opened (or at the last apply). Applying writes into the live settings only
// the keys the operator changed, so what other parts of the program changed
// meanwhile (a cluster node added, the installation id made, a frequency
// tuned) stays as it is.
import { defaultSettings, GROUPS, type GroupName, type SettingsDocument } from './defaults';

export interface Draft {
  /** What the dialog shows and edits. */
  work: SettingsDocument;
  /** The live settings as they were at opening or at the last apply. */
  base: SettingsDocument;
  /** Set by any edit (also one that puts back the old value), cleared by apply. */
  changed: boolean;
}

/** One key of one group whose value the operator changed; `value` undefined means the key is gone. */
export interface KeyChange {
  group: string;
  key: string;
  value: unknown;
}

type Doc = Record<string, Record<string, unknown>>;
const asDoc = (d: SettingsDocument) => d as unknown as Doc;

export function openDraft(live: SettingsDocument): Draft {
  return { work: structuredClone(live), base: structuredClone(live), changed: false };
}

/** The working copy changed by `change`, which gets a deep copy of it. */
export function editDraft(d: Draft, change: (doc: SettingsDocument) => SettingsDocument): Draft {
  return { ...d, work: change(structuredClone(d.work)), changed: true };
}

/** Sets one key of one group in the working copy. */
export function setKey(d: Draft, group: GroupName, key: string, value: unknown): Draft {
  return editDraft(d, (doc) => withKey(doc, group, key, value));
}

/** A copy of `doc` with one key of one group set (or removed when `value` is undefined). */
export function withKey(doc: SettingsDocument, group: string, key: string, value: unknown): SettingsDocument {
  const next = { ...asDoc(doc) };
  const g = { ...(next[group] ?? {}) };
  if (value === undefined) delete g[key];
  else g[key] = structuredClone(value);
  next[group] = g;
  return next as unknown as SettingsDocument;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * Every key of every group whose value in `work` differs from `base`,
 * compared as JSON text; groups in document order.
 */
export function changedKeys(base: SettingsDocument, work: SettingsDocument): KeyChange[] {
  const b = asDoc(base);
  const w = asDoc(work);
  const groups = [...GROUPS, ...Object.keys(w).filter((g) => !(GROUPS as readonly string[]).includes(g))];
  const out: KeyChange[] = [];
  for (const group of groups) {
    const bg = b[group] ?? {};
    const wg = w[group] ?? {};
    const keys = [...Object.keys(wg), ...Object.keys(bg).filter((k) => !(k in wg))];
    for (const key of keys) if (!same(bg[key], wg[key])) out.push({ group, key, value: wg[key] });
  }
  return out;
}

/** A copy of `live` with the given keys written. */
export function applyKeys(live: SettingsDocument, changes: readonly KeyChange[]): SettingsDocument {
  return changes.reduce((doc, c) => withKey(doc, c.group, c.key, c.value), live);
}

/** After an apply: the baseline is the working copy, the changed mark is cleared. */
export function appliedDraft(d: Draft): Draft {
  return { work: d.work, base: structuredClone(d.work), changed: false };
}

/**
 * One key set in the working copy and in the baseline alike, so a later apply
 * does not count it as a change: for a switch the dialog applies at once, and
 * for a value the program put back after it refused it.
 */
export function settleKey(d: Draft, group: GroupName, key: string, value: unknown, changed = d.changed): Draft {
  return { work: withKey(d.work, group, key, value), base: withKey(d.base, group, key, value), changed };
}

/** "Reset everything": the defaults, with the whole station group of `work` kept. */
export function resetWork(work: SettingsDocument): SettingsDocument {
  const fresh = defaultSettings();
  fresh.station = structuredClone(work.station);
  return fresh;
}
