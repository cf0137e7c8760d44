// Geometry of the Stats page's four charts. Each function turns the data
// into a size and a list of drawing operations in CSS pixels; paint.ts puts
// such a list on a canvas. Nothing here touches the DOM, so every position
// and colour can be checked directly.
import {
  dayValue,
  hourLabel,
  localDateText,
  noonAfter,
  valuesByDate,
  type DailyStats,
  type HistoryPoint,
  type HourlyActivity,
  type Metric
} from './figures';

export type DrawOp =
  | { op: 'rect'; x: number; y: number; w: number; h: number; fill: string; radius?: number }
  | {
      op: 'text';
      x: number;
      y: number;
      text: string;
      size: number;
      fill: string;
      align: 'left' | 'center' | 'right';
      /** Where y sits on the text: its baseline (the default), its middle or its top. */
      baseline?: 'alphabetic' | 'middle' | 'top';
    }
  | { op: 'line'; x1: number; y1: number; x2: number; y2: number; stroke: string; width: number; dash?: number[] }
  | { op: 'polyline'; points: [number, number][]; stroke: string; width: number }
  | { op: 'area'; points: [number, number][]; fill: string }
  | { op: 'circle'; x: number; y: number; r: number; fill: string };

export interface Chart {
  width: number;
  height: number;
  ops: DrawOp[];
}

/** The theme colours the charts use, with the values used when a variable is unset. */
export const PALETTE_FALLBACKS = {
  bgWarm: ['--qwl-bg-warm', '#faf8f5'],
  border: ['--qwl-border', '#e5e1da'],
  borderLight: ['--qwl-border-light', '#eeeae4'],
  accent: ['--qwl-accent', '#2d6a5e'],
  danger: ['--qwl-danger', '#b85450'],
  textSecondary: ['--qwl-text-secondary', '#6b6560'],
  textMuted: ['--qwl-text-muted', '#9e9891']
} as const;

export type Palette = { -readonly [K in keyof typeof PALETTE_FALLBACKS]: string };

/** The palette from a reader of theme variables (empty for an unset one). */
export function readPalette(read: (variable: string) => string): Palette {
  const out = {} as Palette;
  for (const [key, [variable, fallback]] of Object.entries(PALETTE_FALLBACKS)) {
    out[key as keyof Palette] = read(variable).trim() || fallback;
  }
  return out;
}

export const DEFAULT_PALETTE: Palette = readPalette(() => '');

const GOAL_COLOUR = '#d97706';
const UNMET_COLOUR = '#9ecac2';
const GROWTH_FILL = 'rgba(45, 106, 94, 0.1)';
const DAY_MS = 86_400_000;

// ---- calendar --------------------------------------------------------------------------

export const CELL = 18;
export const PITCH = 21;
export const CAL_LEFT = 40;
export const CAL_TOP = 25;

export interface CalendarCell {
  left: number;
  top: number;
  size: number;
  date: string;
  value: number;
}

export interface CalendarChart extends Chart {
  cells: CalendarCell[];
}

/** The shade of a writing day: q is its value over the year's largest, kept within 0.15 … 1. */
export function calendarColour(q: number): string {
  const k = 1 - Math.min(1, Math.max(0.15, q));
  return `rgb(${Math.round(45 + k * 190)}, ${Math.round(106 + k * 130)}, ${Math.round(94 + k * 140)})`;
}

const shortMonth = (d: Date) => d.toLocaleDateString(undefined, { month: 'short' });

/**
 * The year's calendar: one column per week from the Sunday on or before
 * 1 January to the Saturday on or after 31 December; days of other years and
 * days after today are left out.
 */
export function calendarChart(
  year: number,
  days: readonly DailyStats[],
  metric: Metric,
  now: Date,
  palette: Palette = DEFAULT_PALETTE,
  monthName: (d: Date) => string = shortMonth
): CalendarChart {
  const jan1 = new Date(year, 0, 1, 12);
  const start = noonAfter(jan1, -jan1.getDay());
  const dec31 = new Date(year, 11, 31, 12);
  const end = noonAfter(dec31, 6 - dec31.getDay());
  const weeks = Math.ceil((Math.round((end.getTime() - start.getTime()) / DAY_MS) + 1) / 7);
  const width = CAL_LEFT + weeks * PITCH + 20;
  const height = CAL_TOP + 7 * PITCH + 10;
  const ops: DrawOp[] = [];
  const cells: CalendarCell[] = [];

  ['Sun', 'Mon', '', 'Wed', '', 'Fri', ''].forEach((name, row) => {
    if (name) ops.push({ op: 'text', x: 34, y: CAL_TOP + row * PITCH + 15, text: name, size: 11, fill: palette.textMuted, align: 'right' });
  });

  const values = valuesByDate(days, metric);
  let scale = 0;
  const prefix = `${year}-`;
  for (const d of days) if (d.date.startsWith(prefix)) scale = Math.max(scale, dayValue(d, metric));
  if (scale <= 0) scale = 1;

  const today = localDateText(now);
  let lastMonth = -1;
  for (let week = 0; week < weeks; week++) {
    for (let weekday = 0; weekday < 7; weekday++) {
      const date = noonAfter(start, 7 * week + weekday);
      if (date.getFullYear() !== year) continue;
      const text = localDateText(date);
      if (text > today) continue;
      const value = values.get(text) ?? 0;
      const left = CAL_LEFT + week * PITCH;
      const top = CAL_TOP + weekday * PITCH;
      cells.push({ left, top, size: CELL, date: text, value });
      const fill = value > 0 ? calendarColour(value / scale) : palette.borderLight;
      ops.push({ op: 'rect', x: left, y: top, w: CELL, h: CELL, fill, radius: 3 });
      if (weekday === 0 && date.getMonth() !== lastMonth) {
        lastMonth = date.getMonth();
        ops.push({ op: 'text', x: left, y: CAL_TOP - 8, text: monthName(date), size: 11, fill: palette.textSecondary, align: 'left' });
      }
    }
  }
  return { width, height, ops, cells };
}

/** The calendar cell under a point of the canvas, if any. */
export function cellAt(cells: readonly CalendarCell[], x: number, y: number): CalendarCell | null {
  return cells.find((c) => c.left <= x && x < c.left + c.size && c.top <= y && y < c.top + c.size) ?? null;
}

// ---- the last 30 days ------------------------------------------------------------------

export interface DayBar {
  date: string;
  dayOfMonth: number;
  value: number;
}

/** The 30 days ending today, oldest first. */
export function last30Days(days: readonly DailyStats[], metric: Metric, now: Date): DayBar[] {
  const values = valuesByDate(days, metric);
  const out: DayBar[] = [];
  for (let i = 29; i >= 0; i--) {
    const d = noonAfter(now, -i);
    const date = localDateText(d);
    out.push({ date, dayOfMonth: d.getDate(), value: values.get(date) ?? 0 });
  }
  return out;
}

/** The goal the 30-day chart draws and measures against: 1000 without a positive goal. */
export function chartGoal(goal: number | null | undefined): number {
  return typeof goal === 'number' && goal > 0 ? goal : 1000;
}

export function last30Chart(
  bars: readonly DayBar[],
  dailyGoal: number | null | undefined,
  frameWidth: number,
  palette: Palette = DEFAULT_PALETTE
): Chart {
  const width = frameWidth > 0 ? frameWidth : 600;
  const height = 180;
  const top = 15;
  const plot = 140;
  const goal = chartGoal(dailyGoal);
  const scale = Math.max(goal, 1, ...bars.map((b) => b.value));
  const barWidth = Math.max(12, (width - 60) / 30 - 2);
  const ops: DrawOp[] = [];

  const goalY = top + plot * (1 - goal / scale);
  ops.push({ op: 'line', x1: 50, y1: goalY, x2: width - 10, y2: goalY, stroke: GOAL_COLOUR, width: 1, dash: [4, 4] });
  ops.push({ op: 'text', x: width - 30, y: goalY - 3, text: 'Goal', size: 9, fill: GOAL_COLOUR, align: 'left' });

  bars.forEach((b, i) => {
    const x = 50 + i * (barWidth + 2);
    const h = b.value > 0 ? (b.value / scale) * plot : 0;
    if (h > 0) ops.push({ op: 'rect', x, y: top + plot - h, w: barWidth, h, fill: b.value >= goal ? palette.accent : UNMET_COLOUR });
    if (i % 3 === 0 || i === bars.length - 1) {
      ops.push({ op: 'text', x: x + barWidth / 2, y: height - 5, text: String(b.dayOfMonth), size: 9, fill: palette.textMuted, align: 'center' });
    }
  });
  return { width, height, ops };
}

// ---- one day by the hour ---------------------------------------------------------------

/** The net words of each hour 0 … 23 (0 for hours without a record). */
export function hourlyValues(hours: readonly HourlyActivity[]): number[] {
  const out = new Array<number>(24).fill(0);
  for (const h of hours) if (Number.isInteger(h.hour) && h.hour >= 0 && h.hour < 24) out[h.hour] = h.net_words;
  return out;
}

export function hourlyChart(hours: readonly HourlyActivity[], frameWidth: number, palette: Palette = DEFAULT_PALETTE): Chart {
  const width = frameWidth > 0 ? frameWidth : 500;
  const height = 160;
  const zero = 75;
  const half = 60;
  const values = hourlyValues(hours);
  const barWidth = Math.max(16, (width - 60) / 24 - 2);
  const scale = Math.max(1, ...values.map(Math.abs));
  const ops: DrawOp[] = [{ op: 'line', x1: 45, y1: zero, x2: width - 10, y2: zero, stroke: palette.border, width: 1 }];
  values.forEach((v, hour) => {
    if (v === 0) return;
    const x = 45 + hour * (barWidth + 2);
    const centre = x + barWidth / 2;
    const len = (Math.abs(v) / scale) * half;
    if (v > 0) {
      ops.push({ op: 'rect', x, y: zero - len, w: barWidth, h: len, fill: palette.accent });
      ops.push({ op: 'text', x: centre, y: zero - len - 3, text: `+${v}`, size: 9, fill: palette.textSecondary, align: 'center' });
    } else {
      ops.push({ op: 'rect', x, y: zero, w: barWidth, h: len, fill: palette.danger });
      ops.push({ op: 'text', x: centre, y: zero + len + 10, text: String(v), size: 9, fill: palette.textSecondary, align: 'center' });
    }
    ops.push({ op: 'text', x: centre, y: height - 5, text: hourLabel(hour), size: 9, fill: palette.textMuted, align: 'center' });
  });
  return { width, height, ops };
}

// ---- the manuscript's growth -----------------------------------------------------------

/** Indices of the points whose dates label the axis. */
export function growthLabelIndices(n: number): number[] {
  const step = Math.max(1, Math.floor(n / 6));
  const out: number[] = [];
  for (let i = 0; i < n; i += step) out.push(i);
  return out;
}

export function growthChart(
  history: readonly HistoryPoint[],
  frameWidth: number,
  palette: Palette = DEFAULT_PALETTE,
  formatNumber: (n: number) => string = (n) => n.toLocaleString()
): Chart {
  const width = frameWidth > 0 ? frameWidth : 600;
  const height = 200;
  const ops: DrawOp[] = [];
  const n = history.length;
  if (n < 2) return { width, height, ops };
  const left = 60;
  const top = 20;
  const plotWidth = width - 80;
  const plot = 150;
  const scale = Math.max(1, ...history.map((p) => p[1]));
  const yOf = (v: number) => top + plot * (1 - v / scale);

  for (let k = 0; k <= 4; k++) {
    const v = (scale * k) / 4;
    const y = yOf(v);
    ops.push({ op: 'line', x1: left, y1: y, x2: left + plotWidth, y2: y, stroke: palette.borderLight, width: 0.5 });
    ops.push({ op: 'text', x: left - 8, y: y + 4, text: formatNumber(Math.round(v)), size: 10, fill: palette.textMuted, align: 'right' });
  }

  const points = history.map((p, i): [number, number] => [left + (i / (n - 1)) * plotWidth, yOf(p[1])]);
  const bottom = top + plot;
  ops.push({ op: 'area', points: [...points, [points[n - 1][0], bottom], [points[0][0], bottom]], fill: GROWTH_FILL });
  ops.push({ op: 'polyline', points, stroke: palette.accent, width: 2 });

  for (const i of growthLabelIndices(n)) {
    const date = history[i][0];
    const dash = date.indexOf('-');
    ops.push({ op: 'text', x: points[i][0], y: height - 5, text: dash >= 0 ? date.slice(dash + 1) : date, size: 10, fill: palette.textMuted, align: 'center' });
  }
  return { width, height, ops };
}
