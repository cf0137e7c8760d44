// What the sprint pages show of finished sprints: the rows of the list, the
// report's figures and highlights, and the geometry of its two charts as
// drawing lists (paintChart puts them on a canvas). Nothing here touches the
// DOM; dates and numbers follow the locale given (the user's by default).
import type { Chart, DrawOp } from '$lib/stats/charts';
import type { Sprint } from '$lib/sprints/sprint.svelte';

/** The words committed in one 20-second window, by the second it ends. */
export interface Sample {
  end: number;
  words: number;
}

export interface ChapterWords {
  chapter_id: number;
  chapter_title: string;
  words: number;
}

/** The samples of a stored pace text, by end second; unreadable text gives none. */
export function parseSamples(text: string | null | undefined): Sample[] {
  try {
    const parsed = JSON.parse(text || '{}') as unknown;
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return [];
    return Object.entries(parsed as Record<string, unknown>)
      .map(([end, words]) => ({ end: Number(end), words: Number(words) }))
      .sort((a, b) => a.end - b.end);
  } catch {
    return [];
  }
}

/** The chapters that received words, most words first (ties keep their order); unreadable text gives none. */
export function parseChapters(text: string | null | undefined): ChapterWords[] {
  try {
    const parsed = JSON.parse(text || '[]') as unknown;
    if (!Array.isArray(parsed)) return [];
    return parsed
      .filter((c): c is ChapterWords => c !== null && typeof c === 'object' && Number(c.words) > 0)
      .map((c) => ({ chapter_id: c.chapter_id, chapter_title: typeof c.chapter_title === 'string' ? c.chapter_title : '', words: Number(c.words) }))
      .sort((a, b) => b.words - a.words);
  } catch {
    return [];
  }
}

function hasTarget(s: Pick<Sprint, 'target_words'>): s is { target_words: number } {
  return s.target_words !== null && s.target_words !== undefined && s.target_words !== 0;
}

export interface Figures {
  elapsedMinutes: number;
  averageWpm: number;
  peakWpm: number;
  goalWpm: number | null;
  mean: number;
  deviation: number;
  variation: number;
}

export function sprintFigures(s: Sprint, samples: readonly Sample[]): Figures {
  const elapsedMinutes = s.actual_seconds > 0 ? s.actual_seconds / 60 : 0;
  const n = samples.length;
  const most = n > 0 ? Math.max(...samples.map((x) => x.words)) : 0;
  const mean = n > 0 ? samples.reduce((sum, x) => sum + x.words, 0) / n : 0;
  const deviation = n > 0 ? Math.sqrt(samples.reduce((sum, x) => sum + (x.words - mean) ** 2, 0) / n) : 0;
  return {
    elapsedMinutes,
    averageWpm: elapsedMinutes > 0 ? s.words_written / elapsedMinutes : 0,
    peakWpm: most * 3,
    goalWpm: hasTarget(s) && s.target_minutes > 0 ? s.target_words / s.target_minutes : null,
    mean,
    deviation,
    variation: mean > 0 ? deviation / mean : 0
  };
}

export interface Highlight {
  label: string;
  icon: string;
  detail: string;
}

/** The highlights a sprint earned, in their fixed order. */
export function highlights(s: Sprint, samples: readonly Sample[], chapters: readonly ChapterWords[], locale?: string): Highlight[] {
  const out: Highlight[] = [];
  const w = s.words_written;
  const n = samples.length;
  const f = sprintFigures(s, samples);
  if (hasTarget(s) && w >= s.target_words) out.push({ label: 'Goal Smasher', icon: 'bi-bullseye', detail: 'Hit your word target' });
  if (hasTarget(s) && w >= 1.2 * s.target_words) {
    const o = Math.round((w / s.target_words - 1) * 100);
    out.push({ label: 'Overachiever', icon: 'bi-stars', detail: `${o}% beyond target` });
  }
  if (n >= 3 && f.mean > 0) {
    const k = samples.filter((x) => x.words >= 2 * f.mean).length;
    if (k > 0)
      out.push({ label: 'Burst', icon: 'bi-lightning-charge-fill', detail: `${k}${k > 1 ? ' windows' : ' window'} at 2× your average` });
  }
  if (n >= 4 && f.variation > 0 && f.variation < 0.3) out.push({ label: 'Sustained', icon: 'bi-water', detail: 'Remarkably steady pace' });
  if (n >= 3) {
    const g = Math.floor(n / 3);
    const meanOf = (part: readonly Sample[]) => part.reduce((sum, x) => sum + x.words, 0) / part.length;
    const a = meanOf(samples.slice(0, g));
    const b = meanOf(samples.slice(n - g));
    if (b > 1.2 * a && b > 0) out.push({ label: 'Strong Finish', icon: 'bi-flag-fill', detail: 'Closed faster than you opened' });
    else if (a > 1.2 * b && a > 0) out.push({ label: 'Fast Starter', icon: 'bi-rocket-takeoff-fill', detail: 'Out of the gate at full pace' });
  }
  if (chapters.length >= 2)
    out.push({ label: 'Cross-Chapter', icon: 'bi-arrow-left-right', detail: `Wrote across ${chapters.length} chapters` });
  if (s.paused_seconds === 0 && s.status === 'completed' && s.actual_seconds > 60)
    out.push({ label: 'No Breaks', icon: 'bi-check-circle-fill', detail: 'Never paused once' });
  if (w >= 500) out.push({ label: 'Wordsmith', icon: 'bi-pen-fill', detail: `${w.toLocaleString(locale)} words in one sprint` });
  return out;
}

// ---- texts --------------------------------------------------------------------------

/** 0 → "0s", 90 → "1m 30s", 1500 → "25m". */
export function formatDuration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const m = Math.floor(s / 60);
  const r = s - 60 * m;
  if (m === 0) return `${r}s`;
  if (r === 0) return `${m}m`;
  return `${m}m ${r}s`;
}

/** 75 → "1:15". */
export function chartTimeLabel(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function localMidnight(t: number): number {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/** "Today · 9:05 AM", "Yesterday · …", a short weekday within the week, else the short month and day. */
export function dateLabel(t: number | null | undefined, now: number = Date.now(), locale?: string): string {
  if (t === null || t === undefined) return '';
  const days = Math.round((localMidnight(now) - localMidnight(t)) / 86_400_000);
  const date = new Date(t);
  const time = date.toLocaleTimeString(locale, { hour: 'numeric', minute: '2-digit' });
  if (days === 0) return `Today · ${time}`;
  if (days === 1) return `Yesterday · ${time}`;
  if (days < 7) return `${date.toLocaleDateString(locale, { weekday: 'short' })} · ${time}`;
  return `${date.toLocaleDateString(locale, { month: 'short', day: 'numeric' })} · ${time}`;
}

/** The report's title: the weekday and month written out, day, year, hour and minutes. */
export function reportTitle(s: Sprint, locale?: string): string {
  return new Date(s.completed_at ?? s.created_at).toLocaleString(locale, {
    weekday: 'long',
    month: 'long',
    day: 'numeric',
    year: 'numeric',
    hour: 'numeric',
    minute: '2-digit'
  });
}

export interface ListRow {
  when: string;
  duration: string;
  words: string;
  rate: string;
  cutShort: boolean;
  goalHit: boolean;
}

export function listRow(s: Sprint, now: number = Date.now(), locale?: string): ListRow {
  const rate = s.actual_seconds > 0 ? (s.words_written / (s.actual_seconds / 60)).toFixed(1) : '0';
  return {
    when: dateLabel(s.completed_at ?? s.created_at, now, locale),
    duration: formatDuration(s.actual_seconds > 0 ? s.actual_seconds : s.target_minutes * 60),
    words: s.words_written.toLocaleString(locale),
    rate: `${rate} wpm`,
    cutShort: s.status === 'aborted',
    goalHit: hasTarget(s) && s.words_written >= s.target_words
  };
}

/** The pace a target asks for, or null unless both fields hold at least 1. */
export function paceNeeded(minutes: unknown, target: unknown): { perMinute: string; perWord: string } | null {
  const t = Number(minutes);
  const w = Number(target);
  if (minutes === '' || minutes === null || target === '' || target === null) return null;
  if (!(t >= 1) || !(w >= 1)) return null;
  const p = w / t;
  const q = 60 / p;
  return {
    perMinute: Number.isInteger(p) ? String(p) : p.toFixed(1),
    perWord: `${q >= 10 ? String(Math.round(q)) : q.toFixed(1)}s`
  };
}

export type StartCheck = { ok: true; minutes: number; words: number | null } | { ok: false; message: string };

/** The start form's fields checked as the start button does; an empty target means none. */
export function checkStart(minutes: unknown, target: unknown): StartCheck {
  const t = minutes === '' || minutes === null || minutes === undefined ? NaN : Number(minutes);
  if (!(t >= 1)) return { ok: false, message: 'Please enter a timer length of at least 1 minute' };
  if (target === '' || target === null || target === undefined) return { ok: true, minutes: t, words: null };
  const w = Number(target);
  if (!(w >= 1)) return { ok: false, message: 'Target words must be a positive number (or leave blank)' };
  return { ok: true, minutes: t, words: w };
}

// ---- charts -------------------------------------------------------------------------

export const CHART_HEIGHT = 220;
export const CHART_BACKGROUND = '#faf8f5';
const LEFT = 52;
const RIGHT = 18;
const TOP = 18;
const BOTTOM = 30;
const TEAL = '#2d6a5e';
const LIGHT_TEAL = '#9ecac2';
const AMBER = '#d97706';
const GRID = '#eeeae4';
const MUTED = '#9e9891';
const SECONDARY = '#6b6560';
const AXIS = '#d0ccc6';

interface Plot {
  width: number;
  left: number;
  right: number;
  top: number;
  bottom: number;
  w: number;
  h: number;
}

function plotOf(frameWidth: number): Plot {
  const width = frameWidth > 0 ? frameWidth : 700;
  const bottom = CHART_HEIGHT - BOTTOM;
  return { width, left: LEFT, right: width - RIGHT, top: TOP, bottom, w: width - LEFT - RIGHT, h: bottom - TOP };
}

function grid(p: Plot, top: number): DrawOp[] {
  const ops: DrawOp[] = [];
  for (let k = 0; k <= 4; k++) {
    const y = p.bottom - (p.h * k) / 4;
    ops.push({ op: 'line', x1: p.left, y1: y, x2: p.right, y2: y, stroke: GRID, width: 0.5 });
    ops.push({ op: 'text', x: p.left - 8, y, text: String(Math.round((top * k) / 4)), size: 10, fill: MUTED, align: 'right', baseline: 'middle' });
  }
  return ops;
}

function timeLabel(x: number, p: Plot, seconds: number): DrawOp {
  return { op: 'text', x, y: p.bottom + 6, text: chartTimeLabel(seconds), size: 9, fill: MUTED, align: 'center', baseline: 'top' };
}

function bottomEdge(p: Plot): DrawOp {
  return { op: 'line', x1: p.left, y1: p.bottom, x2: p.right, y2: p.bottom, stroke: AXIS, width: 1 };
}

/** Words per window as bars, against the goal pace per window when there is one. */
export function paceTimelineChart(s: Sprint, samples: readonly Sample[], frameWidth: number): Chart {
  const p = plotOf(frameWidth);
  const n = samples.length;
  const goal = hasTarget(s) && s.target_minutes > 0 ? (s.target_words * 20) / (s.target_minutes * 60) : null;
  const most = n > 0 ? Math.max(...samples.map((x) => x.words)) : 0;
  const top = Math.max(1, Math.ceil(1.18 * Math.max(most, goal ?? 0, 1)));
  const ops = grid(p, top);
  const slot = n > 0 ? p.w / n : p.w;
  const barWidth = Math.max(2, 0.72 * slot);
  samples.forEach((x, i) => {
    const h = Math.max(1, (x.words / top) * p.h);
    const fill = goal !== null && x.words >= goal ? TEAL : LIGHT_TEAL;
    ops.push({ op: 'rect', x: p.left + i * slot + (slot - barWidth) / 2, y: p.bottom - h, w: barWidth, h, fill });
  });
  if (goal !== null) {
    const y = p.bottom - (goal / top) * p.h;
    ops.push({ op: 'line', x1: p.left, y1: y, x2: p.right, y2: y, stroke: AMBER, width: 1.2, dash: [4, 4] });
    ops.push({ op: 'text', x: p.left + 4, y: y - 3, text: 'goal pace', size: 9, fill: AMBER, align: 'left' });
  }
  const every = Math.max(1, Math.floor(n / 8));
  samples.forEach((x, i) => {
    if (i % every === 0 || i === n - 1) ops.push(timeLabel(p.left + i * slot + slot / 2, p, x.end));
  });
  ops.push(bottomEdge(p));
  return { width: p.width, height: CHART_HEIGHT, ops };
}

/** The running word total over the sprint, against the steady pace to the target. */
export function cumulativeChart(s: Sprint, samples: readonly Sample[], frameWidth: number): Chart {
  const p = plotOf(frameWidth);
  const points: [number, number][] = [[0, 0]];
  let total = 0;
  for (const x of samples) {
    total += x.words;
    points.push([x.end, total]);
  }
  const last = points[points.length - 1];
  const span = Math.max(last[0], s.target_minutes * 60);
  const top = Math.max(last[1], hasTarget(s) ? s.target_words : 0, 1);
  const at = ([sec, words]: [number, number]): [number, number] => [
    p.left + (span > 0 ? sec / span : 0) * p.w,
    p.bottom - (words / top) * p.h
  ];
  const ops = grid(p, top);
  const goalLine = hasTarget(s) && s.target_minutes > 0;
  if (goalLine) {
    const [x1, y1] = at([0, 0]);
    const [x2, y2] = at([s.target_minutes * 60, s.target_words]);
    ops.push({ op: 'line', x1, y1, x2, y2, stroke: AMBER, width: 1.5, dash: [5, 4] });
  }
  const line = points.map(at);
  const end = line[line.length - 1];
  ops.push({ op: 'area', points: [...line, [end[0], p.bottom], [p.left, p.bottom]], fill: 'rgba(45, 106, 94, 0.12)' });
  ops.push({ op: 'polyline', points: line, stroke: TEAL, width: 2 });
  ops.push({ op: 'circle', x: end[0], y: end[1], r: 3.5, fill: TEAL });
  for (let k = 0; k <= 6; k++) ops.push(timeLabel(p.left + (p.w * k) / 6, p, (span * k) / 6));
  const legendY = p.top + 8;
  const legendX = p.left + 8;
  ops.push({ op: 'rect', x: legendX, y: legendY - 1, w: 14, h: 2, fill: TEAL });
  ops.push({ op: 'text', x: legendX + 18, y: legendY, text: 'actual', size: 10, fill: SECONDARY, align: 'left', baseline: 'middle' });
  if (goalLine) {
    const gx = legendX + 70;
    ops.push({ op: 'line', x1: gx, y1: legendY, x2: gx + 14, y2: legendY, stroke: AMBER, width: 1.5, dash: [4, 3] });
    ops.push({ op: 'text', x: gx + 18, y: legendY, text: 'goal pace', size: 10, fill: SECONDARY, align: 'left', baseline: 'middle' });
  }
  ops.push(bottomEdge(p));
  return { width: p.width, height: CHART_HEIGHT, ops };
}
