// The Logging page of the settings dialog: the entry bar's habits, which
// contact log the program uses, what a new country is, and where the ADIF
// backup goes.
import { backend, errorText, type LogWhere } from '../backend';
import { SettingRow } from '../kit';
import { FolderSetting, SelectSetting, SettingsGroup, SwitchSetting, useSetting, useSettingsPage } from '../settings';
import { useStore } from '../store';

export const DECODER_LOG_MISSING = "ZOR Decoder's log was not found on this PC";

/** The line under the Log file row: the log in use, not the one typed. */
export function logInUseText(where: LogWhere, locale?: string): string {
  return `Now using ${where.path} · ${where.count.toLocaleString(locale)} contacts · ${where.shared ? 'shared with ZOR Decoder' : "this program's own log"}.`;
}

function LogFileRow() {
  const { set } = useSettingsPage();
  const path = useSetting('logger', 'log_path');
  const where = useStore((s) => s.logWhere);
  const toast = useStore((s) => s.toast);

  const shareDecodersLog = async () => {
    try {
      const found = await backend.findDecoderLog();
      if (found === null) toast('error', DECODER_LOG_MISSING);
      else set('logger', 'log_path', found);
    } catch (e) {
      toast('error', errorText(e));
    }
  };

  return (
    <SettingRow
      label="Log file"
      stacked
      control={
        <div className="set-log-file">
          <div className="set-log-line">
            <input
              className="field mono"
              data-setting="logger.log_path"
              value={typeof path === 'string' ? path : ''}
              placeholder="This program's own log"
              spellCheck={false}
              autoComplete="off"
              onChange={(e) => set('logger', 'log_path', e.target.value)}
            />
            <button type="button" className="btn" title="Share the log ZOR Decoder keeps on this PC" onClick={() => void shareDecodersLog()}>
              Use ZOR Decoder's log
            </button>
            <button type="button" className="btn" title="Go back to this program's own log" onClick={() => set('logger', 'log_path', '')}>
              Own log
            </button>
          </div>
          {where ? (
            <div className="set-row-note" data-testid="log-in-use">
              {logInUseText(where, navigator.language || undefined)}
            </div>
          ) : null}
        </div>
      }
    />
  );
}

function BackupFolderRow() {
  const dir = useSetting('reporting', 'adif_dir');
  const toast = useStore((s) => s.toast);
  const open = () =>
    backend.openLogFolder(typeof dir === 'string' ? dir : '').catch((e) => toast('error', `Could not open the folder: ${errorText(e)}`));
  return (
    <SettingRow
      label="Backup folder"
      hint="Show where the backup file is kept."
      control={
        <button type="button" className="btn" onClick={() => void open()}>
          Open
        </button>
      }
    />
  );
}

export function LoggingPage() {
  return (
    <>
      <SettingsGroup title="Entry bar" note="Time, band, frequency and mode come from the radio (or the box at the top when no radio is connected).">
        <SwitchSetting group="logger" k="auto_rst" label="Fill in the reports" hint="59 for voice, 599 for CW and RTTY, -10 for FT8, as soon as you start a call." />
        <SwitchSetting
          group="logger"
          k="keep_rst"
          label="Keep the reports after logging"
          hint="Leaves the report boxes as they are for the next contact (handy in a pile-up). Otherwise they are filled in fresh."
        />
        <SwitchSetting
          group="logger"
          k="fill_from_qrz"
          label="Fill in name, QTH and grid from qrz.com"
          hint="Only boxes you have left empty are filled. Needs the QRZ lookup under Online services."
        />
      </SettingsGroup>
      <SettingsGroup
        title="Contact log"
        note="ZOR ZE Riruru and ZOR Decoder can share one log, so a contact made in either program shows in both. This program starts with its own empty log. To share the Decoder's log instead, press Use ZOR Decoder's log."
      >
        <LogFileRow />
        <SelectSetting
          group="reporting"
          k="dxcc_scope"
          label="New DXCC means"
          hint={'Per-band needs the band in your log entries; contacts without one only count for "any band".'}
          wide
          options={[
            { value: 'any', label: 'Never worked (any band)' },
            { value: 'band', label: 'Not worked on this band' },
          ]}
        />
      </SettingsGroup>
      <SettingsGroup title="Files">
        <FolderSetting
          group="reporting"
          k="adif_dir"
          label="ADIF backup folder"
          hint="A backup copy of every contact is added to zor_ze_riruru.adi as you log. It is only there so you always have your own copy."
        />
        <BackupFolderRow />
      </SettingsGroup>
    </>
  );
}
