// The Maps view and the map pop-outs live in the maps area.
import { MapsView, MapView } from '../../maps/MapsView';

export default function Maps({ initial }: { initial?: 'heard' | 'worked' }) {
  return initial ? <MapView panel={initial === 'worked' ? 'worked' : 'map'} /> : <MapsView />;
}
