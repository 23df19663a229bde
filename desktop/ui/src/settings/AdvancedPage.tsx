// The Advanced & about page: low-power drawing, the usage statistics, the
// log level, export, import and reset of the settings, and what this is.
import { Download, RotateCcw, Upload } from 'lucide-react';
import { useRef } from 'react';
import { PRODUCT, SettingRow } from '../kit';
import { useStore } from '../store';
import { DonateButton } from './DonateButton';
import { resetWork } from './draft';
import { SelectSetting, SettingsGroup, SwitchSetting, useSettingsPage } from './fields';
import { downloadSettings, IMPORTED_TEXT, readSettingsFile, SETTINGS_FILE_TYPES } from './transfer';

export const PRIVACY_NOTE =
  'ZOR ZE Riruru can tell its maker’s web site that it is running, so that the number of users, the versions in use and the countries can be counted. ' +
  'It sends only a random installation ID, the program version, the operating system and your language. No callsign, name, location or log is ever sent.';

/** The program's name and version line of the About group. */
export function aboutLine(info: { version?: string; core?: string; demo?: boolean } | null): { name: string; rest: string } {
  return {
    name: `${PRODUCT} ${info?.version ?? ''}`.trimEnd(),
    rest: `${info?.demo ? ' (browser demo)' : ''}. Core ${info?.core ?? ''}`,
  };
}

export function AdvancedPage() {
  const page = useSettingsPage();
  const info = useStore((s) => s.info);
  const file = useRef<HTMLInputElement>(null);
  const about = aboutLine(info);

  const importFile = async (f: File | undefined) => {
    if (!f) return;
    const r = await readSettingsFile(f);
    const toast = useStore.getState().toast;
    if (r.ok) {
      page.edit(() => r.doc);
      toast('ok', IMPORTED_TEXT);
    } else toast('error', r.error);
  };

  return (
    <>
      <SettingsGroup title="Performance">
        <SwitchSetting
          group="display"
          k="low_power"
          label="Low-power mode"
          hint="For older or busy PCs. Turns off the glow, shadows, blur and animations, and draws the globe at 30 frames a second."
        />
      </SettingsGroup>
      <SettingsGroup title="Privacy" note={PRIVACY_NOTE}>
        <SwitchSetting group="advanced" k="usage_stats" label="Send anonymous usage statistics" />
      </SettingsGroup>
      <SettingsGroup title="Diagnostics">
        <SelectSetting
          group="advanced"
          k="log_level"
          label="Log level"
          options={[
            { value: 'info', label: 'Info' },
            { value: 'debug', label: 'Debug' },
          ]}
        />
      </SettingsGroup>
      <SettingsGroup title="Settings file">
        <SettingRow
          label="Export or import"
          wide
          control={
            <>
              <button type="button" className="btn" onClick={() => downloadSettings(page.doc)}>
                <Download size={14} /> Export
              </button>
              <button type="button" className="btn" onClick={() => file.current?.click()}>
                <Upload size={14} /> Import
              </button>
              <input
                ref={file}
                type="file"
                accept={SETTINGS_FILE_TYPES}
                hidden
                onChange={(e) => {
                  const f = e.target.files?.[0];
                  e.target.value = '';
                  void importFile(f);
                }}
              />
            </>
          }
        />
        <SettingRow
          label="Reset everything"
          hint="Restores every option to its default (your callsign and grid are kept)."
          control={
            <button type="button" className="btn btn-danger" onClick={() => page.edit(resetWork)}>
              <RotateCcw size={14} /> Reset
            </button>
          }
        />
      </SettingsGroup>
      <SettingsGroup title="About">
        <p className="set-about">
          <b>{about.name}</b>
          {about.rest}
          <br />
          ZOR ZE Riruru is the HF station logger of the ZOR suite. It shares its look, radio control, QRZ and cluster code with ZOR Decoder
          and can share its contact log.
        </p>
        <div className="set-donate">
          <DonateButton />
        </div>
      </SettingsGroup>
    </>
  );
}
