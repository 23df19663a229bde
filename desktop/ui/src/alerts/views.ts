// What the shell mounts of the alerts: the Alerts settings page.
export { AlertsPage } from './AlertsPage';
