// The import's reader off the page's thread: the ADIF reader in a worker
// (importWorker.ts), where the engine runs workers; on this thread where not.
import type { ParsedQso } from './adif';
import { readerHere, type AdifPieceReader } from './importAdif';

/** A reader of an import's pieces in a worker of its own, ended by `close`. */
export function readerInWorker(): AdifPieceReader {
  if (typeof Worker === 'undefined') return readerHere();
  const worker = new Worker(new URL('./importWorker.ts', import.meta.url), { type: 'module' });
  // One message at a time; the answers come in order.
  let queue: Promise<unknown> = Promise.resolve();
  const ask = (piece?: ArrayBuffer | string) => {
    const answer = queue.then(
      () =>
        new Promise<ParsedQso[]>((resolve, reject) => {
          worker.onmessage = (e: MessageEvent<{ records?: ParsedQso[]; error?: string }>) =>
            e.data.records ? resolve(e.data.records) : reject(e.data.error);
          worker.onerror = (e) => reject(`the file reader stopped: ${e.message}`);
          if (piece instanceof ArrayBuffer) worker.postMessage({ piece }, [piece]);
          else worker.postMessage({ piece });
        }),
    );
    queue = answer.catch(() => {});
    return answer;
  };
  return {
    push: (piece) => ask(piece),
    end: () => ask(),
    close: () => worker.terminate(),
  };
}
