export * from './defaults';
export { migrateSettings, parseStoredSettings, importSettingsText, exportSettingsText, IMPORT_REFUSED, EXPORT_FILE_NAME } from './migrate';
export { downloadSettings, readSettingsFile, SETTINGS_FILE_TYPES, IMPORTED_TEXT } from './transfer';
export { SAVE_DELAY_MS } from './saver';
