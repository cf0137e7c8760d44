// The home page's version line: the running version and, when the updater
// offers a newer one, a notice of it. Both questions are asked at once and
// answered independently; a failure only omits its part.
import { checkForUpdate, getVersion } from '$lib/update.svelte';

export interface VersionLine {
  running: string | null;
  available: string | null;
}

/** Starts both questions; `changed` receives each answer as it comes. Resolves when both are in. */
export function loadVersionLine(changed: (part: Partial<VersionLine>) => void): Promise<void> {
  const running = getVersion().then(
    (version) => changed({ running: version }),
    (error) => console.error('[home] getVersion failed:', error)
  );
  const available = checkForUpdate().then(
    (update) => {
      if (update) changed({ available: update.version });
    },
    (error) => console.error('[home] update check failed:', error)
  );
  return Promise.all([running, available]).then(() => {});
}
