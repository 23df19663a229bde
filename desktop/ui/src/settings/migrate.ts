// Turns whatever was stored or imported into a complete settings document:
// stored groups are laid over the defaults, ill-typed values fall back to
// their defaults (the page must always start), and retired values are mended.
import {
  DEFAULT_EVENTS,
  GROUPS,
  RETIRED_CLUSTER_NODES,
  defaultSettings,
  type AlertEvent,
  type SettingsDocument,
} from './defaults';
import { radioKind } from './radioKinds';

type Obj = Record<string, unknown>;

export function isPlainObject(v: unknown): v is Obj {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

const has = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

// Sets a key without letting a stored "__proto__" reach the prototype.
function put(o: Obj, k: string, v: unknown) {
  if (k === '__proto__') return;
  o[k] = v;
}

/**
 * The stored value brought to the type of the default, or undefined when it
 * cannot be: numbers and switches become text, numeric text becomes a number,
 * lists keep their text entries.
 */
function coerce(stored: unknown, dflt: unknown): unknown {
  if (typeof dflt === 'string') {
    if (typeof stored === 'string') return stored;
    if (typeof stored === 'number' && Number.isFinite(stored)) return String(stored);
    if (typeof stored === 'boolean') return String(stored);
    return undefined;
  }
  if (typeof dflt === 'number') {
    if (typeof stored === 'number') return Number.isFinite(stored) ? stored : undefined;
    if (typeof stored === 'string' && stored.trim() !== '' && Number.isFinite(Number(stored))) return Number(stored);
    return undefined;
  }
  if (typeof dflt === 'boolean') {
    if (typeof stored === 'boolean') return stored;
    if (stored === 'true' || stored === 'false') return stored === 'true';
    return undefined;
  }
  if (Array.isArray(dflt)) {
    if (!Array.isArray(stored)) return undefined;
    return stored
      .filter((e) => typeof e === 'string' || (typeof e === 'number' && Number.isFinite(e)))
      .map((e) => String(e));
  }
  if (isPlainObject(dflt)) return isPlainObject(stored) ? { ...stored } : undefined;
  return stored;
}

// One level deep: stored keys over the default's, each in the default's type.
function mergeGroup(dflt: Obj, stored: Obj): Obj {
  const out: Obj = { ...dflt };
  for (const [k, v] of Object.entries(stored)) {
    if (!has(dflt, k)) {
      put(out, k, v);
      continue;
    }
    const c = coerce(v, dflt[k]);
    if (c !== undefined) put(out, k, c);
  }
  return out;
}

function mergeEvent(dflt: AlertEvent, stored: unknown): AlertEvent {
  return (isPlainObject(stored) ? mergeGroup(dflt as unknown as Obj, stored) : { ...dflt }) as unknown as AlertEvent;
}

/** The list without nodes of `retired` (compared in lower case), order kept. */
export function dropRetired(list: string[], retired: readonly string[]): string[] {
  const gone = new Set(retired.map((r) => r.toLowerCase()));
  return list.filter((n) => !gone.has(n.toLowerCase()));
}

/** A complete document from any parsed JSON value (or null). Never throws. */
export function migrateSettings(stored: unknown): SettingsDocument {
  const doc = defaultSettings() as unknown as Record<string, Obj>;
  const dflt = defaultSettings() as unknown as Record<string, Obj>;

  if (isPlainObject(stored)) {
    for (const [name, value] of Object.entries(stored)) {
      if (!(GROUPS as readonly string[]).includes(name)) continue;
      // A group that is not an object cannot be completed: keep its defaults.
      if (!isPlainObject(value)) continue;
      doc[name] = mergeGroup(dflt[name], value);
    }
  }

  // Alert events: each default event completed from its stored keys; other
  // stored events stay as they are.
  const alerts = doc.alerts;
  const storedEvents = alerts.events as Obj;
  const events: Obj = {};
  for (const id of Object.keys(DEFAULT_EVENTS) as (keyof typeof DEFAULT_EVENTS)[])
    events[id] = mergeEvent(DEFAULT_EVENTS[id], storedEvents[id]);
  for (const [id, ev] of Object.entries(storedEvents))
    if (!has(events, id) && isPlainObject(ev)) put(events, id, ev);
  alerts.events = events;

  // The contest exchange replaces the default whole; its known keys keep their types.
  const exch = doc.contest.exch as Obj;
  const dExch = dflt.contest.exch as Obj;
  for (const k of Object.keys(exch)) {
    if (!has(dExch, k)) continue;
    const c = coerce(exch[k], dExch[k]);
    if (c === undefined) exch[k] = dExch[k];
    else exch[k] = c;
  }
  delete doc.contest.skip_dupes;

  const radio = doc.radio;
  if (!radioKind(radio.connection as string)) radio.connection = 'none';
  if (!['cat', 'rts', 'dtr'].includes(radio.serial_ptt as string)) radio.serial_ptt = 'cat';
  if ((radio.poll_s as number) >= 1) radio.poll_s = 0.3;

  const display = doc.display;
  if (![3, 4, 6].includes(display.dial_mhz_digits as number)) display.dial_mhz_digits = 6;

  const op = doc.op;
  if (!((op.khz as number) > 0)) op.khz = 14200;
  if (!op.mode) op.mode = 'SSB';

  const services = doc.services;
  services.cluster_hosts = dropRetired(services.cluster_hosts as string[], RETIRED_CLUSTER_NODES);
  services.cluster_auto_hosts = dropRetired(services.cluster_auto_hosts as string[], RETIRED_CLUSTER_NODES);

  return doc as unknown as SettingsDocument;
}

export const STORED_NOT_JSON = 'the file is not JSON';
export const STORED_NOT_OBJECT = 'the file holds no settings object';
export const STORED_EMPTY = 'the file is empty';

/**
 * Reads stored settings text. Null is nothing stored; an empty file (a
 * write cut short leaves one), text that is not JSON, or JSON that is not an
 * object gives the defaults too, with `unreadable` saying why (such a file
 * must be kept, not written over).
 */
export function readStoredSettings(text: unknown): { doc: SettingsDocument; unreadable: string | null } {
  if (typeof text !== 'string') return { doc: migrateSettings(null), unreadable: null };
  if (text.trim() === '') return { doc: migrateSettings(null), unreadable: STORED_EMPTY };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { doc: migrateSettings(null), unreadable: STORED_NOT_JSON };
  }
  return { doc: migrateSettings(parsed), unreadable: isPlainObject(parsed) ? null : STORED_NOT_OBJECT };
}

/** Parses stored settings text: null, empty or broken text count as nothing stored. */
export function parseStoredSettings(text: unknown): SettingsDocument {
  return readStoredSettings(text).doc;
}

export const IMPORT_REFUSED = 'That file is not a valid settings export.';

/**
 * Reads an exported settings file. A file that is not JSON, not an object
 * holding at least one known group, or whose known groups are not objects is
 * refused: taking it would overwrite the operator's station and passwords
 * with defaults.
 */
export function importSettingsText(text: string): { ok: true; doc: SettingsDocument } | { ok: false; error: string } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, error: IMPORT_REFUSED };
  }
  if (!isPlainObject(parsed)) return { ok: false, error: IMPORT_REFUSED };
  const groups = Object.keys(parsed).filter((k) => (GROUPS as readonly string[]).includes(k));
  if (groups.length === 0 || groups.some((g) => !isPlainObject(parsed[g]))) return { ok: false, error: IMPORT_REFUSED };
  return { ok: true, doc: migrateSettings(parsed) };
}

/** The export file's text: the document with two-space indentation. */
export function exportSettingsText(doc: SettingsDocument): string {
  return JSON.stringify(doc, null, 2);
}

export const EXPORT_FILE_NAME = 'zor-ze-riruru-settings.json';
