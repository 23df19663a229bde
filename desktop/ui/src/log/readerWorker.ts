// The import's reader off the page's thread: the ADIF reader in a worker
// (importWorker.ts), where the engine runs workers; on this thread where not.
import type { Backend } from '../backend/api';
import { logFilePieces, readerHere, recordsOf, type AdifPieceReader, type RecordSource, type RecordsRead } from './importAdif';

interface Asker {
  ask(message: { piece?: ArrayBuffer | string; pull?: boolean }): Promise<RecordsRead>;
  close(): void;
}

function startWorker(): Asker {
  const worker = new Worker(new URL('./importWorker.ts', import.meta.url), { type: 'module' });
  // One message at a time; the answers come in order.
  let queue: Promise<unknown> = Promise.resolve();
  const ask = (message: { piece?: ArrayBuffer | string; pull?: boolean }) => {
    const answer = queue.then(
      () =>
        new Promise<RecordsRead>((resolve, reject) => {
          worker.onmessage = (e: MessageEvent<{ read?: RecordsRead; error?: string }>) =>
            e.data.read ? resolve(e.data.read) : reject(e.data.error);
          worker.onerror = (e) => reject(`the file reader stopped: ${e.message}`);
          if (message.piece instanceof ArrayBuffer) worker.postMessage(message, [message.piece]);
          else worker.postMessage(message);
        }),
    );
    queue = answer.catch(() => {});
    return answer;
  };
  return { ask, close: () => worker.terminate() };
}

/** A reader of an import's pieces in a worker of its own, ended by `close`. */
export function readerInWorker(): AdifPieceReader {
  if (typeof Worker === 'undefined') return readerHere();
  const w = startWorker();
  return {
    push: async (piece) => (await w.ask({ piece })).records,
    end: async () => (await w.ask({})).records,
    close: w.close,
  };
}

/**
 * The records of a log file of this computer, which the core opens: read in
 * a worker that fetches the file's pieces itself, so that neither the
 * pieces nor their reading hold the page's thread (on this thread where no
 * worker runs).
 */
export async function logFileRecords(b: Pick<Backend, 'logFileOpen' | 'logFilePiece'>, path: string): Promise<RecordSource> {
  if (typeof Worker === 'undefined') return recordsOf(await logFilePieces(b, path), readerHere());
  await b.logFileOpen(path);
  const w = startWorker();
  return { next: () => w.ask({ pull: true }), close: w.close };
}
