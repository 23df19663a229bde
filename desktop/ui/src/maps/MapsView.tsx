// Placeholder until the view's own issue lands: the frame around it is real,
// the content says plainly that nothing is shown here yet.
import { Globe } from 'lucide-react';
import { EmptyState } from '../shell/EmptyState';

export default function MapsView({ initial }: { initial?: 'heard' | 'worked' }) {
  return (
    <EmptyState icon={<Globe size={34} strokeWidth={1.4} />} title={initial === 'worked' ? 'Worked map' : 'Maps'}>
      The spots map and the contacts map are drawn here once the maps are part of the program.
    </EmptyState>
  );
}
