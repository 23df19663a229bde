// Silent desktop notifications through the page's Notification facility.
// Asks for permission once; every failure is swallowed.
export async function notifyDesktop(title: string, body: string): Promise<void> {
  try {
    const N = (globalThis as { Notification?: typeof Notification }).Notification;
    if (!N) return;
    let perm = N.permission;
    if (perm === 'default') perm = await N.requestPermission();
    if (perm !== 'granted') return;
    new N(title, { body, silent: true });
  } catch {
    /* notifications are a courtesy */
  }
}
