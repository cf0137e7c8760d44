// The Stats page's figures, computed from the day records the back end keeps
// (one per local calendar day). Everything here is a pure function of the
// records and of `now`; dates are local and built at noon, so no time zone
// or daylight-saving shift can move a day.
import type { DailyStats, HourlyActivity, WritingSettings } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { DailyStats, HourlyActivity, WritingSettings };

export type Metric = 'net' | 'typed';

/** A point of the manuscript's growth: a day and its total word count. */
export type HistoryPoint = [string, number];

export const DEFAULT_SETTINGS: WritingSettings = { daily_goal: 1000, session_gap_minutes: 30 };

const pad = (n: number) => String(n).padStart(2, '0');

/** YYYY-MM-DD of a moment in local time (the form of a record's `date`). */
export function localDateText(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** Local noon of a day `offset` days after the day of `d`. */
export function noonAfter(d: Date, offset = 0): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + offset, 12);
}

/** Local noon of a YYYY-MM-DD text, from its numbers; null for another text. */
export function noonOf(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12);
}

/** A record's figure under the metric; a missing record or field counts 0. */
export function dayValue(record: Partial<DailyStats> | null | undefined, metric: Metric): number {
  const v = metric === 'typed' ? record?.words_typed : record?.net_words;
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

export function valuesByDate(days: readonly DailyStats[], metric: Metric): Map<string, number> {
  const out = new Map<string, number>();
  for (const d of days) out.set(d.date, dayValue(d, metric));
  return out;
}

/** Today's record, or one whose counts are all 0. */
export function todayRecord(days: readonly DailyStats[], now: Date): DailyStats {
  const today = localDateText(now);
  return (
    days.find((d) => d.date === today) ?? {
      date: today,
      words_added: 0,
      words_deleted: 0,
      net_words: 0,
      active_minutes: 0,
      chapters_touched: '[]',
      words_typed: 0
    }
  );
}

/**
 * Consecutive writing days (day value above 0) ending today or, when today
 * has none yet, yesterday; at most 365.
 */
export function dayStreak(days: readonly DailyStats[], metric: Metric, now: Date): number {
  const values = valuesByDate(days, metric);
  let streak = 0;
  for (let i = 0; i < 365; i++) {
    const v = values.get(localDateText(noonAfter(now, -i))) ?? 0;
    if (v > 0) streak++;
    else if (i > 0) break;
  }
  return streak;
}

export interface Summary {
  best: number;
  total: number;
  writingDays: number;
  average: number;
}

/** Best day (at least 0), total, writing days and the average per writing day, over every record. */
export function summarise(days: readonly DailyStats[], metric: Metric): Summary {
  let best = 0;
  let total = 0;
  let writingDays = 0;
  for (const d of days) {
    const v = dayValue(d, metric);
    if (v > best) best = v;
    total += v;
    if (v > 0) writingDays++;
  }
  return { best, total, writingDays, average: writingDays > 0 ? Math.round(total / writingDays) : 0 };
}

/** The first card's goal text and bar, or null without a positive goal. */
export function goalProgress(value: number, goal: number): { percent: number; fill: number } | null {
  if (!(goal > 0)) return null;
  const share = (value / goal) * 100;
  return { percent: Math.round(share), fill: Math.min(100, Math.max(0, share)) };
}

/** "12a", "1a" … "11a", "12p", "1p" … "11p". */
export function hourLabel(hour: number): string {
  const h = hour % 12 === 0 ? 12 : hour % 12;
  return `${h}${hour < 12 ? 'a' : 'p'}`;
}

export interface HourlySummary {
  net: number;
  added: number;
  deleted: number;
  activeHours: number;
}

export function summariseHours(hours: readonly HourlyActivity[]): HourlySummary {
  const out: HourlySummary = { net: 0, added: 0, deleted: 0, activeHours: 0 };
  for (const h of hours) {
    out.net += h.net_words;
    out.added += h.words_added;
    out.deleted += h.words_deleted;
    if (h.events > 0) out.activeHours++;
  }
  return out;
}

/** The metric a stored setting names; anything else is the default. */
export function parseMetric(stored: unknown): Metric {
  return stored === 'typed' ? 'typed' : 'net';
}

/** A settings field's value when it may be sent: a whole number, else null. */
export function wholeNumber(value: unknown): number | null {
  return typeof value === 'number' && Number.isSafeInteger(value) ? value : null;
}
