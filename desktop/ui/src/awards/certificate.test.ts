import { describe, expect, it } from 'vitest';
import { certificateFileName, certificateSvg, type CertificateRequest } from './certificate';

const req = (r: Partial<CertificateRequest>): CertificateRequest => ({ callsign: 'Q1ABC', awardName: 'Worked All Britain', tierName: 'Bronze', detail: '600 WAB squares worked', ...r });
const NOW = new Date(Date.UTC(2026, 5, 14, 12));

/** The texts of the SVG's <text> elements, unescaped, in drawing order. */
function texts(svg: string): string[] {
  return [...svg.matchAll(/<text[^>]*>([^<]*)<\/text>/g)].map((m) =>
    m[1].replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&'),
  );
}

describe('the certificate picture', () => {
  it('writes the award, tier, call, detail and date in drawing order', () => {
    const svg = certificateSvg(req({}), { now: NOW, locale: 'en-GB' });
    expect(svg.startsWith('<svg xmlns="http://www.w3.org/2000/svg" width="3508" height="2480" viewBox="0 0 1400 990">')).toBe(true);
    expect(texts(svg)).toEqual([
      'CERTIFICATE OF ACHIEVEMENT',
      'Worked All Britain',
      'BRONZE',
      'This certifies that',
      'Q1ABC',
      'has achieved',
      '600 WAB squares worked',
      'Awarded 14 June 2026',
      'ZOR Decoder',
    ]);
    // The accent line stands between the first and the second text.
    expect(svg.indexOf('<line ')).toBeGreaterThan(svg.indexOf('CERTIFICATE OF ACHIEVEMENT'));
    expect(svg.indexOf('<line ')).toBeLessThan(svg.indexOf('>Worked All Britain<'));
  });

  it('leaves the tier line out when the tier has no name', () => {
    expect(texts(certificateSvg(req({ awardName: 'Worked All States', tierName: '' }), { now: NOW }))).not.toContain('');
    expect(texts(certificateSvg(req({ tierName: '' }), { now: NOW }))).toHaveLength(8);
  });

  it.each([
    ['markup in the call', { callsign: 'Q1<script>alert(1)</script>' }],
    ['a closing tag and an attribute break-out', { detail: '"/><image href="x" onerror="alert(1)"/><text>' }],
    ['entities', { tierName: '&amp; &lt;b&gt; &#x3C;' }],
    ['a CDATA end and a comment', { awardName: ']]> <!-- x -->' }],
  ])('%s stays text: no element or attribute is added', (_, r) => {
    const plain = certificateSvg(req({}), { now: NOW });
    const hostile = certificateSvg(req(r), { now: NOW });
    const tags = (s: string) => s.match(/<[a-zA-Z][^>]*>/g)!.map((t) => t.split(/[\s>]/)[0]);
    expect(tags(hostile)).toEqual(tags(plain));
    expect(hostile).not.toMatch(/<script|<image|<!--/);
    const value = Object.values(r)[0];
    expect(texts(hostile)).toContain('tierName' in r ? value.toUpperCase() : value);
  });

  it('puts the background picture in only as an attribute value', () => {
    const svg = certificateSvg(req({}), { now: NOW, background: 'data:image/jpeg;base64,AAA"/><script/>' });
    expect(svg).toContain('<image href="data:image/jpeg;base64,AAA&quot;/&gt;&lt;script/&gt;"');
    expect(svg).not.toContain('<script');
  });
});

describe('the certificate file name', () => {
  it.each<[Partial<CertificateRequest>, string]>([
    [{}, 'Q1ABC-Worked-All-Britain-Bronze.png'],
    [{ callsign: 'Q1ABC/P', awardName: 'Worked All States', tierName: '' }, 'Q1ABCP-Worked-All-States.png'],
    [{ awardName: 'Countries Confirmed', tierName: '100 countries' }, 'Q1ABC-Countries-Confirmed-100-countries.png'],
    [{ callsign: '../..', awardName: 'A  \t B', tierName: '' }, '....-A-B.png'],
    [{ callsign: 'Q1ÄBC' }, 'Q1BC-Worked-All-Britain-Bronze.png'],
  ])('%j gives %s', (r, name) => expect(certificateFileName(req(r))).toBe(name));

  it('is the same for the same certificate made again', () => {
    expect(certificateFileName(req({}))).toBe(certificateFileName(req({})));
  });
});
