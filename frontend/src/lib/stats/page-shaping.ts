// What the Stats page shows, worked out from what it holds: the writing
// settings as read and as sent, the calendar's tooltip and its opening
// scroll, a day's long title, and the palette and widths the charts are
// drawn with.
import type { CalendarCell, Palette } from './charts';
import { readPalette } from './charts';
import { DEFAULT_SETTINGS, noonOf, wholeNumber, type WritingSettings } from './figures';

export const fmt = (n: number) => n.toLocaleString();

/** An answer that should be a list; anything else is an empty one. */
export const asList = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

/** The stored settings as read: a value that is no whole number is the default. */
export function readSettings(answer: unknown): WritingSettings {
  const s = answer as Partial<WritingSettings> | null | undefined;
  return {
    daily_goal: wholeNumber(s?.daily_goal) ?? DEFAULT_SETTINGS.daily_goal,
    session_gap_minutes: wholeNumber(s?.session_gap_minutes) ?? DEFAULT_SETTINGS.session_gap_minutes
  };
}

/**
 * The settings a save sends: only whole numbers go out, and a field left
 * empty or holding a fraction sends (and shows again) its stored value.
 */
export function settingsToSend(
  goalField: number | null,
  gapField: number | null,
  stored: WritingSettings
): { next: WritingSettings; goalKept: boolean; gapKept: boolean } {
  const goal = wholeNumber(goalField);
  const gap = wholeNumber(gapField);
  return {
    next: { daily_goal: goal ?? stored.daily_goal, session_gap_minutes: gap ?? stored.session_gap_minutes },
    goalKept: goal !== null,
    gapKept: gap !== null
  };
}

export interface Tooltip {
  text: string;
  x: number;
  y: number;
  align: 'start' | 'center' | 'end';
}

/** Half the width of a long tooltip ("Wed, Sep 30: 12,345 words"). */
export const TOOLTIP_ROOM = 90;

/**
 * A calendar cell's tooltip. Centred on its cell; near either end of the
 * calendar (`width` wide) it lines up with the cell's outer edge instead, as
 * the scrolling frame would cut it.
 */
export function calendarTooltip(cell: CalendarCell, width: number): Tooltip {
  const date = noonOf(cell.date);
  const label = date ? date.toLocaleDateString(undefined, { weekday: 'short', month: 'short', day: 'numeric' }) : cell.date;
  const align = cell.left < TOOLTIP_ROOM ? 'start' : cell.left + cell.size > width - TOOLTIP_ROOM ? 'end' : 'center';
  const left = align === 'start' ? cell.left : align === 'end' ? cell.left + cell.size : cell.left + cell.size / 2;
  return { text: `${label}: ${fmt(cell.value)} words`, x: left, y: cell.top - 8, align };
}

/** The scroll offset that brings the calendar's latest week into a frame `frameWidth` wide. */
export function latestWeeksScroll(cells: readonly CalendarCell[], frameWidth: number): number {
  if (cells.length === 0) return 0;
  const last = cells.reduce((a, b) => (b.left > a.left ? b : a));
  return Math.max(0, last.left + last.size + 24 - frameWidth);
}

/** An opened day's title ("Tuesday, June 17, 2025"); a date that cannot be read is shown as it is. */
export function dayTitle(day: string | null): string {
  const date = day ? noonOf(day) : null;
  if (!date) return day ?? '';
  return date.toLocaleDateString(undefined, { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' });
}

/** The theme's chart colours, as the document's style holds them now. */
export function pagePalette(): Palette {
  const style = getComputedStyle(document.documentElement);
  return readPalette((name) => style.getPropertyValue(name));
}

/** The width a chart may take inside its frame (the frame's padding left out). */
export function frameWidth(frame: HTMLElement | undefined): number {
  if (!frame) return 0;
  const style = getComputedStyle(frame);
  const padding = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
  return Math.max(0, Math.floor(frame.clientWidth - padding));
}
