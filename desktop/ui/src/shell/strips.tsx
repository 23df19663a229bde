// The shell's end of the radio strip: the update button and the
// colour-scheme switch. The strips themselves are the radio's (rig/strips.tsx);
// the shell hands this end to the radio strip.
import { Download } from 'lucide-react';
import { Segmented } from '../kit';
import { useStore } from '../store';

const THEMES = [
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
  { value: 'neon', label: 'Neon' },
];

export function StripEnd() {
  const theme = useStore((s) => s.settings.display.theme);
  const latest = useStore((s) => s.updateLatest);
  const update = useStore((s) => s.update);
  return (
    <div className="strip-right">
      {latest !== null ? (
        <button type="button" className="btn btn-primary" title={`Version ${latest} is available`} onClick={() => useStore.setState({ updateAsk: true })}>
          <Download size={13} /> Update
        </button>
      ) : null}
      <Segmented
        title="Colour scheme"
        value={String(theme)}
        options={THEMES}
        onChange={(t) => update((d) => ({ ...d, display: { ...d.display, theme: t } }))}
      />
    </div>
  );
}
