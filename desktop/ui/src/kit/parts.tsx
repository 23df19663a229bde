// Segmented switch, tag, card and the card's pop-out button.
import { ExternalLink } from 'lucide-react';
import { useContext, type ReactNode } from 'react';
import { PopoutOpener, popoutPanel, type PanelId } from './popout';

export function Segmented<T extends string | number>({
  value,
  onChange,
  options,
  title,
}: {
  value: T;
  onChange: (v: T) => void;
  options: { value: T; label: string }[];
  title?: string;
}) {
  return (
    <div className="seg" role="radiogroup" title={title}>
      {options.map((o) => (
        <button
          key={String(o.value)}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          data-on={o.value === value}
          onClick={() => onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export type Tone = 'dim' | 'accent' | 'purple' | 'ok' | 'warn' | 'bad';

export function Tag({ text, tone = 'dim', title }: { text: ReactNode; tone?: Tone; title?: string }) {
  return (
    <span className="kit-tag" data-tone={tone} title={title}>
      {text}
    </span>
  );
}

export function PopoutButton({ panel }: { panel: PanelId }) {
  const open = useContext(PopoutOpener);
  return (
    <button
      type="button"
      className="btn btn-ghost btn-icon sm"
      title="Open in its own window"
      aria-label="Open in its own window"
      onClick={() => open?.(panel)}
    >
      <ExternalLink size={13} />
    </button>
  );
}

export function Card({
  title,
  right,
  className,
  bodyClassName,
  popout,
  children,
}: {
  title?: ReactNode;
  right?: ReactNode;
  className?: string;
  bodyClassName?: string;
  popout?: PanelId;
  children?: ReactNode;
}) {
  const canOpen = useContext(PopoutOpener) !== null;
  const showPopout = popout !== undefined && canOpen && popoutPanel() === null;
  return (
    <section className={`card kit-card ${className ?? ''}`}>
      {title !== undefined ? (
        <header>
          <span className="label">{title}</span>
          {right !== undefined || showPopout ? (
            <div className="kit-card-right">
              {right}
              {showPopout ? <PopoutButton panel={popout} /> : null}
            </div>
          ) : null}
        </header>
      ) : null}
      <div className={`kit-card-body ${bodyClassName ?? ''}`}>{children}</div>
    </section>
  );
}
