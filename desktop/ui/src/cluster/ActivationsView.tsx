// Placeholder until the view's own issue lands: the frame around it is real,
// the content says plainly that nothing is shown here yet.
import { Mountain } from 'lucide-react';
import { EmptyState } from '../shell/EmptyState';

export default function ActivationsView({ kind }: { kind?: 'pota' | 'sota' }) {
  return (
    <EmptyState icon={<Mountain size={34} strokeWidth={1.4} />} title={kind === 'sota' ? 'Summit activations' : 'Park activations'}>
      Park and summit activations are listed here once the activations view is part of the program.
    </EmptyState>
  );
}
