// The alerts' share of the store: the actions through which other areas raise
// an alert event and the settings page tests one. Raising never fails and is
// not awaited by the raiser's own work.
import type { SettingsDocument } from '../settings';
import type { SliceCreator } from '../store/slice';
import { dispatchAlert, TEST_CONTEXT, type AlertContext, type AlertEventId } from './dispatch';

export interface AlertsSlice {
  /** Raises an event with the live settings; settles when the core has answered, never fails. */
  raiseAlert(id: AlertEventId, ctx: AlertContext): Promise<void>;
  /** The Test button: the event with the given (working) settings, the test context and test mode; fails with the core's error. */
  testAlert(settings: SettingsDocument, id: AlertEventId): Promise<void>;
}

declare module '../store/slice' {
  interface StoreState extends AlertsSlice {}
}

export const createAlertsSlice: SliceCreator<AlertsSlice> = (_set, get, { backend, deps, notify }) => ({
  raiseAlert(id, ctx) {
    const run = deps.dispatchAlert ?? ((s, i, c) => dispatchAlert({ backend, notify }, s, i, c));
    return Promise.resolve()
      .then(() => run(get().settings, id, ctx))
      .catch(() => {});
  },
  testAlert(settings, id) {
    return dispatchAlert({ backend, notify }, settings, id, { ...TEST_CONTEXT }, true);
  },
});
