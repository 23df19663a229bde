// Silent desktop notifications (the alert makes its own sound). Inside the
// program the web view's notifications show the title alone, so the body goes
// into it after a colon; the browser demo shows title and body. Permission is
// asked once; every failure is swallowed.
import { backend } from '../backend';

/** The notification's title and options as they are sent. */
export function noticeParts(title: string, body: string, desktop: boolean): [string, NotificationOptions] {
  if (desktop) return [body ? `${title}: ${body}` : title, { silent: true }];
  return [title, { body, silent: true }];
}

export async function notifyDesktop(title: string, body: string): Promise<void> {
  try {
    const N = (globalThis as { Notification?: typeof Notification }).Notification;
    if (!N) return;
    let perm = N.permission;
    if (perm !== 'granted') perm = await N.requestPermission();
    if (perm !== 'granted') return;
    const [t, options] = noticeParts(title, body, !backend.demo);
    new N(t, options);
  } catch {
    /* notifications are a courtesy */
  }
}
