// An entity shown inline: its flag (or an empty space of the same width so
// rows line up) and its name, cut with an ellipsis when the row is narrow. A
// hairline keeps a white flag visible on a white background.
import { flagFor } from '../domain/entities';

const FLAG_W = 18;
const FLAG_H = 12;

export function CountryCell({ country }: { country: string | null | undefined }) {
  const flag = flagFor(country);
  return (
    <span
      className="country-cell"
      title={country ?? ''}
      style={{ display: 'inline-flex', alignItems: 'center', gap: 6, minWidth: 0, maxWidth: '100%', verticalAlign: 'middle' }}
    >
      {flag ? (
        <img
          src={flag}
          alt=""
          width={FLAG_W}
          height={FLAG_H}
          draggable={false}
          style={{ flex: 'none', borderRadius: 2, boxShadow: '0 0 0 1px rgba(var(--dim-rgb), 0.55)', objectFit: 'cover' }}
        />
      ) : (
        <span style={{ flex: 'none', display: 'inline-block', width: FLAG_W }} />
      )}
      {country ? (
        <span style={{ color: 'var(--text-mid)', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', minWidth: 0 }}>
          {country}
        </span>
      ) : null}
    </span>
  );
}
