// Band conditions: the solar figures and one forecast bar per band, for the
// day or night at the operator's locator.
import { useMemo } from 'react';
import { bandEdges, bandOf } from '../domain/bands';
import { gridToLatLon } from '../domain/grid';
import { useStore } from '../store';
import { bandForecast, forecastBar, solarFigures } from './bandForecast';
import { isDaytime } from './geo';

const FEED = 'hamqsl.com';

export function BandConditions() {
  const solar = useStore((s) => s.solar);
  const grid = useStore((s) => s.settings.station.grid);
  const radioBand = useStore((s) => bandOf(s.op.khz / 1000));
  // Day or night at the locator, worked out when shown and when the locator changes.
  const day = useMemo(() => {
    const at = gridToLatLon(grid);
    return at ? isDaytime(at.lat, at.lon) : null;
  }, [grid]);

  const figures = solar ? [...solarFigures(solar), ...(day === null ? [] : [`${day ? 'Day' : 'Night'} here`])] : [];
  const tip = `Solar data from ${FEED}${solar?.updated ? `, updated ${solar.updated}` : ''}`;
  return (
    <div className="band-conditions" data-testid="band-conditions">
      <div className="bc-figures" title={tip}>
        {solar ? figures.join(' · ') : 'Solar data not available yet.'}
      </div>
      {bandEdges.map(({ band }) => {
        const f = bandForecast(band, solar, day ?? true);
        const bar = forecastBar(f);
        return (
          <div key={band} className="bc-row" data-on={band === radioBand ? 'true' : undefined}>
            <span className="bc-band">{band}</span>
            <span className="bc-track">
              <span className="bc-bar" data-tone={bar.tone} style={{ width: `${bar.width}%` }} />
            </span>
            <span className="pill bc-word" data-tone={bar.tone === 'none' ? undefined : bar.tone}>
              {f ? f.word : 'no forecast'}
            </span>
          </div>
        );
      })}
      <div className="bc-note">Bars: the {FEED} forecast; your radio's band is highlighted.</div>
    </div>
  );
}
