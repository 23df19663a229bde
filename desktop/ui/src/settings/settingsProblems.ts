// Values the settings dialog refuses to save: each names the page and the
// key, so that the dialog can show the page and mark the row.
import { gridToLatLon } from '../domain/grid';
import type { GroupName, SettingsDocument } from './defaults';

export interface SettingProblem {
  /** The settings page that shows the key. */
  section: string;
  group: GroupName;
  key: string;
}

/** The working copy's values that must not be saved; empty when it may be. */
export function settingsProblems(doc: SettingsDocument): SettingProblem[] {
  const out: SettingProblem[] = [];
  // An empty grid is allowed (no distances); a wrong one would silently take them away.
  const grid = String(doc.station.grid ?? '').trim();
  if (grid !== '' && gridToLatLon(grid) === null) out.push({ section: 'station', group: 'station', key: 'grid' });
  return out;
}
