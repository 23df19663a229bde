// The cluster's part of the Operate view: its spots card.
import { provideOperateSlots } from '../operate/operateSlots';
import { OperateClusterPanel } from './OperateClusterPanel';

provideOperateSlots({ SpotsPanel: OperateClusterPanel });
