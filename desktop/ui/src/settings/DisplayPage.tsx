// The Display & maps page: theme, list text, units and the map defaults.
import { SelectSetting, SettingsGroup, SliderSetting, SwitchSetting } from './fields';

export function DisplayPage() {
  return (
    <>
      <SettingsGroup title="Theme">
        <SelectSetting
          group="display"
          k="theme"
          label="Colour scheme"
          options={[
            { value: 'dark', label: 'Dark' },
            { value: 'light', label: 'Light' },
            { value: 'neon', label: 'Neon (trial)' },
          ]}
        />
      </SettingsGroup>
      <SettingsGroup title="Lists and units">
        <SliderSetting group="display" k="table_font" label="Text size" min={11} max={18} step={1} format={(n) => `${n} px`} />
        <SelectSetting
          group="display"
          k="time_format"
          label="Time format"
          options={[
            { value: 'HHMMSS', label: 'HHMMSS' },
            { value: 'HH:MM:SS', label: 'HH:MM:SS' },
          ]}
        />
        <SelectSetting
          group="display"
          k="units"
          label="Distances in"
          options={[
            { value: 'km', label: 'Kilometres' },
            { value: 'mi', label: 'Miles' },
          ]}
        />
        <SelectSetting
          group="display"
          k="dial_mhz_digits"
          label="Dial frequency digits"
          options={[
            { value: 3, label: '3 decimals' },
            { value: 4, label: '4 decimals' },
            { value: 6, label: 'To the Hz (14.200.000)' },
          ]}
        />
      </SettingsGroup>
      <SettingsGroup title="Maps and DX spots" note="Defaults for the Map screen. The chips on the map itself still change them on the fly.">
        <SwitchSetting group="map" k="terminator" label="Day and night line" hint="Shade the night side of the globe and the flat map." />
        <SwitchSetting group="map" k="paths" label="Paths from you to stations" hint="Dashed great-circle lines on the map." />
        <SwitchSetting group="spots" k="enabled" label="Show DX cluster spots on the map" />
        <SelectSetting
          group="spots"
          k="band"
          label="Spots from"
          options={[
            { value: '', label: 'All bands' },
            { value: 'current', label: 'The band you are on' },
          ]}
        />
        <SelectSetting
          group="spots"
          k="window_min"
          label="Spots from the last"
          options={[
            { value: 15, label: '15 minutes' },
            { value: 30, label: '30 minutes' },
            { value: 60, label: '1 hour' },
            { value: 180, label: '3 hours' },
            { value: 720, label: '12 hours' },
            { value: 2880, label: '48 hours' },
          ]}
        />
      </SettingsGroup>
    </>
  );
}
