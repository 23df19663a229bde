// Testing one service's credentials: the Test buttons of the Online services
// page and the Health view's "Check now".
import { errorText, type Backend } from '../backend/api';
import type { SvcResult } from './slice';

/** The credentials a test result was made with: the first trimmed, NUL, the second as typed. */
export function svcSig(first: string, second = ''): string {
  return `${first.trim()}\u0000${second}`;
}

/**
 * Tests one service with the credentials given and keeps its answer with
 * exactly those credentials (`keep`); answers whether the service took them.
 */
export function testService(keep: (r: SvcResult) => void, backend: Pick<Backend, 'svcTest'>, id: string, a: string, b: string): Promise<boolean> {
  const sig = svcSig(a, b);
  return backend.svcTest(id, a.trim(), b).then(
    (msg) => {
      keep({ sig, ok: true, msg: String(msg) });
      return true;
    },
    (e) => {
      keep({ sig, ok: false, msg: errorText(e) });
      return false;
    },
  );
}
