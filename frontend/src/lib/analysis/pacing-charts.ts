// The pacing window: the book as one stream of sentence lengths, its chapter
// marks, the chart's geometry and drawing, and the hit test of a pointer.
import { cutText, firstChars, fitStream, mean, smooth, tooltipBox, type Chart, type DrawOp, type Measure, type Point } from './draw';
import type { PacingChapter } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { PacingChapter };

export interface SentencePoint {
  value: number;
  chapterId: number;
  chapterTitle: string;
  text: string;
  start: number;
}

export interface ChapterMark {
  title: string;
  index: number;
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** The reply's chapters; null when it is not a list. */
export function readPacing(v: unknown): PacingChapter[] | null {
  if (!Array.isArray(v)) return null;
  return v.filter(isObj).map((c) => ({
    chapter_id: typeof c.chapter_id === 'number' ? c.chapter_id : 0,
    chapter_title: String(c.chapter_title ?? ''),
    sentence_lengths: list(c.sentence_lengths).map((x) => (typeof x === 'number' ? x : 0)),
    sentence_starts: list(c.sentence_starts).map((x) => (typeof x === 'number' ? x : 0)),
    sentence_texts: list(c.sentence_texts).map((x) => String(x ?? '')),
  }));
}

export function sentencePoints(chapters: readonly PacingChapter[]): SentencePoint[] {
  const points: SentencePoint[] = [];
  for (const c of chapters) {
    c.sentence_lengths.forEach((value, k) => {
      points.push({
        value,
        chapterId: c.chapter_id,
        chapterTitle: c.chapter_title,
        text: c.sentence_texts[k] ?? '',
        start: c.sentence_starts[k] ?? 0,
      });
    });
  }
  return points;
}

export function chapterMarks(chapters: readonly PacingChapter[]): ChapterMark[] {
  const marks: ChapterMark[] = [];
  let index = 0;
  for (const c of chapters) {
    marks.push({ title: c.chapter_title, index });
    index += c.sentence_lengths.length;
  }
  return marks;
}

export const LEFT = 50;
export const TOP = 30;
export const PLOT_HEIGHT = 380;
export const HEIGHT = 470;

export interface PacingGeometry {
  width: number;
  step: number;
  max: number;
}

export function pacingGeometry(points: number, zoom: number, containerWidth: number, smoothed: readonly number[], comparison: readonly number[] | null): PacingGeometry {
  const width = Math.max(containerWidth > 0 ? containerWidth : 800, 60 + points * 4 * zoom);
  const step = (width - 70) / Math.max(points - 1, 1);
  let max = 1;
  for (const v of smoothed) max = Math.max(max, Math.ceil(v));
  if (comparison) for (const v of comparison) max = Math.max(max, Math.ceil(v));
  return { width, step, max };
}

export const xOf = (g: PacingGeometry, i: number) => LEFT + i * g.step;
export const yOf = (g: PacingGeometry, v: number) => TOP + PLOT_HEIGHT * (1 - v / g.max);

/** The comparison line: the stream fitted to the manuscript's points, then smoothed like them. */
export function comparisonLine(stream: readonly number[] | null, points: number, smoothing: number): number[] | null {
  if (!stream || stream.length === 0) return null;
  const fitted = fitStream(stream, points);
  return fitted.length > 0 ? smooth(fitted, smoothing) : null;
}

export interface PacingInput {
  values: readonly number[];
  smoothed: readonly number[];
  comparison: readonly number[] | null;
  comparisonTitle: string;
  marks: readonly ChapterMark[];
  zoom: number;
  containerWidth: number;
}

const GREY = '#9e9891';

export function pacingChart(input: PacingInput, measure: Measure): { chart: Chart; geometry: PacingGeometry } {
  const n = input.values.length;
  const g = pacingGeometry(n, input.zoom, input.containerWidth, input.smoothed, input.comparison);
  const right = g.width - 20;
  const bottom = TOP + PLOT_HEIGHT;
  const ops: DrawOp[] = [];
  for (let r = 0; r <= 5; r++) {
    const y = TOP + (PLOT_HEIGHT * r) / 5;
    ops.push({ op: 'line', x1: LEFT, y1: y, x2: right, y2: y, stroke: '#e5e1da', width: 0.5 });
    ops.push({ op: 'text', text: String(Math.round(g.max * (1 - r / 5))), x: LEFT - 6, y, size: 11, fill: GREY, align: 'right', baseline: 'middle' });
  }
  ops.push({ op: 'text', text: 'Words per sentence', x: 12, y: TOP + PLOT_HEIGHT / 2, size: 11, fill: GREY, align: 'center', baseline: 'middle', angle: -Math.PI / 2 });
  input.marks.forEach((m, i) => {
    const x = xOf(g, m.index);
    if (i > 0) ops.push({ op: 'line', x1: x, y1: TOP, x2: x, y2: bottom, stroke: 'rgba(45, 42, 38, 0.18)', width: 1, dash: [3, 3] });
    ops.push({ op: 'text', text: cutText(m.title, 28), x, y: bottom + 8, size: 11, fill: '#6b6560', align: 'right', baseline: 'middle', angle: -Math.PI / 2.4 });
  });
  const avg = mean(input.values);
  const avgY = yOf(g, avg);
  ops.push({ op: 'line', x1: LEFT, y1: avgY, x2: right, y2: avgY, stroke: '#7ba89e', width: 1.5, dash: [5, 5] });
  ops.push({ op: 'text', text: `avg ${avg.toFixed(1)}`, x: right - 4, y: avgY - 5, size: 11, fill: '#7ba89e', align: 'right' });
  const line: Point[] = input.smoothed.map((v, i) => [xOf(g, i), yOf(g, v)] as const);
  ops.push({ op: 'area', points: [[xOf(g, 0), bottom], ...line, [xOf(g, n - 1), bottom]], fill: 'rgba(45, 106, 94, 0.10)' });
  ops.push({ op: 'polyline', points: line, stroke: '#2d6a5e', width: 2 });
  if (input.comparison) {
    ops.push({ op: 'polyline', points: input.comparison.map((v, i) => [xOf(g, i), yOf(g, v)] as const), stroke: '#a85a04', width: 1.8 });
    const text = `${input.comparisonTitle} (squished)`;
    const tx = right - measure(text, 12);
    ops.push({ op: 'rect', x: tx - 20, y: 13, w: 14, h: 2, fill: '#a85a04' });
    ops.push({ op: 'text', text, x: tx, y: 14, size: 12, fill: '#a85a04', baseline: 'middle' });
  }
  return { chart: { width: g.width, height: HEIGHT, background: '#faf8f5', ops }, geometry: g };
}

/** The point under the pointer, or null when it is off the points or 40 px from the curve. */
export function pacingHit(x: number, y: number, g: PacingGeometry, smoothed: readonly number[]): number | null {
  const i = Math.round((x - LEFT) / g.step) || 0;
  if (i < 0 || i >= smoothed.length) return null;
  const dx = x - xOf(g, i);
  const dy = y - yOf(g, smoothed[i]);
  return Math.hypot(dx, dy) > 40 ? null : i;
}

export function pacingTooltip(p: SentencePoint): string {
  return `${p.value} ${p.value === 1 ? 'word' : 'words'} — ${p.chapterTitle}`;
}

/** The overlay of a pointed point: its dot and the tooltip kept inside the canvas. */
export function pacingOverlay(i: number, g: PacingGeometry, smoothed: readonly number[], point: SentencePoint, measure: Measure): Chart {
  const x = xOf(g, i);
  const y = yOf(g, smoothed[i]);
  const text = pacingTooltip(point);
  const w = measure(text, 12) + 16;
  const box = tooltipBox(x, y, w, 26, 10, g.width);
  return {
    width: g.width,
    height: HEIGHT,
    ops: [
      { op: 'circle', x, y, r: 5, fill: '#2d6a5e', ring: { stroke: '#ffffff', width: 2 } },
      { op: 'frame', x: box.x, y: box.y, w, h: 26, fill: 'rgba(45, 42, 38, 0.92)', stroke: 'none', radius: 4 },
      { op: 'text', text, x: box.x + 8, y: box.y + 13, size: 12, fill: '#ffffff', baseline: 'middle' },
    ],
  };
}

/** The passage a click on a point asks the editor for. */
export function pacingNavigation(p: SentencePoint) {
  return { chapterId: p.chapterId, searchText: firstChars(p.text, 60), charPosition: p.start };
}
