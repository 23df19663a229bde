// The Station page: who is operating, from where, with what power.
import { DonateButton } from './DonateButton';
import { NumberSetting, SettingsGroup, TextSetting } from './fields';

export function StationPage() {
  return (
    <>
      <SettingsGroup title="Operator" note="Your callsign, grid, name and QTH go into every logged contact and the ADIF log.">
        <TextSetting group="station" k="call" label="Callsign" upper placeholder="e.g. DL1ABC" />
        <TextSetting group="station" k="grid" label="Grid locator" upper placeholder="IO84" hint="4 or 6 characters. Used for distance and in your CQ." />
        <TextSetting group="station" k="name" label="Name" />
        <TextSetting group="station" k="qth" label="QTH" />
        <NumberSetting group="station" k="power_w" label="Power" min={0} max={1500} unit="W" />
      </SettingsGroup>
      <div className="set-donate">
        <DonateButton />
      </div>
    </>
  );
}
