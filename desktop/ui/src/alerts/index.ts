// The alerts' public surface: matching a wanted station and the desktop notice.
export { type AlertContext, type AlertEventId, matchWanted } from './dispatch';
export { notifyDesktop } from './notify';
