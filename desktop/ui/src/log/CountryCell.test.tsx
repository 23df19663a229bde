import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { CountryCell } from './CountryCell';
import { flagFor } from '../domain/entities';

const render = (country: string | null) => renderToStaticMarkup(<CountryCell country={country} />);

describe('CountryCell', () => {
  it('shows the flag and the name with the name as tooltip', () => {
    const html = render('Germany');
    expect(html).toContain('title="Germany"');
    expect(html).toContain(`src="${flagFor('Germany')!.replace(/&/g, '&amp;')}"`);
    expect(html).toMatch(/<img[^>]*alt=""[^>]*width="18"[^>]*height="12"[^>]*draggable="false"/);
    expect(html).toMatch(/>Germany<\/span><\/span>$/);
  });

  it('keeps the flag space for an entity without a flag', () => {
    const html = render('Märket Island');
    expect(html).not.toContain('<img');
    expect(html).toContain('width:18px');
    expect(html).toContain('>Märket Island<');
  });

  it('shows only the space without an entity', () => {
    const html = render(null);
    expect(html).toContain('title=""');
    expect(html).not.toContain('<img');
    expect(html).toMatch(/width:18px"><\/span><\/span>$/);
  });
});
