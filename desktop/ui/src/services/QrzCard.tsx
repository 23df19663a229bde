// The callsign card: who the station in the entry bar is, with its picture,
// the link to its page on the lookup service and the bands it confirmed.
import { ExternalLink } from 'lucide-react';
import { backend } from '../backend';
import type { QrzInfo } from '../backend/types';
import { Card } from '../kit';
import { type LookupState, dxOf } from '../operate';
import { useStore } from '../store';
import { useQrzLookup } from './useQrzLookup';
import './services.css';

/** The lookup service's name as its web address reads; the card's and the panels' title. */
export const LOOKUP_SERVICE = 'QRZ.com';
const LOOKUP_HOST = 'https://www.qrz.com';

/** The service's page for a call. */
export function qrzPageUrl(call: string): string {
  return `${LOOKUP_HOST}/db/${encodeURIComponent(call)}`;
}

export interface QrzCardProps {
  /** Only the content, without the card's own frame. */
  bare?: boolean;
  /** The tall, centred layout. */
  big?: boolean;
}

function PageLink({ info }: { info: QrzInfo }) {
  const url = qrzPageUrl(info.call);
  return (
    <a
      className="qrz-link"
      href={url}
      onClick={(e) => {
        // The web view never leaves the program: the core opens the browser.
        e.preventDefault();
        backend.openLink(url).catch(() => {});
      }}
    >
      <ExternalLink size={11} /> {LOOKUP_SERVICE}
    </a>
  );
}

function Picture({ url, big }: { url: string; big: boolean }) {
  // A picture that cannot be loaded (offline, moved) leaves no broken frame behind.
  return (
    <img
      className="qrz-pic"
      data-big={big}
      src={url}
      alt=""
      draggable={false}
      referrerPolicy="no-referrer"
      onError={(e) => {
        e.currentTarget.style.display = 'none';
      }}
    />
  );
}

/** The card's content for one state: pure, so it can be shown without the store. */
export function QrzCardBody({
  dx,
  lookup,
  bands,
  big = false,
  onSetUp,
}: {
  dx: string;
  lookup: LookupState;
  bands: readonly string[] | undefined;
  big?: boolean;
  onSetUp: () => void;
}) {
  if (!dx)
    return (
      <div className="qrz-card" data-state="empty">
        <span className="qrz-dim">Type a callsign to see who it is.</span>
      </div>
    );
  const { info, err, busy, configured, enabled } = lookup;
  let line = null;
  if (!configured)
    line = (
      <span>
        QRZ lookup isn't set up.{' '}
        <button type="button" className="qrz-setup" onClick={onSetUp}>
          Add your QRZ details
        </button>
      </span>
    );
  else if (!enabled) line = <span>Lookup is switched off in Settings, Online services.</span>;
  else if (busy) line = <span className="qrz-dim">Looking up {dx}…</span>;
  else if (err) line = <span className="qrz-err">Could not look up {dx}: {err}</span>;

  const picture = info?.image_url ? <Picture url={info.image_url} big={big} /> : null;
  const grid = info?.grid ? <span className="mono qrz-dim">Grid {info.grid}</span> : null;
  const state = !configured ? 'setup' : !enabled ? 'off' : busy ? 'busy' : err ? 'error' : info ? 'info' : 'none';
  return (
    <div className="qrz-card" data-state={state} data-big={big}>
      {line}
      {info && big ? (
        <div className="qrz-big">
          {picture}
          <span className="qrz-call mono">{info.call}</span>
          {info.name ? <span className="qrz-name">{info.name}</span> : null}
          {info.address ? <span className="qrz-addr">{info.address}</span> : null}
          {grid}
          <PageLink info={info} />
        </div>
      ) : info ? (
        <div className="qrz-row">
          {picture}
          <div className="qrz-col">
            <span className="qrz-call mono">{info.call}</span>
            {info.name ? <span>{info.name}</span> : null}
            {info.address ? <span className="qrz-addr">{info.address}</span> : null}
            {grid}
            <PageLink info={info} />
          </div>
        </div>
      ) : null}
      {bands && bands.length > 0 ? <span className="qrz-confirmed">Confirmed on {bands.join(', ')}</span> : null}
    </div>
  );
}

/** The callsign card for the call in the entry bar. */
export function QrzCard({ bare = false, big = false }: QrzCardProps) {
  const settings = useStore((s) => s.settings);
  const call = useStore((s) => s.entry.call);
  const dx = dxOf(settings, call);
  const lookup = useQrzLookup(dx || null);
  const bands = useStore((s) => (dx ? s.confirmed[dx] : undefined));
  const body = <QrzCardBody dx={dx} lookup={lookup} bands={bands} big={big} onSetUp={() => useStore.getState().openSettings('services')} />;
  if (bare) return body;
  return (
    <Card title={LOOKUP_SERVICE} className="qrz-frame" bodyClassName="qrz-frame-body">
      {body}
    </Card>
  );
}
