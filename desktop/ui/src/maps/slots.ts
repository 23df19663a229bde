// The maps' part of the Operate screen: the compact contacts map, loaded with
// the maps' code the first time the Operate screen shows it.
import { provideOperateSlots } from '../operate';

provideOperateSlots({ loadSessionMap: () => import('./MapsView').then((m) => m.SessionMapPane) });
