// The donation button of the Station and the Advanced & about pages.
import { backend, errorText } from '../backend';
import { useStore } from '../store';

export const DONATION_URL = 'https://ko-fi.com/quorvex';

export function DonateButton() {
  return (
    <button
      type="button"
      className="donate"
      title={DONATION_URL.replace(/^https:\/\//, '')}
      onClick={() => backend.openLink(DONATION_URL).catch((e) => useStore.getState().toast('error', `Could not open the link: ${errorText(e)}`))}
    >
      Donate to the project
    </button>
  );
}
