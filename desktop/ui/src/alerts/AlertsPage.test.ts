import { describe, expect, it } from 'vitest';
import { deviceOptions, speechRateText } from './AlertsPage';

describe('the output device choice', () => {
  const found = ['Built-in Audio Analog Stereo', 'USB Headset'];
  it.each<[string, string, string[]]>([
    ['the default', '', ['System default', ...found]],
    ['a listed device', 'USB Headset', ['System default', ...found]],
    ['a stored name the core does not report stays, marked', 'USB', ['System default', ...found, 'USB (not found)']],
    ['names are whole and case-sensitive', 'usb headset', ['System default', ...found, 'usb headset (not found)']],
    ['blanks only count as the default', '   ', ['System default', ...found]],
  ])('%s', (_, current, labels) => {
    const options = deviceOptions(found, current);
    expect(options.map((o) => o.label)).toEqual(labels);
    // The stored value is always one of the choices, so the field never shows blank.
    if (current.trim()) expect(options.some((o) => o.value === current)).toBe(true);
  });

  it('without a device list only the default and the stored name are offered', () => {
    expect(deviceOptions([], 'Speakers')).toEqual([
      { value: '', label: 'System default' },
      { value: 'Speakers', label: 'Speakers (not found)' },
    ]);
  });
});

it.each([
  [0, 'normal'],
  [3, '+3'],
  [-5, '-5'],
])('speech speed %d reads %s', (n, text) => expect(speechRateText(n)).toBe(text));
