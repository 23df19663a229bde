// The pages of the settings dialog, in the order of its page list. Adding a
// page is one entry here: its id (the section `openSettings` names), label,
// icon and component. The component edits the working copy through
// `useSettingsPage` and the rows of `settings/fields.tsx`.
import { Bell, Globe, Info, MonitorCog, NotebookPen, Radio, User, type LucideIcon } from 'lucide-react';
import type { ComponentType } from 'react';
import { AlertsPage } from '../alerts/views';
import { LoggingPage } from '../log/views';
import { RadioPage } from '../rig/views';
import { ServicesPage } from '../services/views';
import { AdvancedPage, DisplayPage, StationPage } from '../settings/views';

export interface SettingsPageEntry {
  id: string;
  label: string;
  icon: LucideIcon;
  Page: ComponentType;
}

export const SETTINGS_PAGES: readonly SettingsPageEntry[] = [
  { id: 'station', label: 'Station', icon: User, Page: StationPage },
  { id: 'radio', label: 'Radio', icon: Radio, Page: RadioPage },
  { id: 'logger', label: 'Logging', icon: NotebookPen, Page: LoggingPage },
  { id: 'services', label: 'Online services', icon: Globe, Page: ServicesPage },
  { id: 'display', label: 'Display & maps', icon: MonitorCog, Page: DisplayPage },
  { id: 'alerts', label: 'Alerts', icon: Bell, Page: AlertsPage },
  { id: 'advanced', label: 'Advanced & about', icon: Info, Page: AdvancedPage },
];

/** The page a section id shows: an id not in the list shows the Advanced page under an empty header. */
export function pageFor(section: string): { entry: SettingsPageEntry; title: string } {
  const entry = SETTINGS_PAGES.find((p) => p.id === section);
  if (entry) return { entry, title: entry.label };
  return { entry: SETTINGS_PAGES.find((p) => p.id === 'advanced')!, title: '' };
}
