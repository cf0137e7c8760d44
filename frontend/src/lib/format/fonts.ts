// The system's font families, read once until the front end reloads.
import { listSystemFonts } from '$lib/api';

let fonts: Promise<string[]> | null = null;

export function systemFonts(): Promise<string[]> {
  fonts ??= listSystemFonts()
    .then((list) => (Array.isArray(list) ? list : []))
    .catch((error) => {
      console.error('[format] reading the system fonts failed:', error);
      return [];
    });
  return fonts;
}

/** The families whose name holds the search text, whatever its case. */
export function filterFonts(list: string[], search: string): string[] {
  const q = search.trim().toLowerCase();
  return q === '' ? list : list.filter((f) => f.toLowerCase().includes(q));
}
