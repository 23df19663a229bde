// The pages of the settings dialog, in the order of its page list. Adding a
// page is one entry here: its id (the section `openSettings` names), label,
// icon and component. The component edits the working copy through
// `useSettingsPage` and the rows of `fields.tsx`.
import { Info, MonitorCog, NotebookPen, User, type LucideIcon } from 'lucide-react';
import type { ComponentType } from 'react';
import { LoggingPage } from '../log/LoggingPage';
import { AdvancedPage } from './AdvancedPage';
import { DisplayPage } from './DisplayPage';
import { StationPage } from './StationPage';

export interface SettingsPageEntry {
  id: string;
  label: string;
  icon: LucideIcon;
  Page: ComponentType;
}

export const SETTINGS_PAGES: readonly SettingsPageEntry[] = [
  { id: 'station', label: 'Station', icon: User, Page: StationPage },
  { id: 'logger', label: 'Logging', icon: NotebookPen, Page: LoggingPage },
  { id: 'display', label: 'Display & maps', icon: MonitorCog, Page: DisplayPage },
  { id: 'advanced', label: 'Advanced & about', icon: Info, Page: AdvancedPage },
];

/** The page a section id shows: an id not in the list shows the Advanced page under an empty header. */
export function pageFor(section: string): { entry: SettingsPageEntry; title: string } {
  const entry = SETTINGS_PAGES.find((p) => p.id === section);
  if (entry) return { entry, title: entry.label };
  return { entry: SETTINGS_PAGES.find((p) => p.id === 'advanced')!, title: '' };
}
