// The settings' public surface: the settings document (defaults, migration,
// the file export and import, the saver), the dialog's working copy and the
// values it refuses to save, and the bound rows the areas' settings pages are
// built from.
export * from './defaults';
export { RADIO_KINDS, radioKind, type RadioKind } from './radioKinds';
export { migrateSettings, parseStoredSettings, readStoredSettings, importSettingsText, exportSettingsText, IMPORT_REFUSED, EXPORT_FILE_NAME } from './migrate';
export { downloadSettings, readSettingsFile, SETTINGS_FILE_TYPES, IMPORTED_TEXT } from './transfer';
export { SAVE_DELAY_MS, createSaver, type Saver } from './saver';
export { appliedDraft, editDraft, openDraft, setKey, settleKey, withKey, type Draft } from './draft';
export { settingsProblems } from './settingsProblems';
export {
  FolderSetting,
  NumberSetting,
  SelectSetting,
  SettingsGroup,
  SettingsPageContext,
  SliderSetting,
  StatusLine,
  SwitchSetting,
  TextSetting,
  useSetting,
  useSettingsPage,
  type SettingsPageApi,
} from './fields';
