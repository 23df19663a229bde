// The Awards view: progress towards the awards, counted from the worked-before
// maps, this run's log and the confirmations, and the certificates the
// operator can save as A4 pictures.
import { useMemo, useState, type ReactNode } from 'react';
import { backend, errorText } from '../backend';
import { Card } from '../kit';
import { CountryCell } from '../log';
import { useStore } from '../store';
import { certificateBackground } from './background';
import { drawCertificate } from './certificate';
import { AWARD_BANDS, awardConfirmations, awardFigures, closestToFiveBand, FIVE_BANDS, WAB_LEVELS } from './figures';
import { usStates } from '../services';
import './awards.css';

const locale = () => (typeof navigator !== 'undefined' && navigator.language) || undefined;

const fill = (value: number, target: number) => `${Math.min(100, target > 0 ? (value / target) * 100 : 0)}%`;

function Summary({ title, value, target, note }: { title: string; value: number; target: number; note: ReactNode }) {
  return (
    <section className="card award aw-summary" data-done={value >= target} data-award={title}>
      <div className="aw-summary-title">{title}</div>
      <div className="award-v">
        {value} <small>/ {target}</small>
      </div>
      <div className="track">
        <div style={{ width: fill(value, target) }} />
      </div>
      <div className="award-note">{note}</div>
    </section>
  );
}

interface Tier {
  name: string;
  threshold: number;
  detail: (value: number) => string;
}

/** One award's certificate rows: a bar per tier and a button that saves the tier's certificate once reached. */
export function CertificateTiers({ award, unit, current, tiers }: { award: string; unit: string; current: number; tiers: readonly Tier[] }) {
  const call = useStore((s) => s.settings.station.call).trim().toUpperCase();
  const toast = useStore((s) => s.toast);
  const [making, setMaking] = useState<string | null>(null);
  const make = async (t: Tier) => {
    setMaking(t.name);
    try {
      const path = await drawCertificate(
        { callsign: call, awardName: award, tierName: t.name, detail: t.detail(current) },
        { backend, background: certificateBackground, locale: locale() },
      );
      toast('ok', `Certificate saved: ${path}`);
    } catch (e) {
      toast('error', `Could not make the certificate: ${errorText(e)}`);
    } finally {
      setMaking(null);
    }
  };
  return (
    <div className="aw-tiers" data-certificates={award}>
      <div className="aw-tiers-label">{`${award} certificates`}</div>
      {call ? null : <div className="award-note">Set your callsign in Settings to make certificates.</div>}
      {tiers.map((t) => {
        const reached = current >= t.threshold;
        return (
          <div key={t.name || award} className="aw-tier" data-reached={reached}>
            <div className="aw-tier-name">{t.name || award}</div>
            <div className="track">
              <div style={{ width: fill(current, t.threshold), background: reached ? 'var(--green)' : 'var(--accent)' }} />
            </div>
            <div className="aw-tier-text mono">{reached ? 'reached' : `${current} / ${t.threshold} ${unit}`}</div>
            <button type="button" className="btn" disabled={!reached || !call || making === t.name} onClick={() => void make(t)}>
              {making === t.name ? 'Making…' : 'Certificate'}
            </button>
          </div>
        );
      })}
    </div>
  );
}

export default function AwardsView() {
  const worked = useStore((s) => s.worked);
  const dxccBands = useStore((s) => s.dxccBands);
  const workedGrids = useStore((s) => s.workedGrids);
  const log = useStore((s) => s.log);
  const confirmed = useStore((s) => s.confirmed);
  const confirmedStates = useStore((s) => s.confirmedStates);
  const [filter, setFilter] = useState('');

  const confirmations = useMemo(() => awardConfirmations({ confirmed, confirmedStates }), [confirmed, confirmedStates]);
  const f = useMemo(
    () => awardFigures({ worked, dxccBands, workedGrids, log, confirmations }),
    [worked, dxccBands, workedGrids, log, confirmations],
  );
  const closest = useMemo(() => closestToFiveBand(f.fiveBandGaps, filter, locale()), [f.fiveBandGaps, filter]);
  const anyConfirmed = confirmations.calls.length > 0;
  const nothing = f.countries === 0 && f.grids === 0;
  const wabTarget = f.nextWab?.threshold ?? 1800;

  return (
    <div className="card-column awards-view">
      <div className="aw-row aw-row-5">
        <Summary title="Countries" value={f.countries} target={100} note={`${f.prefixTable} in the prefix table`} />
        <Summary title="Challenge" value={f.bandSlots} target={1000} note="country + band slots worked" />
        <Summary title="5-band" value={f.fiveBand} target={100} note="countries on 80 40 20 15 10 m" />
        <Summary title="Grids" value={f.grids} target={100} note="4-character squares (VUCC)" />
        <Summary title="Fields" value={f.fields} target={324} note="Maidenhead fields" />
      </div>
      <div className="aw-row aw-row-3">
        <Summary
          title="Confirmed countries"
          value={f.confirmedCountries}
          target={100}
          note={anyConfirmed ? 'by QRZ, LoTW or eQSL' : 'Update confirmations in Settings, Online services'}
        />
        <Summary
          title="Worked All States"
          value={f.states}
          target={50}
          note={f.states > 0 || anyConfirmed ? 'states with a confirmed contact' : 'needs confirmations that carry the state'}
        />
        <Summary
          title="Worked All Britain"
          value={f.wab}
          target={wabTarget}
          note={f.nextWab ? `squares worked, next level ${f.nextWab.name}` : 'Sapphire level reached'}
        />
      </div>

      <Card title={`Worked All States · ${f.states} / 50`}>
        <div className="aw-states">
          {usStates.map(([code, name]) => {
            const calls = confirmations.byState[code] ?? [];
            return (
              <span key={code} className="bandchip" data-on={calls.length > 0} title={calls.length ? `${name}: ${calls.slice(0, 4).join(', ')}` : name}>
                {code}
              </span>
            );
          })}
        </div>
        <div className="award-note aw-pad">
          A state shows once a confirmation from QRZ or LoTW carries it. A grid square does not follow state lines, so nothing is guessed.
        </div>
      </Card>

      <Card title="Certificates">
        <div className="aw-certs">
          <CertificateTiers
            award="Worked All States"
            unit="states"
            current={f.states}
            tiers={[{ name: '', threshold: 50, detail: (v) => `${v} of 50 US states confirmed` }]}
          />
          <CertificateTiers
            award="Worked All Britain"
            unit="squares"
            current={f.wab}
            tiers={WAB_LEVELS.map((l) => ({ ...l, detail: (v: number) => `${v.toLocaleString(locale())} WAB squares worked` }))}
          />
          <CertificateTiers
            award="Countries Confirmed"
            unit="countries"
            current={f.confirmedCountries}
            tiers={[100, 150, 200].map((n) => ({ name: `${n} countries`, threshold: n, detail: (v: number) => `${v} countries confirmed` }))}
          />
        </div>
        <div className="award-note aw-pad">
          Saved as an A4 picture you can print. These certificates come from this program, not from the ARRL or the RSGB, and "countries" follow
          this program's own prefix table rather than the official DXCC list.
        </div>
      </Card>

      {nothing ? (
        <Card title="Nothing logged yet">
          <div className="aw-pad">
            Link a log in Settings, Logging &amp; reporting (Morvane Dashboard's log works), use the Log screen's import button, or make contacts
            here, and the totals fill in.
          </div>
        </Card>
      ) : (
        <div className="aw-pair">
          <Card title="Countries by band">
            <div className="aw-bands">
              {AWARD_BANDS.map((b) => (
                <div key={b} className="aw-band" data-band={b}>
                  <span className="mono">{b}</span>
                  <div className="track tall">
                    <div style={{ width: fill(f.perBand[b], f.prefixTable) }} />
                  </div>
                  <span className="mono" style={f.perBand[b] > 0 ? { color: 'var(--green)' } : undefined}>
                    {f.perBand[b]} / {f.prefixTable}
                  </span>
                </div>
              ))}
            </div>
          </Card>
          <Card
            title={`Closest to 5-band · ${closest.length}`}
            bodyClassName="aw-scroll"
            right={<input className="field aw-filter" placeholder="Filter" value={filter} spellCheck={false} onChange={(e) => setFilter(e.target.value)} />}
          >
            {closest.length === 0 ? (
              <div className="aw-pad">Every country worked so far is already on all five bands.</div>
            ) : (
              closest.map((r) => (
                <div key={r.country} className="aw-five">
                  <CountryCell country={r.country} />
                  <span className="aw-five-chips">
                    {FIVE_BANDS.map((b) => (
                      <span key={b} className="bandchip" data-on={r.bands.includes(b)}>
                        {b.replace('m', '')}
                      </span>
                    ))}
                  </span>
                </div>
              ))
            )}
          </Card>
        </div>
      )}
      <div className="award-note aw-pad">Countries come from a callsign prefix table, so treat these as running totals, not figures to submit.</div>
    </div>
  );
}
