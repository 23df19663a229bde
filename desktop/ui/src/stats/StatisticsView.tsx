// Placeholder until the view's own issue lands: the frame around it is real,
// the content says plainly that nothing is shown here yet.
import { ChartColumn } from 'lucide-react';
import { EmptyState } from '../shell/EmptyState';

export default function StatisticsView() {
  return (
    <EmptyState icon={<ChartColumn size={34} strokeWidth={1.4} />} title={'Statistics'}>
      Statistics of the log are shown here once the statistics view is part of the program.
    </EmptyState>
  );
}
