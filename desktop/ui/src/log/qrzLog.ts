// The QRZ logbook beside the own log: its count, and the download of the
// whole logbook into the open store.
import { errorText } from '../backend/api';
import { failureText, refusedText, type TransferContext } from './transfer';

export const NO_QRZ_KEY = 'Add your QRZ Logbook API key in Settings, Online services';

export const qrzKey = (ctx: Pick<TransferContext, 'get'>) => ctx.get().settings.services.qrz_key.trim();

/** Asks the QRZ logbook for its count when a key is set; a failure keeps the last count. */
export async function checkQrz(ctx: Pick<TransferContext, 'backend' | 'get'>): Promise<void> {
  const key = qrzKey(ctx);
  if (key === '') return;
  const { get } = ctx;
  get().setLogCounts({ err: '' });
  try {
    get().setLogCounts({ qrz: await ctx.backend.svcQrzCount(key) });
  } catch (e) {
    get().setLogCounts({ err: errorText(e) });
  }
}

/** "Get from QRZ": downloads the whole QRZ logbook and adds what the store lacks. */
export async function getFromQrz(ctx: TransferContext): Promise<void> {
  const { backend, get } = ctx;
  if (get().logCounts.busy) return;
  get().setLogCounts({ busy: true, err: '' });
  let stop = () => {};
  let fetched = false;
  try {
    const key = qrzKey(ctx);
    if (key === '') throw new Error(`${NO_QRZ_KEY}.`);
    get().setLogCounts({ prog: 'asking QRZ…' });
    if (!backend.demo) stop = await backend.listen('qrz-fetch', (n) => get().setLogCounts({ prog: `${String(n)} downloaded` }));
    const text = await backend.svcQrzFetchAll(key);
    fetched = true;
    const { total, added, refused } = await ctx.importText(text, (p) => get().setLogCounts({ prog: p }));
    const count = await get().loadOwnCount();
    await ctx.checkQrz();
    get().toast('ok', `Got ${total} contacts from QRZ: ${added} added, ${total - added} already in the ZOR Log. ZOR Log now holds ${count}.`);
    if (refused.length > 0) get().toast('warn', refusedText(refused));
  } catch (e) {
    const text = failureText(e);
    get().setLogCounts({ err: text });
    get().toast('error', `Could not get the log from QRZ: ${text}`);
  } finally {
    stop();
    get().setLogCounts({ busy: false, prog: '' });
    if (fetched) void get().contactsChanged({});
  }
}
