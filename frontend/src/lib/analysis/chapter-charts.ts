// The chapter analysis window: summary figures, table rows and the geometry
// of its bar charts, with the comparison work's chapters beside the
// manuscript's while the comparison is shown.
import { cutText, type Chart, type DrawOp, type Measure } from './draw';
import type { ChapterRecord } from './window-comparison';

const COUNT = new Intl.NumberFormat('en-US');
const thousands = (n: number) => COUNT.format(n);

export const MANUSCRIPT_COLOUR = '#2d6a5e';
export const COMPARISON_COLOUR = '#a85a04';
const DIALOGUE_COLOUR = '#5a3a82';
const COMPARISON_DIALOGUE_COLOUR = '#e8a35c';
const BACKGROUND = '#faf8f5';
const VALUE_GREY = '#6b6560';
const TITLE_GREY = '#9e9891';
const PLOT = 220;
const BASE = 235;

/** Minutes at a reading speed, rounded up, as "2h 5m" or "45m". */
export function readingTime(words: number, speed: number): string {
  const m = Math.ceil(words / speed);
  const h = Math.floor(m / 60);
  return h > 0 ? `${h}h ${m % 60}m` : `${m}m`;
}

export interface Card {
  label: string;
  value: string;
}

export function summaryCards(chapters: readonly ChapterRecord[], speed: number): Card[] {
  const words = chapters.reduce((s, c) => s + c.total_words, 0);
  const dialogue = chapters.reduce((s, c) => s + c.dialogue_words, 0);
  const n = chapters.length;
  const avgSentence = n > 0 ? chapters.reduce((s, c) => s + c.avg_sentence_length, 0) / n : 0;
  return [
    { label: 'Total Words', value: thousands(words) },
    { label: 'Reading Time', value: readingTime(words, speed) },
    { label: 'Chapters', value: String(n) },
    { label: 'Dialogue', value: words > 0 ? `${Math.round((dialogue / words) * 100)}%` : '0%' },
    { label: 'Avg Words/Chapter', value: thousands(n > 0 ? Math.round(words / n) : 0) },
    { label: 'Avg Sentence Length', value: avgSentence.toFixed(1) },
  ];
}

export const TABLE_COLUMNS = [
  'Chapter',
  'Words',
  'Read Time',
  'Dialogue',
  'Narrative',
  'Dlg %',
  'Sentences',
  'Avg Sent Len',
  'Longest Sent',
  'Paragraphs',
  'Unique Words',
  'Vocab %',
] as const;

export function tableRow(c: ChapterRecord, speed: number): string[] {
  return [
    c.chapter_title,
    thousands(c.total_words),
    `${Math.ceil(c.total_words / speed)}m`,
    thousands(c.dialogue_words),
    thousands(c.narrative_words),
    `${c.total_words > 0 ? Math.round((c.dialogue_words / c.total_words) * 100) : 0}%`,
    String(c.sentence_count),
    c.avg_sentence_length.toFixed(1),
    String(c.longest_sentence),
    String(c.paragraph_count),
    thousands(c.unique_words),
    `${(c.vocabulary_density * 100).toFixed(0)}%`,
  ];
}

/** The value written above a bar: one decimal when fractional, else with thousands separators. */
export function barLabel(v: number): string {
  return Number.isInteger(v) ? thousands(v) : v.toFixed(1);
}

export interface BarGeometry {
  slots: number;
  barWidth: number;
  groupGap: number;
  groupWidth: number;
  width: number;
  height: number;
}

export function barGeometry(chapters: number, comparisonChapters: number | null, containerWidth: number): BarGeometry {
  let slots: number, barWidth: number, groupGap: number, groupWidth: number;
  if (comparisonChapters !== null && comparisonChapters > 0) {
    slots = Math.max(chapters, comparisonChapters);
    barWidth = Math.max(28, Math.min(46.8, (containerWidth - 100) / (slots * 2.5)));
    groupGap = Math.max(10, 0.7 * barWidth);
    groupWidth = 2 * barWidth + 1;
  } else {
    slots = chapters;
    barWidth = Math.max(44.8, Math.min(78, (containerWidth - 80) / slots));
    groupGap = 6;
    groupWidth = barWidth;
  }
  const width = Math.max(containerWidth, 70 + slots * (groupWidth + groupGap));
  return { slots, barWidth, groupGap, groupWidth, width, height: 330 };
}

export interface Series {
  values: number[];
  titles: string[];
}

export interface ComparedSeries extends Series {
  name: string;
}

function slotTitle(g: number, own: Series, other: Series | null): { text: string; fill: string } {
  if (g < own.titles.length) return { text: cutText(own.titles[g], 22), fill: TITLE_GREY };
  if (other && g < other.titles.length) return { text: cutText(other.titles[g], 22), fill: COMPARISON_COLOUR };
  return { text: `#${g + 1}`, fill: TITLE_GREY };
}

function titleOp(g: number, middle: number, y: number, own: Series, other: Series | null): DrawOp {
  const t = slotTitle(g, own, other);
  return { op: 'text', text: t.text, x: middle, y, size: 11, fill: t.fill, align: 'right', baseline: 'middle', angle: -Math.PI / 4 };
}

function legend(ops: DrawOp[], width: number, items: { fill: string; text: string; from: number }[]): void {
  for (const item of items) {
    const x = width - item.from;
    ops.push({ op: 'rect', x, y: 6, w: 12, h: 12, fill: item.fill });
    ops.push({ op: 'text', text: item.text, x: x + 16, y: 12, size: 11, fill: VALUE_GREY, baseline: 'middle' });
  }
}

/** One of the three bar charts; the comparison series sits right of the manuscript's in each slot. */
export function barChart(own: Series, comparison: ComparedSeries | null, containerWidth: number): Chart {
  const compared = comparison && comparison.values.length > 0 ? comparison : null;
  const g = barGeometry(own.values.length, compared ? compared.values.length : null, containerWidth);
  const ops: DrawOp[] = [];
  const max = Math.max(1, ...own.values, ...(compared ? compared.values : []));
  const bar = (x: number, v: number, fill: string, labelFill: string) => {
    const h = (v / max) * PLOT;
    ops.push({ op: 'rect', x, y: BASE - h, w: g.barWidth, h, fill });
    ops.push({ op: 'text', text: barLabel(v), x: x + g.barWidth / 2, y: BASE - h - 4, size: 10, fill: labelFill, align: 'center' });
  };
  for (let s = 0; s < g.slots; s++) {
    const x = 60 + s * (g.groupWidth + g.groupGap);
    if (s < own.values.length) bar(x, own.values[s], MANUSCRIPT_COLOUR, VALUE_GREY);
    if (compared && s < compared.values.length) bar(x + g.barWidth + 1, compared.values[s], COMPARISON_COLOUR, COMPARISON_COLOUR);
    ops.push(titleOp(s, x + g.groupWidth / 2, 245, own, compared));
  }
  if (compared) {
    legend(ops, g.width, [
      { fill: MANUSCRIPT_COLOUR, text: 'Manuscript', from: 240 },
      { fill: COMPARISON_COLOUR, text: compared.name, from: 140 },
    ]);
  }
  return { width: g.width, height: g.height, background: BACKGROUND, ops };
}

export interface SplitSeries {
  titles: string[];
  /** Per chapter: total, narrative and dialogue words. */
  chapters: { total: number; narrative: number; dialogue: number }[];
}

/** Share of a chapter's words, 0 for a chapter without words. */
export function share(words: number, total: number): number {
  return total > 0 ? (words / total) * 100 : 0;
}

/** The Narrative vs Dialogue chart: two bars a slot, four with a comparison. */
export function splitChart(own: SplitSeries, comparison: (SplitSeries & { name: string }) | null, containerWidth: number, measure: Measure): Chart {
  const compared = comparison && comparison.chapters.length > 0 ? comparison : null;
  const slots = compared ? Math.max(own.chapters.length, compared.chapters.length) : own.chapters.length;
  const perSlot = compared ? 4 : 2;
  const barWidth = compared
    ? Math.max(28, Math.min(39, (containerWidth - 100) / (slots * 5)))
    : Math.max(28, Math.min(46.8, (containerWidth - 100) / (slots * 2.5)));
  const groupWidth = perSlot * barWidth + (perSlot - 1);
  const groupGap = 1.4 * barWidth;
  const width = Math.max(containerWidth, 80 + slots * (groupWidth + groupGap));
  const ops: DrawOp[] = [];
  const bar = (x: number, words: number, total: number, fill: string) => {
    const h = (share(words, total) / 100) * PLOT;
    ops.push({ op: 'rect', x, y: BASE - h, w: barWidth, h, fill });
    const pct = Math.round((words / (total === 0 ? 1 : total)) * 100);
    ops.push({ op: 'text', text: `${pct}%`, x: x + barWidth / 2, y: BASE + 10, size: 9, fill, align: 'center' });
  };
  const titles = { values: [], titles: own.titles };
  const otherTitles = compared ? { values: [], titles: compared.titles } : null;
  for (let s = 0; s < slots; s++) {
    const x = 60 + s * (groupWidth + groupGap);
    const c = own.chapters[s];
    if (c) {
      bar(x, c.narrative, c.total, MANUSCRIPT_COLOUR);
      bar(x + barWidth + 1, c.dialogue, c.total, DIALOGUE_COLOUR);
    }
    const k = compared?.chapters[s];
    if (k) {
      bar(x + 2 * (barWidth + 1), k.narrative, k.total, COMPARISON_COLOUR);
      bar(x + 3 * (barWidth + 1), k.dialogue, k.total, COMPARISON_DIALOGUE_COLOUR);
    }
    ops.push(titleOp(s, x + groupWidth / 2, 258, titles, otherTitles));
  }
  const items = [
    { fill: MANUSCRIPT_COLOUR, text: 'Narrative' },
    { fill: DIALOGUE_COLOUR, text: 'Dialogue' },
  ];
  if (compared) {
    items.push({ fill: COMPARISON_COLOUR, text: `${compared.name} narrative` });
    items.push({ fill: COMPARISON_DIALOGUE_COLOUR, text: `${compared.name} dialogue` });
  }
  let x = width - (compared ? 480 : 180);
  for (const item of items) {
    ops.push({ op: 'rect', x, y: 6, w: 12, h: 12, fill: item.fill });
    ops.push({ op: 'text', text: item.text, x: x + 16, y: 12, size: 11, fill: VALUE_GREY, baseline: 'middle' });
    x += 16 + measure(item.text, 11) + 30;
  }
  return { width, height: 340, background: BACKGROUND, ops };
}

/** The four series of the window from the chapter records. */
export function chapterSeries(chapters: readonly ChapterRecord[]) {
  const titles = chapters.map((c) => c.chapter_title);
  return {
    words: { titles, values: chapters.map((c) => c.total_words) },
    sentence: { titles, values: chapters.map((c) => Math.round(c.avg_sentence_length * 10) / 10) },
    density: { titles, values: chapters.map((c) => Math.round(c.vocabulary_density * 100)) },
    split: { titles, chapters: chapters.map((c) => ({ total: c.total_words, narrative: c.narrative_words, dialogue: c.dialogue_words })) },
  };
}
