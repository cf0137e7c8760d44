// The system's font families, read from the back end once per session; a
// failure gives an empty list (and may be retried by a later picker).
let families: Promise<string[]> | null = null;

export function loadFonts(read: () => Promise<unknown>): Promise<string[]> {
  if (!families) {
    families = read().then(
      (list) => (Array.isArray(list) ? list.filter((f): f is string => typeof f === 'string') : []),
      (error: unknown) => {
        console.error('[format] could not list the system fonts:', error);
        families = null;
        return [];
      }
    );
  }
  return families;
}
