// The paragraphs window: the reply's shape, the verdict on a chapter's
// variation, the column heights and the comparison overlay's points.
import { firstChars, type Point } from './draw';
import type { Paragraph, ParagraphChapter } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { Paragraph, ParagraphChapter };

export const CHART_HEIGHT = 210;
export const PX_PER_PARAGRAPH = 28;
export const MIN_CHART_WIDTH = 300;

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The chapters of a `paragraph_length_analysis` reply; null when it has no chapter list. */
export function readParagraphReport(v: unknown): ParagraphChapter[] | null {
  if (!isObj(v) || !Array.isArray(v.chapters)) return null;
  return v.chapters.filter(isObj).map((c) => ({
    chapter_id: n(c.chapter_id),
    chapter_title: String(c.chapter_title ?? ''),
    paragraphs: (Array.isArray(c.paragraphs) ? c.paragraphs.filter(isObj) : []).map((p) => ({
      word_count: n(p.word_count),
      char_start: n(p.char_start),
      preview: String(p.preview ?? ''),
      monotonous: p.monotonous === true,
    })),
    total_paragraphs: n(c.total_paragraphs),
    avg_length: n(c.avg_length),
    std_dev: n(c.std_dev),
    variation_pct: n(c.variation_pct),
  }));
}

export function verdict(variationPct: number): string {
  if (variationPct < 25) return 'Very uniform';
  if (variationPct < 45) return 'Low variation';
  if (variationPct < 70) return 'Moderate variation';
  if (variationPct < 100) return 'Good variation';
  return 'High variation';
}

const greatest = (list: readonly { word_count: number }[]) => Math.max(1, ...list.map((p) => p.word_count));

/** The scale of a chapter's chart: its longest paragraph, or the comparison chapter's when longer. */
export function chartScale(own: readonly { word_count: number }[], comparison: readonly { word_count: number }[] | null): number {
  return comparison ? Math.max(greatest(own), greatest(comparison)) : greatest(own);
}

/** A column's height in per cent of the chart: never under 3 so that every paragraph shows. */
export function barPercent(wordCount: number, scale: number): number {
  return Math.max(3, (wordCount / scale) * 100);
}

export function minChartWidth(paragraphs: number): number {
  return Math.max(paragraphs * PX_PER_PARAGRAPH, MIN_CHART_WIDTH);
}

/**
 * The overlay's points: the comparison chapter's first N paragraphs over the
 * N slots of a chart W wide; none when there is nothing to lay over.
 */
export function overlayPoints(comparison: readonly { word_count: number }[], slots: number, width: number, scale: number): Point[] {
  if (width < 10 || slots < 1 || comparison.length === 0) return [];
  return comparison.slice(0, slots).map((p, k) => [((k + 0.5) * width) / slots, (1 - p.word_count / scale) * CHART_HEIGHT] as const);
}

export function tooltipTitle(index: number, wordCount: number): string {
  return `#${index + 1} - ${wordCount} words`;
}

export function tooltipPreview(preview: string): string {
  const cut = firstChars(preview, 60);
  return cut.length < preview.length ? `${cut}...` : preview;
}

/** What the editor searches for: the preview's first 60 characters, nothing added. */
export function searchText(preview: string): string {
  return firstChars(preview, 60);
}
