// Placeholder of the health view until its own issue lands: it says plainly
// that nothing is shown here yet.
import { HeartPulse } from 'lucide-react';
import { EmptyState } from './EmptyState';

export function HealthView() {
  return (
    <EmptyState icon={<HeartPulse size={34} strokeWidth={1.4} />} title="Health check">
      The state of every connection is listed here once the health view is part of the program.
    </EmptyState>
  );
}
