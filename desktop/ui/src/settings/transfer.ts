// Export and import of the settings document as a file (Advanced page).
import type { SettingsDocument } from './defaults';
import { EXPORT_FILE_NAME, IMPORT_REFUSED, exportSettingsText, importSettingsText } from './migrate';

/** Offers the document, credentials included, as a JSON download. */
export function downloadSettings(doc: SettingsDocument): void {
  const url = URL.createObjectURL(new Blob([exportSettingsText(doc)], { type: 'application/json' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = EXPORT_FILE_NAME;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

/** Reads a chosen file; an unreadable or invalid one is refused with the operator's sentence. */
export async function readSettingsFile(file: Blob): Promise<{ ok: true; doc: SettingsDocument } | { ok: false; error: string }> {
  let text: string;
  try {
    text = await file.text();
  } catch {
    return { ok: false, error: IMPORT_REFUSED };
  }
  return importSettingsText(text);
}

export const SETTINGS_FILE_TYPES = 'application/json';
export const IMPORTED_TEXT = 'Settings imported';
