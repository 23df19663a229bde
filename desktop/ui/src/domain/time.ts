// An instant as the page writes it, in UTC: every text of a contact's time is
// made here. A stored time is whatever integer the store holds (another
// program's store may hold any 64-bit number, which JSON brings to the page as
// the nearest double), so these never throw: a time that cannot be shown gives
// the empty text, and each view shows that as no time.
//
// "Cannot be shown" means: not a finite number, or outside the years 0000 to
// 9999 UTC. A date holds only ±8.64e15 ms (beyond, the engine's toISOString
// throws "Invalid time value"), and inside that range a year before 0000 or
// after 9999 is written with a sign and six digits ("+275760-09-13"), which
// no four-digit year of a column, a file or the edit form can take.

/** 0000-01-01 00:00 UTC, the first instant shown. */
export const FIRST_SHOWN_MS = -62_167_219_200_000;
/** 10000-01-01 00:00 UTC, the first instant after those shown. */
export const END_SHOWN_MS = 253_402_300_800_000;

/** Whether the instant can be shown as a date and a time (see above). */
export const isShownTime = (ms: unknown): ms is number => typeof ms === 'number' && ms >= FIRST_SHOWN_MS && ms < END_SHOWN_MS;

/** The farthest from 1970 a date can be, in ms. */
const MAX_INSTANT_MS = 8.64e15;
/** Whether `ms` is an instant a date can hold, whatever its year (a stored number may be any number, or none). */
export const isInstant = (ms: unknown): ms is number => typeof ms === 'number' && Math.abs(ms) <= MAX_INSTANT_MS;

/** YYYY-MM-DDTHH:MM:SS.mmmZ, or "" when the instant cannot be shown. */
const iso = (ms: number) => (isShownTime(ms) ? new Date(ms).toISOString() : '');

/** YYYY-MM-DD of the instant ("" when it cannot be shown). */
export const utcDate = (ms: number) => iso(ms).slice(0, 10);
/** HH:MM of the instant ("" when it cannot be shown). */
export const utcTime = (ms: number) => iso(ms).slice(11, 16);
/** HH:MM:SS of the instant ("" when it cannot be shown). */
export const utcSeconds = (ms: number) => iso(ms).slice(11, 19);
/** YYYY-MM-DD HH:MM of the instant ("" when it cannot be shown). */
export function utcDateTime(ms: number): string {
  const s = iso(ms);
  return s === '' ? '' : `${s.slice(0, 10)} ${s.slice(11, 16)}`;
}
