// The views of the main window and the tools of the pop-outs. Views shown
// only on demand load their code on first use and keep it.
import { lazy, Suspense, type ComponentType, type ReactNode } from 'react';
import { Loading } from './EmptyState';
import type { PanelId } from './popout';
import { LogView } from '../log/LogView';
import { HealthView } from './HealthView';

const ClusterView = lazy(() => import('../cluster/ClusterView'));
const ActivationsView = lazy(() => import('../cluster/ActivationsView'));
const MapsView = lazy(() => import('../maps/MapsView'));
const AwardsView = lazy(() => import('../awards/AwardsView'));
const StatisticsView = lazy(() => import('../stats/StatisticsView'));

export type ViewId = 'operate' | 'log' | 'cluster' | 'pota' | 'sota' | 'map' | 'awards' | 'stats' | 'health';

export interface ViewRow {
  id: ViewId;
  /** Title of the view frame; none for Operate, which has no frame. */
  title: string | null;
  panel: PanelId | null;
  body: () => ReactNode;
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- each view takes its own props
const onDemand = (C: ComponentType<any>, props: Record<string, unknown> = {}) => (
  <Suspense fallback={<Loading />}>
    <C {...props} />
  </Suspense>
);

export const VIEWS: ViewRow[] = [
  { id: 'operate', title: null, panel: null, body: () => null },
  { id: 'log', title: 'Log book', panel: 'log', body: () => <LogView /> },
  { id: 'cluster', title: 'DX cluster', panel: 'spots', body: () => onDemand(ClusterView) },
  { id: 'pota', title: 'POTA', panel: 'pota', body: () => onDemand(ActivationsView, { kind: 'pota' }) },
  { id: 'sota', title: 'SOTA', panel: 'sota', body: () => onDemand(ActivationsView, { kind: 'sota' }) },
  { id: 'map', title: 'Maps', panel: 'map', body: () => onDemand(MapsView) },
  { id: 'awards', title: 'Awards', panel: 'awards', body: () => onDemand(AwardsView) },
  { id: 'stats', title: 'Statistics', panel: null, body: () => onDemand(StatisticsView) },
  { id: 'health', title: 'Health check', panel: null, body: () => <HealthView /> },
];

export function viewRow(id: string): ViewRow | undefined {
  return VIEWS.find((v) => v.id === id);
}

/** The tool a pop-out window shows. */
export function panelBody(panel: PanelId): ReactNode {
  switch (panel) {
    case 'map':
      return onDemand(MapsView, { initial: 'heard' });
    case 'worked':
      return onDemand(MapsView, { initial: 'worked' });
    case 'log':
      return <LogView />;
    case 'awards':
      return onDemand(AwardsView);
    case 'spots':
      return onDemand(ClusterView);
    case 'pota':
      return onDemand(ActivationsView, { kind: 'pota' });
    case 'sota':
      return onDemand(ActivationsView, { kind: 'sota' });
  }
}
