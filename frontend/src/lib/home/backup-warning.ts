// The kept failure of the last automatic backup. The backup job runs on its
// own and cannot answer the page; when it fails it leaves the project setting
// `backup_last_error` (JSON {"at": backup stamp in UTC, "error": text}), and
// the next successful backup removes it.
import { getProjectSetting } from '$lib/api';
import { localDateTime, parseStoredUtc } from '$lib/dates';

export const BACKUP_ERROR_KEY = 'backup_last_error';

export interface BackupFailure {
  /** The backup stamp (UTC) as stored, or null. */
  at: string | null;
  error: string;
}

/** The stored value as a failure, or null when it is none (absent, empty, unreadable). */
export function parseBackupFailure(value: unknown): BackupFailure | null {
  if (typeof value !== 'string' || value.trim() === '') return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(value);
  } catch {
    // Not the expected form, but still a failure the writer should hear of.
    return { at: null, error: value };
  }
  if (parsed === null || typeof parsed !== 'object') return { at: null, error: value };
  const record = parsed as Record<string, unknown>;
  const error = typeof record.error === 'string' && record.error !== '' ? record.error : 'unknown error';
  return { at: typeof record.at === 'string' ? record.at : null, error };
}

/** The open project's kept backup failure; null without one, and when no project is open. */
export async function readBackupFailure(): Promise<BackupFailure | null> {
  try {
    return parseBackupFailure(await getProjectSetting(BACKUP_ERROR_KEY));
  } catch {
    return null;
  }
}

/** One sentence for the writer, the time in their own time zone. */
export function backupFailureText(failure: BackupFailure, projectName?: string | null, locale?: string): string {
  const whose = projectName ? ` of “${projectName}”` : '';
  const when = failure.at && parseStoredUtc(failure.at) ? ` on ${localDateTime(failure.at, locale)}` : '';
  return `The last automatic backup${whose} failed${when}: ${failure.error}`;
}
