import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import type { QrzInfo } from '../backend/types';
import type { LookupState } from '../operate';
import { QrzCardBody, qrzPageUrl } from './QrzCard';
import { testLabel } from './ServiceTestButton';

const W1AW: QrzInfo = {
  call: 'W1AW',
  name: 'Test Operator',
  address: 'Exampletown, United States',
  country: 'United States',
  grid: 'FN31pr',
  lat: 41.7,
  lon: -72.7,
  image_url: 'https://cdn.example/w1aw.jpg',
};
const ready: LookupState = { info: null, err: null, busy: false, configured: true, enabled: true };

/** The card's visible text, tags removed. */
function text(dx: string, lookup: Partial<LookupState>, bands?: string[], big = false) {
  const html = renderToStaticMarkup(<QrzCardBody dx={dx} lookup={{ ...ready, ...lookup }} bands={bands} big={big} onSetUp={() => {}} />);
  const t = html.replace(/<[^>]+>/g, ' ').replace(/&#x27;/g, "'").replace(/&amp;/g, '&').replace(/\s+/g, ' ').trim();
  return { html, text: t };
}

describe('the callsign card', () => {
  it.each([
    ['no call', '', {}, 'Type a callsign to see who it is.'],
    ['a lookup without a login', 'K1ABC', { configured: false }, "QRZ lookup isn't set up. Add your QRZ details"],
    ['the lookup switched off', 'K1ABC', { enabled: false }, 'Lookup is switched off in Settings, Online services.'],
    ['a lookup on its way', 'K1ABC', { busy: true }, 'Looking up K1ABC…'],
    ['a failed lookup', 'ZZ9ZZ', { err: 'ZZ9ZZ was not found on QRZ.com' }, 'Could not look up ZZ9ZZ: ZZ9ZZ was not found on QRZ.com'],
  ])('with %s says so', (_, dx, lookup, want) => {
    expect(text(dx, lookup).text).toBe(want);
  });

  it('shows the station, its picture and its page in both layouts', () => {
    for (const big of [false, true]) {
      const { html, text: t } = text('W1AW', { info: W1AW }, undefined, big);
      expect(t).toBe('W1AW Test Operator Exampletown, United States Grid FN31pr QRZ.com');
      expect(html).toContain(`src="https://cdn.example/w1aw.jpg"`);
      expect(html).toContain(`data-big="${big}"`);
      expect(html).toContain('href="https://www.qrz.com/db/W1AW"');
    }
  });

  it('leaves out what the service did not give', () => {
    const { html, text: t } = text('K1ABC', { info: { call: 'K1ABC', name: '', address: '', country: '', grid: '', image_url: null } });
    expect(t).toBe('K1ABC QRZ.com');
    expect(html).not.toContain('<img');
  });

  it('lists the confirmed bands under any state', () => {
    expect(text('W1AW', { info: W1AW }, ['20m', '?']).text).toMatch(/Confirmed on 20m, \?$/);
    expect(text('W1AW', { busy: true }, ['40m']).text).toBe('Looking up W1AW… Confirmed on 40m');
    expect(text('W1AW', { info: W1AW }, []).text).not.toContain('Confirmed');
  });

  it('links a portable call with its stroke encoded', () => {
    expect(qrzPageUrl('VK9/K1ABC')).toBe('https://www.qrz.com/db/VK9%2FK1ABC');
  });

  it('labels the Test button by its state', () => {
    expect([undefined, 'wait', 'ok', 'bad'].map((s) => testLabel(s as never))).toEqual(['Test', 'Testing…', 'Connected', 'Failed, retest']);
  });
});
