// Placeholder until the view's own issue lands: the frame around it is real,
// the content says plainly that nothing is shown here yet.
import { Radar } from 'lucide-react';
import { EmptyState } from '../shell/EmptyState';

export default function ClusterView() {
  return (
    <EmptyState icon={<Radar size={34} strokeWidth={1.4} />} title={'DX cluster'}>
      Spots from the DX-cluster nodes are listed here once the cluster view is part of the program.
    </EmptyState>
  );
}
