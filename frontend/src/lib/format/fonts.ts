// The system's font families, read once until the front end reloads; a
// failed read gives an empty list and is tried again by the next picker.
import { listSystemFonts } from '$lib/api';

let fonts: Promise<string[]> | null = null;

export function systemFonts(): Promise<string[]> {
  fonts ??= listSystemFonts()
    .then((list) => (Array.isArray(list) ? list.filter((f): f is string => typeof f === 'string') : []))
    .catch((error) => {
      console.error('[fonts] failed to load system fonts:', error);
      fonts = null;
      return [];
    });
  return fonts;
}

/** The families whose name holds the search text, whatever its case. */
export function filterFonts(list: string[], search: string): string[] {
  const q = search.trim().toLowerCase();
  return q === '' ? list : list.filter((f) => f.toLowerCase().includes(q));
}
