// The cluster's parts of other areas' screens: the Operate view's spots card
// and the "DX cluster" group of the Online services settings page.
import { provideOperateSlots } from '../operate';
import { servicesPageParts } from '../services';
import { ClusterSettingsGroup } from './ClusterSettings';
import { OperateClusterPanel } from './OperateClusterPanel';

provideOperateSlots({ SpotsPanel: OperateClusterPanel });
servicesPageParts.AfterLookup = ClusterSettingsGroup;
