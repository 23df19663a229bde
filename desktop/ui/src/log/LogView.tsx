// Placeholder of the log view until its own issue lands: it says plainly that
// nothing is shown here yet.
import { BookOpen } from 'lucide-react';
import { EmptyState } from '../shell/EmptyState';

export function LogView() {
  return (
    <EmptyState icon={<BookOpen size={34} strokeWidth={1.4} />} title="Log book">
      The contacts of the log are listed here once the log view is part of the program.
    </EmptyState>
  );
}
