import { describe, expect, it } from 'vitest';
import { pageFor, SETTINGS_PAGES } from './settingsPages';

// The dialog's page list, in its order; each subsystem adds its own page at its place.
const ORDER = ['station', 'radio', 'logger', 'services', 'display', 'alerts', 'advanced'];

describe('the page table', () => {
  it('holds known pages once each, in the order of the page list', () => {
    const ids = SETTINGS_PAGES.map((p) => p.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.every((id) => ORDER.includes(id))).toBe(true);
    expect([...ids].sort((a, b) => ORDER.indexOf(a) - ORDER.indexOf(b))).toEqual(ids);
  });

  it.each([
    ['station', 'station', 'Station'],
    ['radio', 'radio', 'Radio'],
    ['logger', 'logger', 'Logging'],
    ['display', 'display', 'Display & maps'],
    ['alerts', 'alerts', 'Alerts'],
    ['advanced', 'advanced', 'Advanced & about'],
    ['nonsense', 'advanced', ''],
    ['', 'advanced', ''],
  ])('section %j shows the %s page under %j', (section, id, title) => {
    const p = pageFor(section);
    expect([p.entry.id, p.title]).toEqual([id, title]);
  });
});
