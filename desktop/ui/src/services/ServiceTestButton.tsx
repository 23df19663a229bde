// The Test button of one service: tests the credentials as shown, keeps the
// answer with exactly those credentials, and says what the service answered.
import { useState } from 'react';
import { backend } from '../backend';
import { svcSig, testService } from './check';
import { useStore } from '../store';

export const TEST_HINT = 'Checks the details with the service now (they are used as shown, save afterwards).';

export type TestState = 'wait' | 'ok' | 'bad' | undefined;

/** The button's label for a state. */
export function testLabel(state: TestState): string {
  return state === 'wait' ? 'Testing…' : state === 'ok' ? 'Connected' : state === 'bad' ? 'Failed, retest' : 'Test';
}

export function ServiceTestButton({ service, a, b = '', onOk }: { service: string; a: string; b?: string; onOk?: () => void }) {
  const sig = svcSig(a, b);
  const stored = useStore((s) => s.svcStatus[service]);
  const shown = stored && stored.sig === sig ? stored : null;
  const [testing, setTesting] = useState(false);
  const state: TestState = testing ? 'wait' : shown ? (shown.ok ? 'ok' : 'bad') : undefined;

  const test = async () => {
    setTesting(true);
    const ok = await testService((r) => useStore.getState().setSvcStatus(service, r), backend, service, a, b);
    setTesting(false);
    if (ok) onOk?.();
  };

  return (
    <div className="kit-row svc-test-row">
      <div className="svc-test" data-service={service}>
          <button
            type="button"
            className="btn btn-conn"
            data-state={state}
            disabled={testing || a.trim() === ''}
            onClick={() => void test()}
          >
            <span className="conn-light" data-state={state} /> {testLabel(state)}
          </button>
          <span className="line-rest svc-test-text" data-state={shown ? (shown.ok ? 'ok' : 'bad') : undefined} title={shown ? shown.msg : undefined}>
            {shown ? shown.msg : TEST_HINT}
          </span>
      </div>
    </div>
  );
}
