// The one path every command call takes, and the watch for failures that hint
// at a damaged project file.
import { show_toast } from '$lib/toast';
import { invoke } from './transport';
import { errorText } from '$lib/error-text';

export const DAMAGE_WARNING =
  'There may be a problem with your project file. Make a copy of your .qwl file somewhere safe right now, then restart the app. If the folder is synced by OneDrive or Dropbox, pause syncing.';

const DAMAGE_SIGNS = ['malformed', 'not a database', 'disk i/o error', 'database corruption', 'unable to open database'];
const WARNING_INTERVAL_MS = 30_000;

// Time of this window's last warning; one per window, as each loads its own client.
let lastWarning = 0;

/** Warns (at most every 30 s) when a failure looks like a damaged database file. */
export function check_database_damage(error: unknown): void {
  const text = errorText(error).toLowerCase();
  if (!DAMAGE_SIGNS.some((sign) => text.includes(sign))) return;
  const now = Date.now();
  if (now - lastWarning < WARNING_INTERVAL_MS) return;
  lastWarning = now;
  show_toast(DAMAGE_WARNING, 'error', WARNING_INTERVAL_MS);
  console.error('[db] possible database damage:', error);
}

/** Calls a back-end command; a failure rejects with the back end's value unchanged. */
export async function call_command<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return await invoke<T>(command, args);
  } catch (error) {
    check_database_damage(error);
    throw error;
  }
}
