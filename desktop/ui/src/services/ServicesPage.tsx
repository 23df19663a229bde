// The Online services page of the settings dialog: the callsign lookup, the
// logbooks each contact is sent to, the confirmation sources, the reception
// reports and the confirmation update, each with its Test button.
import { SwitchRow } from '../kit';
import { SettingsGroup, StatusLine, SwitchSetting, TextSetting, useSettingsPage } from '../settings';
import { useStore } from '../store';
import { countsText } from './confirm';
import { servicesPageParts } from './pageParts';
import { LOOKUP_SERVICE } from './QrzCard';
import { ServiceTestButton } from './ServiceTestButton';
import './services.css';

export const UPLOAD_HINT = 'Switched on for you when the key test succeeds. This one takes effect straight away, without pressing Save.';

function PskStatus() {
  const on = useSettingsPage().doc.services.psk_on === true;
  const psk = useStore((s) => s.psk);
  if (!on) return <StatusLine state="off" text="Off" />;
  if (psk === null) return <StatusLine state="wait" text="Waiting for the first answer" />;
  if (psk.error !== null) return <StatusLine state="bad" text={psk.error} />;
  return <StatusLine state="ok" text={`Connected, ${psk.reports.length} reports`} />;
}

/** "Last updated 14:02: QRZ 12, LOTW 3". */
export function lastUpdateText(at: number, counts: Record<string, number>, locale?: string): string {
  const time = new Date(at).toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
  const what = Object.keys(counts).length > 0 ? countsText(counts) : 'nothing fetched';
  return `Last updated ${time}: ${what}`;
}

function UpdateNow() {
  const { changed } = useSettingsPage();
  const sync = useStore((s) => s.confirmSync);
  const busy = sync?.busy === true;
  const note = changed ? 'Save your changes first.' : sync && !busy ? lastUpdateText(sync.at, sync.counts, navigator.language || undefined) : '';
  return (
    <div className="kit-row svc-test-row">
      <div className="svc-test">
        <button type="button" className="btn btn-conn" disabled={busy || changed} onClick={() => void useStore.getState().syncConfirmations(false)}>
          {busy ? 'Updating…' : 'Update now'}
        </button>
        <span className="line-rest svc-test-text" data-testid="confirm-note" title={note || undefined}>
          {note}
        </span>
      </div>
    </div>
  );
}

function UploadFailures() {
  const failed = useStore((s) => s.uploadFailures);
  if (failed.length === 0) return null;
  return (
    <SettingsGroup title="Not taken this session" note="Contacts a logbook did not take. They are safe in your own log.">
      {failed.map((f) => (
        <div key={`${f.at}-${f.label}-${f.call}`} className="kit-row svc-failed">
          <span className="mono">{f.call}</span> <span>{f.label}</span> <span className="line-rest svc-test-text" data-state="bad" title={f.error}>{f.error}</span>
        </div>
      ))}
    </SettingsGroup>
  );
}

export function ServicesPage() {
  const { doc, setNow } = useSettingsPage();
  const sv = doc.services;
  const AfterLookup = servicesPageParts.AfterLookup;
  return (
    <>
      <SettingsGroup
        title={`${LOOKUP_SERVICE} lookup`}
        note="Shows the photo, name and place of the selected station. Needs a QRZ XML Data subscription, which is separate from the Logbook key below."
      >
        <SwitchSetting group="services" k="qrz_lookup" label="Look up the selected station" />
        <TextSetting group="services" k="qrz_user" label="QRZ username" wide />
        <TextSetting group="services" k="qrz_pass" label="QRZ password" wide secret />
        <ServiceTestButton service="qrzxml" a={sv.qrz_user} b={sv.qrz_pass} />
      </SettingsGroup>
      {AfterLookup ? <AfterLookup /> : null}
      <SettingsGroup
        title={`${LOOKUP_SERVICE} Logbook`}
        note="Your API key is on your QRZ logbook's settings page. It sends each new contact to your QRZ logbook and can bring back which ones are confirmed."
      >
        <TextSetting group="services" k="qrz_key" label="Logbook API key" wide secret />
        <SwitchRow label="Send each logged contact to QRZ" hint={UPLOAD_HINT} on={sv.qrz_upload === true} onChange={(v) => setNow('services', 'qrz_upload', v)} />
        <ServiceTestButton service="qrz" a={sv.qrz_key} onOk={() => setNow('services', 'qrz_upload', true)} />
      </SettingsGroup>
      <SettingsGroup title="QSL Master" note="An electronic QSL bureau. Contacts are queued there as you log them.">
        <TextSetting group="services" k="qslmaster_key" label="API key" wide secret />
        <SwitchSetting group="services" k="qslmaster_upload" label="Send each logged contact to QSL Master" />
        <ServiceTestButton service="qslmaster" a={sv.qslmaster_key} />
      </SettingsGroup>
      <UploadFailures />
      <SettingsGroup title="Logbook of The World (LoTW)" note="Used to find out which contacts are confirmed. Your LoTW website username and password.">
        <TextSetting group="services" k="lotw_user" label="Username" wide />
        <TextSetting group="services" k="lotw_pass" label="Password" wide secret />
        <ServiceTestButton service="lotw" a={sv.lotw_user} b={sv.lotw_pass} />
      </SettingsGroup>
      <SettingsGroup title="eQSL" note="Used to find out which contacts are confirmed. Your eQSL callsign and password.">
        <TextSetting group="services" k="eqsl_user" label="Callsign" wide upper />
        <TextSetting group="services" k="eqsl_pass" label="Password" wide secret />
        <ServiceTestButton service="eqsl" a={sv.eqsl_user} b={sv.eqsl_pass} />
      </SettingsGroup>
      <SettingsGroup
        title="PSK Reporter"
        note="Shows on the Map (Reports) where your signal was heard. Asks the PSK Reporter website for your own callsign only, at most every five minutes."
      >
        <SwitchSetting group="services" k="psk_on" label="Fetch reports of who heard me" />
        <PskStatus />
      </SettingsGroup>
      <SettingsGroup title="Confirmations" note="Calls confirmed by QRZ, LoTW or eQSL are marked in the Log. Save your details first, then update.">
        <SwitchSetting group="services" k="confirm_auto" label="Update confirmations when the program opens" />
        <UpdateNow />
      </SettingsGroup>
    </>
  );
}
