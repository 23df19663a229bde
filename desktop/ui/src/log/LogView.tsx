// Placeholders of the views that load with the page, until their own issues
// land: each says plainly that nothing is shown here yet.
import { BookOpen, HeartPulse } from 'lucide-react';
import { EmptyState } from '../EmptyState';

export function LogView() {
  return (
    <EmptyState icon={<BookOpen size={34} strokeWidth={1.4} />} title="Log book">
      The contacts of the log are listed here once the log view is part of the program.
    </EmptyState>
  );
}

export function HealthView() {
  return (
    <EmptyState icon={<HeartPulse size={34} strokeWidth={1.4} />} title="Health check">
      The state of every connection is listed here once the health view is part of the program.
    </EmptyState>
  );
}
