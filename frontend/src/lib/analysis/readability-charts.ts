// The readability window: the grade band, the comparison work's grades
// resampled onto the manuscript's chapters by their share of the words, and
// the overview and per-chapter sentence charts with their hit test.
import { cutText, firstChars, oneDecimal, smooth, tooltipBox, type Chart, type DrawOp, type Measure, type Point } from './draw';
import type { ChapterReadability, ReadabilityReport } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { ChapterReadability, ReadabilityReport };

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export function readReadability(v: unknown): ReadabilityReport | null {
  if (!isObj(v) || !Array.isArray(v.chapters)) return null;
  return {
    manuscript_grade: n(v.manuscript_grade),
    manuscript_words: n(v.manuscript_words),
    manuscript_sentences: n(v.manuscript_sentences),
    manuscript_syllables: n(v.manuscript_syllables),
    chapters: v.chapters.filter(isObj).map((c) => ({
      chapter_id: n(c.chapter_id),
      chapter_title: String(c.chapter_title ?? ''),
      grade_level: n(c.grade_level),
      total_words: n(c.total_words),
      total_sentences: n(c.total_sentences),
      total_syllables: n(c.total_syllables),
      avg_words_per_sentence: n(c.avg_words_per_sentence),
      avg_syllables_per_word: n(c.avg_syllables_per_word),
      sentence_grades: list(c.sentence_grades).map(n),
      sentence_starts: list(c.sentence_starts).map(n),
      sentence_texts: list(c.sentence_texts).map((t) => String(t ?? '')),
    })),
  };
}

/** The verbal band of a grade; each bound belongs to the band below it. */
export function gradeBand(grade: number): string {
  if (grade <= 0) return 'Very easy';
  if (grade <= 5) return 'Easy';
  if (grade <= 8) return 'Standard';
  if (grade <= 12) return 'Advanced';
  return 'Very complex';
}

export interface Contribution {
  chapter: number;
  grade: number;
  words: number;
}

export interface StandardisedPoint {
  value: number;
  /** The chapter's part of the manuscript, 0 to 1. */
  from: number;
  to: number;
  contributions: Contribution[];
}

export interface Standardised {
  userTotal: number;
  compTotal: number;
  points: StandardisedPoint[];
}

/**
 * Each user chapter covers a slice of the manuscript by its words, each
 * comparison chapter a slice of the work by its words; a user chapter's value
 * is the comparison grades weighted by the work's words in the overlap.
 * Null without comparison chapters.
 */
export function standardise(userWords: readonly number[], comparison: readonly { grade_level: number; total_words: number }[]): Standardised | null {
  if (comparison.length === 0) return null;
  const sumOr1 = (xs: readonly number[]) => xs.reduce((s, x) => s + x, 0) || 1;
  const A = sumOr1(userWords);
  const D = sumOr1(comparison.map((c) => c.total_words));
  const comp: { from: number; to: number }[] = [];
  let acc = 0;
  for (const c of comparison) {
    comp.push({ from: acc / D, to: (acc + c.total_words) / D });
    acc += c.total_words;
  }
  const points: StandardisedPoint[] = [];
  let before = 0;
  for (const a of userWords) {
    const from = before / A;
    const to = (before + a) / A;
    before += a;
    let weighted = 0;
    let weights = 0;
    const contributions: Contribution[] = [];
    comp.forEach((slice, j) => {
      const overlap = Math.min(to, slice.to) - Math.max(from, slice.from);
      if (overlap <= 0) return;
      const w = overlap * D;
      weighted += comparison[j].grade_level * w;
      weights += w;
      contributions.push({ chapter: j + 1, grade: comparison[j].grade_level, words: w });
    });
    points.push({ value: weights > 0 ? weighted / weights : 0, from, to, contributions });
  }
  return { userTotal: A, compTotal: D, points };
}

/** Writes how the series came about as one collapsed console group. */
export function logStandardised(s: Standardised, titles: readonly string[], compChapters: number): void {
  console.groupCollapsed(`[readability] standardised comparison: ${s.points.length} user chapters vs ${compChapters} comp chapters`);
  console.log('user words:', s.userTotal, 'comp words:', s.compTotal);
  s.points.forEach((p, i) => {
    console.groupCollapsed(
      `chapter ${i + 1} ${titles[i] ?? ''}: ${(p.from * 100).toFixed(1)}% – ${(p.to * 100).toFixed(1)}% → ${p.value.toFixed(2)}`,
    );
    console.table(p.contributions.map((c) => ({ comp_chapter: c.chapter, grade: c.grade, words: Math.round(c.words) })));
    console.groupEnd();
  });
  console.log('series:', s.points.map((p) => p.value));
  console.groupEnd();
}

const BG = '#faf8f5';
const GRID = '#e5e1da';
const AXIS = '#9e9891';
const BAR = '#2d6a5e';
const VALUE = '#2d2a26';
const TITLE = '#6b6560';
const AVG = '#7ba89e';
const COMP = '#a85a04';

export interface OverviewGeometry {
  width: number;
  barWidth: number;
  top: number;
}

export function overviewGeometry(chapters: readonly { grade_level: number }[], comparison: readonly number[] | null, containerWidth: number): OverviewGeometry {
  const count = chapters.length;
  const width = Math.max(containerWidth > 0 ? containerWidth : 700, 100 + 61.6 * count, 400);
  const barWidth = Math.max(6, (width - 100 - 4 * (count - 1)) / count);
  let top = 12;
  if (comparison && comparison.length > 0) top = Math.max(top, Math.ceil(Math.max(...comparison)) + 2);
  for (const c of chapters) top = Math.max(top, Math.ceil(c.grade_level) + 2);
  return { width, barWidth, top };
}

const PLOT_TOP = 25;
const PLOT = 200;

/** The chapter grades as bars, with the standardised comparison as a line through their centres. */
export function overviewChart(
  report: ReadabilityReport,
  comparison: { title: string; series: readonly number[] } | null,
  containerWidth: number,
): Chart {
  const chapters = report.chapters;
  const g = overviewGeometry(chapters, comparison?.series ?? null, containerWidth);
  const left = 40;
  const right = g.width - 60;
  const base = PLOT_TOP + PLOT;
  const yOf = (v: number) => base - (v / g.top) * PLOT;
  const ops: DrawOp[] = [];
  for (let v = 0; v <= g.top; v += 2) {
    ops.push({ op: 'line', x1: left, y1: yOf(v), x2: right, y2: yOf(v), stroke: GRID, width: 0.5 });
    ops.push({ op: 'text', text: String(v), x: left - 6, y: yOf(v), size: 10, fill: AXIS, align: 'right', baseline: 'middle' });
  }
  ops.push({ op: 'text', text: 'Grade level', x: 10, y: PLOT_TOP + PLOT / 2, size: 10, fill: AXIS, align: 'center', baseline: 'middle', angle: -Math.PI / 2 });
  const avgY = yOf(report.manuscript_grade);
  ops.push({ op: 'line', x1: left, y1: avgY, x2: right, y2: avgY, stroke: AVG, width: 1, dash: [5, 5] });
  ops.push({ op: 'text', text: `avg ${oneDecimal(report.manuscript_grade)}`, x: right + 4, y: avgY, size: 10, fill: AVG, baseline: 'middle' });
  const centre = (i: number) => left + i * (g.barWidth + 4) + g.barWidth / 2;
  const labelY: number[] = [];
  chapters.forEach((c, i) => {
    const h = Math.max(2, (c.grade_level / g.top) * PLOT);
    const x = left + i * (g.barWidth + 4);
    ops.push({ op: 'rect', x, y: base - h, w: g.barWidth, h, fill: BAR, topRadius: 3 });
    labelY[i] = base - h - 4;
    ops.push({ op: 'text', text: oneDecimal(c.grade_level), x: centre(i), y: labelY[i], size: 11, fill: VALUE, align: 'center' });
    ops.push({ op: 'text', text: cutText(c.chapter_title, 36), x: centre(i), y: base + 8, size: 10, fill: TITLE, align: 'right', baseline: 'middle', angle: (-75 * Math.PI) / 180 });
  });
  if (comparison && comparison.series.length > 0) {
    const points: Point[] = comparison.series.map((v, i) => [centre(i), yOf(v)] as const);
    ops.push({ op: 'polyline', points, stroke: COMP, width: 1.5 });
    points.forEach(([x, y], i) => {
      ops.push({ op: 'circle', x, y, r: 3, fill: COMP });
      const below = y + 14;
      // Above the dot when the label would run into the bar's own grade label.
      const ly = Math.abs(below - labelY[i]) < 12 ? y - 8 : below;
      const text = oneDecimal(comparison.series[i]);
      ops.push({ op: 'frame', x: x - 13, y: ly - 7, w: 26, h: 13, fill: '#ffffff', stroke: COMP, radius: 2 });
      ops.push({ op: 'text', text, x, y: ly, size: 9, fill: COMP, align: 'center', baseline: 'middle' });
    });
    ops.push({ op: 'rect', x: left + 4, y: 8, w: 14, h: 2, fill: COMP });
    ops.push({ op: 'text', text: `${comparison.title} (standardised)`, x: left + 22, y: 9, size: 11, fill: COMP, baseline: 'middle' });
  }
  return { width: g.width, height: 365, background: BG, ops };
}

export interface SentenceGeometry {
  width: number;
  step: number;
  top: number;
  raw: readonly number[];
  smoothed: number[];
}

const S_LEFT = 40;
const S_RIGHT = 15;
const S_TOP = 25;
const S_PLOT = 120;
export const SENTENCE_HEIGHT = 175;

export function sentenceGeometry(grades: readonly number[], smoothing: number, containerWidth: number): SentenceGeometry {
  const width = Math.max(containerWidth > 0 ? containerWidth : 700, 400);
  const smoothed = smooth(grades, smoothing);
  const step = (width - S_LEFT - S_RIGHT) / Math.max(grades.length - 1, 1);
  let top = 20;
  for (const v of smoothed) top = Math.max(top, Math.ceil(v));
  return { width, step, top, raw: grades, smoothed };
}

const sx = (g: SentenceGeometry, i: number) => S_LEFT + i * g.step;
const sy = (g: SentenceGeometry, v: number) => S_TOP + S_PLOT * (1 - v / g.top);

const BANDS: [number, number | null, string][] = [
  [0, 5, 'rgba(45, 106, 94, 0.04)'],
  [5, 8, 'rgba(90, 138, 60, 0.04)'],
  [8, 12, 'rgba(212, 165, 116, 0.04)'],
  [12, null, 'rgba(196, 94, 74, 0.04)'],
];

export function sentenceChart(g: SentenceGeometry, chapterGrade: number): Chart {
  const right = g.width - S_RIGHT;
  const ops: DrawOp[] = [];
  for (const [from, to, fill] of BANDS) {
    const y1 = sy(g, to ?? g.top);
    const y2 = sy(g, from);
    ops.push({ op: 'rect', x: S_LEFT, y: y1, w: right - S_LEFT, h: y2 - y1, fill });
  }
  for (let v = 0; v <= g.top; v += 4) {
    ops.push({ op: 'line', x1: S_LEFT, y1: sy(g, v), x2: right, y2: sy(g, v), stroke: GRID, width: 0.5 });
    ops.push({ op: 'text', text: String(v), x: S_LEFT - 5, y: sy(g, v), size: 9, fill: AXIS, align: 'right', baseline: 'middle' });
  }
  ops.push({ op: 'text', text: 'Grade level', x: 9, y: S_TOP + S_PLOT / 2, size: 9, fill: AXIS, align: 'center', baseline: 'middle', angle: -Math.PI / 2 });
  const avgY = sy(g, chapterGrade);
  ops.push({ op: 'line', x1: S_LEFT, y1: avgY, x2: right, y2: avgY, stroke: AVG, width: 1, dash: [4, 4] });
  ops.push({ op: 'text', text: `avg ${oneDecimal(chapterGrade)}`, x: right - 2, y: avgY - 4, size: 9, fill: AVG, align: 'right' });
  const line: Point[] = g.smoothed.map((v, i) => [sx(g, i), sy(g, v)] as const);
  const base = S_TOP + S_PLOT;
  ops.push({ op: 'area', points: [[sx(g, 0), base], ...line, [sx(g, line.length - 1), base]], fill: 'rgba(45, 106, 94, 0.08)' });
  ops.push({ op: 'polyline', points: line, stroke: BAR, width: 1.5 });
  ops.push({ op: 'text', text: `${g.raw.length} sentences`, x: S_LEFT, y: base + 20, size: 10, fill: AXIS });
  return { width: g.width, height: SENTENCE_HEIGHT, background: BG, ops };
}

/** The sentence under the pointer, or null when off the points or 30 px from the curve. */
export function sentenceHit(x: number, y: number, g: SentenceGeometry): number | null {
  const i = Math.round((x - S_LEFT) / g.step) || 0;
  if (i < 0 || i >= g.smoothed.length) return null;
  return Math.hypot(x - sx(g, i), y - sy(g, g.smoothed[i])) > 30 ? null : i;
}

export function sentenceOverlay(i: number, g: SentenceGeometry, measure: Measure): Chart {
  const x = sx(g, i);
  const y = sy(g, g.smoothed[i]);
  const text = `Grade ${oneDecimal(g.raw[i])} - click to go`;
  const w = measure(text, 11) + 12;
  const box = tooltipBox(x, y, w, 20, 8, g.width);
  return {
    width: g.width,
    height: SENTENCE_HEIGHT,
    ops: [
      { op: 'circle', x, y, r: 4, fill: BAR, ring: { stroke: '#ffffff', width: 1.5 } },
      { op: 'frame', x: box.x, y: box.y, w, h: 20, fill: 'rgba(45, 42, 38, 0.9)', stroke: 'none', radius: 3 },
      { op: 'text', text, x: box.x + 6, y: box.y + 10, size: 11, fill: '#ffffff', baseline: 'middle' },
    ],
  };
}

export function sentenceNavigation(c: ChapterReadability, i: number) {
  return { chapterId: c.chapter_id, searchText: firstChars(c.sentence_texts[i] ?? '', 60), charPosition: c.sentence_starts[i] ?? 0 };
}
