// The import's ADIF reader in a worker of its own, so that reading a large
// file never holds the page's thread: each message is a piece of the file
// (its bytes or text) or the end, each answer the records it completed.
import { readerHere } from './importAdif';

const reader = readerHere();
const scope = self as unknown as {
  onmessage: ((e: MessageEvent<{ piece?: ArrayBuffer | string }>) => void) | null;
  postMessage(m: unknown): void;
};

scope.onmessage = (e) => {
  const { piece } = e.data;
  (piece === undefined ? reader.end() : reader.push(piece)).then(
    (records) => scope.postMessage({ records }),
    (err: unknown) => scope.postMessage({ error: String(err) }),
  );
};
