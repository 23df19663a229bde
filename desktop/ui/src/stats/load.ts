// Reading every contact of the open store, in the store's default order
// (newest first), one page of 5,000 at a time.
import type { QsoDto, QsoPage } from '../backend/types';

/** The most rows one `qso_list` answers. */
export const READ_PAGE = 5000;

export type ListPage = (a: { search: string; limit: number; offset: number }) => Promise<QsoPage>;

/**
 * Asks page after page until the offset reaches the total of the first
 * answer or a page comes back empty. `live()` false stops early (the answer
 * is then dropped by the caller anyway).
 */
export async function readWholeLog(list: ListPage, live: () => boolean = () => true): Promise<QsoDto[]> {
  const first = await list({ search: '', limit: READ_PAGE, offset: 0 });
  const total = first.total;
  const rows = first.rows.slice();
  let got = first.rows.length;
  for (let offset = READ_PAGE; got > 0 && offset < total && live(); offset += READ_PAGE) {
    const page = await list({ search: '', limit: READ_PAGE, offset });
    got = page.rows.length;
    for (const r of page.rows) rows.push(r);
  }
  return rows;
}
