// The entity heatmap window: the ids of its address, the reply's shape, and
// the geometry of the chapter grid and the sentence timeline.
import { rgbOf, rgba, type Chart, type DrawOp } from './draw';
import type { Heatmap, HeatmapEntity } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { HeatmapEntity, Heatmap };

/** The entity ids of the `entities` parameter: pieces that are not whole numbers are dropped. */
export function parseEntityIds(param: string | null): number[] {
  if (param === null) return [];
  const ids: number[] = [];
  for (const piece of param.split(',')) {
    const t = piece.trim();
    if (t === '') continue;
    const n = Number(t);
    if (Number.isSafeInteger(n)) ids.push(n);
  }
  return ids;
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const numbers = (v: unknown): number[] => (Array.isArray(v) ? v.map((x) => (typeof x === 'number' && Number.isFinite(x) ? x : 0)) : []);

/** The reply with every list present; null when it is not an object. */
export function readHeatmap(v: unknown): Heatmap | null {
  if (!isObj(v)) return null;
  const list = (x: unknown) => (Array.isArray(x) ? x.filter(isObj) : []);
  return {
    chapters: list(v.chapters).map((c) => ({ id: Number(c.id), title: String(c.title ?? '') })),
    entities: list(v.entities).map((e) => ({
      id: Number(e.id),
      name: String(e.name ?? ''),
      color: String(e.color ?? ''),
      entity_type: String(e.entity_type ?? ''),
    })),
    chapter_grid: Array.isArray(v.chapter_grid) ? v.chapter_grid.map(numbers) : [],
    sentence_grid: Array.isArray(v.sentence_grid) ? v.sentence_grid.map(numbers) : [],
    sentence_chapter_breaks: numbers(v.sentence_chapter_breaks),
    total_sentences: typeof v.total_sentences === 'number' ? v.total_sentences : 0,
  };
}

const BACKGROUND = '#faf8f5';
const GREY = '#6b6560';

export function cellWidth(containerWidth: number, chapters: number): number {
  return Math.max(40, Math.min(80, (containerWidth - 190) / chapters));
}

/** Opacity of a cell's colour: 0.1 at the least, 0.95 at the scale's maximum. */
export function cellOpacity(value: number, max: number): number {
  return 0.1 + (0.85 * value) / max;
}

export function cellTextColour(value: number, max: number): string {
  return value / max > 0.5 ? '#fff' : GREY;
}

export function gridChart(h: Heatmap, containerWidth: number): Chart {
  const n = h.chapters.length;
  const cw = cellWidth(containerWidth, n);
  const width = 150 + n * cw + 20;
  const height = 80 + h.entities.length * 36 + 20;
  const ops: DrawOp[] = [];
  h.chapters.forEach((c, col) => {
    ops.push({ op: 'text', text: c.title, x: 150 + col * cw + cw / 2, y: 72, size: 11, fill: GREY, angle: -Math.PI / 4 });
  });
  let max = 1;
  for (const row of h.chapter_grid) for (const v of row) max = Math.max(max, v);
  h.entities.forEach((e, row) => {
    const y = 80 + row * 36;
    // The name keeps the colour text as given; canvas ignores a colour it cannot read.
    ops.push({ op: 'text', text: e.name, x: 140, y: y + 18, size: 12, fill: e.color, align: 'right', baseline: 'middle' });
    const rgb = rgbOf(e.color);
    const values = h.chapter_grid[row] ?? [];
    for (let col = 0; col < n; col++) {
      const v = values[col] ?? 0;
      const x = 150 + col * cw;
      if (v === 0) {
        ops.push({ op: 'rect', x: x + 1, y: y + 1, w: cw - 2, h: 34, fill: '#f0ede8' });
      } else {
        ops.push({ op: 'rect', x: x + 1, y: y + 1, w: cw - 2, h: 34, fill: rgba(rgb, cellOpacity(v, max)) });
        ops.push({ op: 'text', text: String(v), x: x + cw / 2, y: y + 18, size: 10, fill: cellTextColour(v, max), align: 'center', baseline: 'middle' });
      }
    }
  });
  return { width, height, background: BACKGROUND, ops };
}

export function tickWidth(containerWidth: number, total: number): number {
  return Math.max(1, Math.min(4, (containerWidth - 190) / total));
}

/** The sentence timeline; null when the book has no sentences. */
export function timelineChart(h: Heatmap, containerWidth: number): Chart | null {
  const total = h.total_sentences;
  if (total <= 0) return null;
  const tw = tickWidth(containerWidth, total);
  const width = 150 + total * tw + 20;
  const height = 30 + h.entities.length * 40 + 20;
  const ops: DrawOp[] = [];
  h.sentence_chapter_breaks.forEach((b, i) => {
    const x = 150 + b * tw;
    ops.push({ op: 'line', x1: x, y1: 30, x2: x, y2: height - 10, stroke: '#e5e1da', width: 0.5 });
    ops.push({ op: 'text', text: h.chapters[i]?.title ?? '', x: x + 3, y: 24, size: 9, fill: '#9e9891' });
  });
  h.entities.forEach((e, row) => {
    const y = 30 + row * 40;
    ops.push({ op: 'text', text: e.name, x: 142, y: y + 20, size: 11, fill: e.color, align: 'right', baseline: 'middle' });
    ops.push({ op: 'rect', x: 150, y: y + 2, w: total * tw, h: 36, fill: '#f5f2ed' });
    const cells = h.sentence_grid[row];
    if (!cells) return;
    const fill = rgba(rgbOf(e.color), 1);
    for (let s = 0; s < cells.length && s < total; s++) {
      if (cells[s] === 1) ops.push({ op: 'rect', x: 150 + s * tw, y: y + 2, w: Math.max(tw, 1), h: 36, fill });
    }
  });
  return { width, height, background: BACKGROUND, ops };
}
