// A dialog box over the dimmed window.
import { useEffect, useRef, type ReactNode } from 'react';

// The dialogs open now, the last opened on top: only the top one takes Escape.
const openModals: object[] = [];

/**
 * A box over the dimmed window: Escape or a press on the backdrop dismisses
 * it (`onBackdrop` when a press there should do something else).
 */
export function Modal({
  soft,
  belowToasts,
  onDismiss,
  onBackdrop,
  labelledBy,
  className,
  role = 'alertdialog',
  children,
}: {
  soft?: boolean;
  /** A dialog whose messages come as toasts: they show over it. */
  belowToasts?: boolean;
  onDismiss: () => void;
  onBackdrop?: () => void;
  labelledBy: string;
  className?: string;
  role?: 'alertdialog' | 'dialog';
  children: ReactNode;
}) {
  const dismiss = useRef(onDismiss);
  dismiss.current = onDismiss;
  // Escape in the bubbling phase: an open drop-down list catches it first.
  useEffect(() => {
    const me = {};
    openModals.push(me);
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && openModals[openModals.length - 1] === me) {
        e.preventDefault();
        dismiss.current();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      openModals.splice(openModals.indexOf(me), 1);
    };
  }, []);
  return (
    <div className={`modal-layer${soft ? ' soft' : ''}${belowToasts ? ' below-toasts' : ''}`} onMouseDown={(e) => e.target === e.currentTarget && (onBackdrop ?? onDismiss)()}>
      <div className={className ? `card modal-box ${className}` : 'card modal-box'} role={role} aria-modal="true" aria-labelledby={labelledBy}>
        {children}
      </div>
    </div>
  );
}
