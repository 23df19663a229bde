// The Alerts page of the settings dialog: the master switch, volume, output
// device and voice; the wanted list; and one section per alert event with its
// sound, spoken text and a Test button that plays it from the working copy.
import { useEffect, useState } from 'react';
import { backend, errorText } from '../backend';
import { ParsedField, SelectRow, SettingRow, SwitchRow, TextRow, type SelectOption } from '../kit';
import { type AlertEvent, type SettingsDocument, SelectSetting, SettingsGroup, SliderSetting, SwitchSetting, useSettingsPage } from '../settings';
import { useStore } from '../store';
import { ALERT_ROUTES, parseWanted, type AlertEventId } from './dispatch';

export const TONE_CHOICES: readonly SelectOption<string>[] = [
  { value: 'ding', label: 'Ding' },
  { value: 'chime', label: 'Two-tone chime' },
  { value: 'rise', label: 'Rising three' },
  { value: 'fanfare', label: 'Fanfare' },
  { value: 'blip', label: 'Soft blip' },
  { value: 'alarm', label: 'Alarm' },
];

const SOUND_CHOICES: SelectOption<string>[] = [{ value: 'none', label: 'None' }, ...TONE_CHOICES, { value: 'file', label: 'My own WAV file…' }];

/**
 * The device choice: the system default, every device the core reports, and
 * a stored name the core does not report, kept and marked as not found (the
 * core matches whole names only, so such a name would never play).
 */
export function deviceOptions(devices: readonly string[], current: string): SelectOption<string>[] {
  const options = [{ value: '', label: 'System default' }, ...devices.map((d) => ({ value: d, label: d }))];
  const name = current.trim();
  if (name !== '' && !devices.includes(name)) options.push({ value: current, label: `${name} (not found)` });
  return options;
}

export const speechRateText = (n: number) => (n === 0 ? 'normal' : n > 0 ? `+${n}` : String(n));

function DeviceRow() {
  const { doc, set } = useSettingsPage();
  const [devices, setDevices] = useState<string[]>([]);
  useEffect(() => {
    let live = true;
    backend.listAudioDevices().then(
      (list) => live && setDevices(list),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <SelectRow
      label="Alert output device"
      hint="System default, or one of the output devices found on this PC. A device that is not connected shows as not found."
      wide
      options={deviceOptions(devices, doc.alerts.device)}
      value={doc.alerts.device}
      onChange={(v) => set('alerts', 'device', v)}
    />
  );
}

function WantedRow() {
  const { doc, set } = useSettingsPage();
  return (
    <SettingRow
      label="Wanted calls"
      wide
      control={
        <ParsedField
          setting="alerts.wanted"
          value={doc.alerts.wanted}
          format={(list) => list.join(', ')}
          parse={parseWanted}
          onChange={(list) => set('alerts', 'wanted', list)}
          upper
          placeholder="K1ABC, VK9*, 3Y0*"
        />
      }
    />
  );
}

function EventSection({ id, label, hint }: { id: AlertEventId; label: string; hint: string }) {
  const { doc, edit } = useSettingsPage();
  const testAlert = useStore((s) => s.testAlert);
  const toast = useStore((s) => s.toast);
  const ev = doc.alerts.events[id];
  if (!ev) return null;
  const setEv = (patch: Partial<AlertEvent>) =>
    edit((d: SettingsDocument) => {
      d.alerts.events[id] = { ...d.alerts.events[id], ...patch };
      return d;
    });
  const browse = async () => {
    try {
      const path = await backend.pickWav();
      if (path !== null) setEv({ file: path });
    } catch {
      /* no picker: the path can still be typed */
    }
  };
  const test = () => testAlert(doc, id).catch((e) => toast('error', `Could not play: ${errorText(e)}`));
  return (
    <SettingsGroup title={label} note={hint}>
      <div data-alert-event={id}>
        <SwitchRow label="Alert on this" on={ev.on} onChange={(on) => setEv({ on })} />
        {ev.on ? (
          <>
            <SelectRow label="Sound" options={SOUND_CHOICES} value={ev.sound} onChange={(sound) => setEv({ sound })} />
            {ev.sound === 'file' ? (
              <SettingRow
                label="WAV file"
                wide
                control={
                  <>
                    <input
                      className="field mono"
                      value={ev.file}
                      placeholder="Path to a .wav file"
                      spellCheck={false}
                      autoComplete="off"
                      onChange={(e) => setEv({ file: e.target.value })}
                    />
                    <button type="button" className="btn" onClick={() => void browse()}>
                      Browse
                    </button>
                  </>
                }
              />
            ) : null}
            <SwitchRow label="Speak" hint="Read a message aloud after the sound." on={ev.speak} onChange={(speak) => setEv({ speak })} />
            {ev.speak ? (
              <TextRow
                label="Say"
                wide
                hint="{call}  {country}  {band}  {snr} are filled in. Calls are read letter by letter."
                value={ev.text}
                onChange={(text) => setEv({ text })}
              />
            ) : null}
            <SettingRow
              label=""
              control={
                <button type="button" className="btn" data-test-alert={id} onClick={() => void test()}>
                  Test
                </button>
              }
            />
          </>
        ) : null}
      </div>
    </SettingsGroup>
  );
}

export function AlertsPage() {
  const { voices } = useSettingsPage();
  return (
    <>
      <SettingsGroup title="Alert sounds" note="Alerts play through your PC's speakers or headset.">
        <SwitchSetting group="alerts" k="sound" label="Sounds and speech" hint="Master switch for everything below." />
        <SliderSetting group="alerts" k="volume" label="Volume" min={0} max={100} format={(n) => `${n}%`} />
        <DeviceRow />
        <SelectSetting
          group="alerts"
          k="voice"
          label="Voice"
          wide
          hint="The espeak-ng text-to-speech voices on this PC. More come with its language packages."
          options={[{ value: '', label: 'System default voice' }, ...voices.map((v) => ({ value: v, label: v }))]}
        />
        <SliderSetting group="alerts" k="speech_rate" label="Speech speed" min={-5} max={5} format={speechRateText} />
        <SwitchSetting
          group="alerts"
          k="desktop_notify"
          label="Desktop notifications"
          hint="A desktop pop-up for the events switched on below: wanted stations, new DXCC, new confirmations and QSOs logged. Also for QRZ accepting an upload and for a program update. Works with the sounds on or off."
        />
      </SettingsGroup>
      <SettingsGroup
        title="Wanted list"
        note="Calls you want to be told about. Separate with commas or spaces. A * at the end matches a whole prefix, for example VK9*, 3Y0*."
      >
        <WantedRow />
        <SwitchSetting group="alerts" k="qrz_notify" label="Message when QRZ Logbook takes a contact" hint="A pop-up each time an uploaded QSO is accepted." />
      </SettingsGroup>
      {ALERT_ROUTES.map((r) => (
        <EventSection key={r.id} id={r.id} label={r.label} hint={r.hint} />
      ))}
    </>
  );
}
