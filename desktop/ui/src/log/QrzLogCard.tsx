// The "QRZ Log" card of the Log view's header: the QRZ logbook's count beside
// the own log's, the last error, and a button that asks QRZ again.
import { RefreshCw } from 'lucide-react';
import type { LogCounts } from './slice';
import { useStore } from '../store';
import { NO_QRZ_KEY } from './qrzLog';

function cardTitle(c: LogCounts, keySet: boolean, upload: boolean): string {
  if (!keySet) return NO_QRZ_KEY;
  if (c.err) return c.err;
  if (c.qrz === null) return 'Asking QRZ…';
  if (c.qrz === c.zor) return 'Ties up with the ZOR Log';
  if (upload) return 'Does not match the ZOR Log.';
  return 'Does not match the ZOR Log. Auto upload to QRZ is off: turn on "Send each logged contact to QRZ" in Settings, Online services.';
}

export function QrzLogCard({ counts, keySet, onCheck }: { counts: LogCounts; keySet: boolean; onCheck: () => void }) {
  const upload = useStore((s) => s.settings.services.qrz_upload);
  const tone = counts.qrz === null ? undefined : counts.qrz === counts.zor ? 'ok' : 'warn';
  return (
    <div className="card log-stat" title={cardTitle(counts, keySet, upload)} data-testid="qrz-log">
      <span className="label log-stat-title">
        QRZ Log
        <button type="button" className="btn btn-ghost btn-icon sm" title="Ask QRZ again" aria-label="Check QRZ again" disabled={!keySet} onClick={onCheck}>
          <RefreshCw size={12} style={{ flex: 'none' }} />
        </button>
      </span>
      <span className="log-stat-v mono" data-tone={tone}>
        {counts.qrz === null ? '—' : counts.qrz.toLocaleString(navigator.language || undefined)}
      </span>
      {counts.err ? <span className="log-stat-err">{counts.err}</span> : null}
    </div>
  );
}
