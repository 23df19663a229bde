// Reading every contact of the open store, in the store's default order
// (newest first), one page of 5,000 at a time.
import type { QsoDto, QsoPage } from '../backend/types';

/** The most rows one `qso_list` answers. */
export const READ_PAGE = 5000;
/**
 * Pages asked ahead of the one being taken in: the core works on the next
 * page while the page reads the last answer, and never holds more than this
 * many requests of the view.
 */
const AHEAD = 2;

export type ListPage = (a: { search: string; limit: number; offset: number }) => Promise<QsoPage>;

/**
 * Asks page after page until the offset reaches the total of the first
 * answer or a page comes back empty; the rows come back in the store's
 * order. `live()` false stops asking (the caller drops the answer anyway).
 */
export async function readWholeLog(list: ListPage, live: () => boolean = () => true): Promise<QsoDto[]> {
  const first = await list({ search: '', limit: READ_PAGE, offset: 0 });
  const total = first.total;
  const rows = first.rows.slice();
  if (first.rows.length === 0) return rows;
  const pending: Promise<QsoPage>[] = [];
  let next = READ_PAGE;
  const ask = () => {
    while (pending.length < AHEAD && next < total && live()) {
      pending.push(list({ search: '', limit: READ_PAGE, offset: next }));
      next += READ_PAGE;
    }
  };
  ask();
  while (pending.length > 0) {
    const page = await pending.shift()!;
    if (page.rows.length === 0) {
      // The store shrank meanwhile: what was asked beyond is not wanted.
      await Promise.allSettled(pending);
      break;
    }
    for (const r of page.rows) rows.push(r);
    ask();
  }
  return rows;
}
