// Short texts for times and sizes, as the health view shows them.

const secs = (ms: number) => Math.max(0, Math.round(ms / 1000));

/** How long ago `t` was: "12 s ago", "5 min ago", "3 h ago". */
export function formatAgo(t: number, now: number = Date.now()): string {
  const s = secs(now - t);
  if (s < 90) return `${s} s ago`;
  if (s < 5400) return `${Math.round(s / 60)} min ago`;
  return `${Math.round(s / 3600)} h ago`;
}

/** A duration: "40 s", "12 min", "2 h 5 min". */
export function formatSpan(ms: number): string {
  const s = secs(ms);
  if (s < 90) return `${s} s`;
  if (s < 5400) return `${Math.round(s / 60)} min`;
  // Whole minutes first, so 2 h 59 min 40 s reads "3 h 0 min", never "2 h 60 min".
  const minutes = Math.round(s / 60);
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

export function formatGB(bytes: number): string {
  return `${(bytes / 1e9).toFixed(1)} GB`;
}

export function formatMB(bytes: number): string {
  return `${Math.round(bytes / 1e6)} MB`;
}
