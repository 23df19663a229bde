// Placeholder until the view's own issue lands: the frame around it is real,
// the content says plainly that nothing is shown here yet.
import { Award } from 'lucide-react';
import { EmptyState } from '../shell/EmptyState';

export default function AwardsView() {
  return (
    <EmptyState icon={<Award size={34} strokeWidth={1.4} />} title={'Awards'}>
      Award progress and certificates are shown here once the awards view is part of the program.
    </EmptyState>
  );
}
