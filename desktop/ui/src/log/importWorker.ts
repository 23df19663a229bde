// The import's ADIF reader in a worker of its own, so that reading a large
// file never holds the page's thread. Each message is a piece of text (or
// bytes) to read, the end of the text, or "pull": the next piece of the log
// file the core has open, fetched here from the program's scheme, so that
// its bytes never pass the page's thread either. Each answer is the records
// completed, and whether the text has ended with them.
import { read } from '../backend/bridge';
import { readerHere, type RecordsRead } from './importAdif';

const reader = readerHere();
const scope = self as unknown as {
  onmessage: ((e: MessageEvent<{ piece?: ArrayBuffer | string; pull?: boolean }>) => void) | null;
  postMessage(m: unknown): void;
};

async function pull(): Promise<RecordsRead> {
  const bytes = await read<ArrayBuffer>('log_file_piece');
  return bytes.byteLength > 0 ? { records: await reader.push(bytes), done: false } : { records: await reader.end(), done: true };
}

scope.onmessage = (e) => {
  const { piece, pull: pulls } = e.data;
  const work: Promise<RecordsRead> = pulls
    ? pull()
    : piece === undefined
      ? reader.end().then((records) => ({ records, done: true }))
      : reader.push(piece).then((records) => ({ records, done: false }));
  work.then(
    (read) => scope.postMessage({ read }),
    (err: unknown) => scope.postMessage({ error: String(err) }),
  );
};
