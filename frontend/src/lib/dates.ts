// Times the back end stores in UTC, read as instants and shown in the
// writer's own time zone. SQLite's current-timestamp text ("2026-03-09
// 07:05:00") and the backup stamp ("2026-03-09-07-05-00") both carry no zone:
// read as local time they would be off by the writer's offset from UTC.

const STORED = /^(\d{4})-(\d{2})-(\d{2})[ T-](\d{2})[:-](\d{2})[:-](\d{2})(?:\.\d+)?Z?$/;

/** The instant of a stored UTC time, or null when the text is no such time. */
export function parseStoredUtc(text: unknown): Date | null {
  if (typeof text !== 'string') return null;
  const m = STORED.exec(text.trim());
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map(Number);
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return null;
  const ms = Date.UTC(y, mo - 1, d, h, mi, s);
  const date = new Date(ms);
  // 31 February and the like roll over into the next month: not a real date.
  if (date.getUTCDate() !== d) return null;
  return date;
}

/** A stored UTC time as a local date and time ("9 Mar 2026, 08:05" in Berlin); the text itself when unreadable. */
export function localDateTime(text: unknown, locale?: string): string {
  const date = parseStoredUtc(text);
  if (!date) return typeof text === 'string' ? text : '';
  return date.toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'short' });
}
