// The analysis windows draw their charts as lists of drawing steps in
// logical (CSS) pixels, computed by pure functions, and a thin painter puts a
// list on a canvas whose backing store is scaled by the device pixel ratio.
// Keeping geometry out of the painter lets the tests read what is drawn.

import { fitCanvas, paintPath, pixelRatio, strokeLine } from '../canvas';

export const CHART_FONT = "'Source Sans 3', system-ui, sans-serif";

export type Point = readonly [number, number];

export type DrawOp =
  | { op: 'rect'; x: number; y: number; w: number; h: number; fill: string; topRadius?: number }
  | { op: 'frame'; x: number; y: number; w: number; h: number; fill: string; stroke: string; radius: number }
  | {
      op: 'text';
      text: string;
      x: number;
      y: number;
      size: number;
      fill: string;
      align?: CanvasTextAlign;
      baseline?: CanvasTextBaseline;
      /** Turned by this angle (radians, clockwise positive) about (x, y). */
      angle?: number;
      bold?: boolean;
    }
  | { op: 'line'; x1: number; y1: number; x2: number; y2: number; stroke: string; width: number; dash?: number[] }
  | { op: 'circle'; x: number; y: number; r: number; fill: string; ring?: { stroke: string; width: number } }
  /** A line through points of rising x. */
  | { op: 'polyline'; points: Point[]; stroke: string; width: number }
  /** The area under a curve: points of rising x, the first and last on the base line. */
  | { op: 'area'; points: Point[]; fill: string };

export interface Chart {
  width: number;
  height: number;
  background?: string;
  ops: DrawOp[];
}

/** Width of a text at a size in pixels; the painter measures with the canvas, tests with a rule. */
export type Measure = (text: string, size: number) => number;

/** Browsers refuse canvases beyond this many physical pixels a side. */
export const MAX_CANVAS_SIDE = 32767;


/** Whether a chart of this logical size passes the browser's limit at a pixel ratio. */
export function tooLarge(width: number, height: number, ratio: number): boolean {
  return width * ratio > MAX_CANVAS_SIDE || height * ratio > MAX_CANVAS_SIDE;
}

export function fontOf(size: number, bold = false): string {
  return `${bold ? 'bold ' : ''}${size}px ${CHART_FONT}`;
}

/** A measure backed by a canvas context. */
export function canvasMeasure(ctx: CanvasRenderingContext2D): Measure {
  return (text, size) => {
    ctx.font = fontOf(size);
    return ctx.measureText(text).width;
  };
}

/**
 * Notes a chart larger than a browser canvas may be. Such a chart is still
 * drawn: the canvas holds only the part in view.
 */
export function warnIfTooLarge(chart: Chart, ratio: number, name: string): boolean {
  if (!tooLarge(chart.width, chart.height, ratio)) return false;
  console.warn(
    `[${name}] chart of ${Math.round(chart.width * ratio)} × ${Math.round(chart.height * ratio)} physical pixels exceeds ${MAX_CANVAS_SIDE}; drawn as it scrolls into view`,
  );
  return true;
}

/** The part of a chart a canvas shows: from x, this many logical pixels wide. */
export interface Viewport {
  x: number;
  width: number;
}

/**
 * Sizes the canvas for the chart (or for the part of it in view) at the
 * device pixel ratio and paints it. A wide chart is painted only where it
 * is seen: a canvas as wide as the whole chart could pass the browser's
 * limit and costs a redraw of every pixel on each change.
 */
export function paintChart(canvas: HTMLCanvasElement, chart: Chart, ratio: number = pixelRatio(), name = 'chart', view?: Viewport): void {
  const shown = view ?? { x: 0, width: chart.width };
  if (tooLarge(shown.width, chart.height, ratio)) {
    // Drawn all the same: the browser may refuse or clip it, which is better than nothing.
    console.warn(`[${name}] canvas of ${Math.round(shown.width * ratio)} × ${Math.round(chart.height * ratio)} physical pixels exceeds ${MAX_CANVAS_SIDE}`);
  }
  // paintOps clears or fills the view, so a redraw at the same size keeps the backing store.
  fitCanvas(canvas, shown.width, chart.height, ratio);
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  paintOps(ctx, chart, ratio, shown);
}

/** Paints a chart on a context already sized for it (or for the viewport). */
export function paintOps(ctx: CanvasRenderingContext2D, chart: Chart, ratio: number, view: Viewport = { x: 0, width: chart.width }): void {
  ctx.setTransform(ratio, 0, 0, ratio, view.x === 0 ? 0 : -view.x * ratio, 0);
  if (chart.background) {
    ctx.fillStyle = chart.background;
    ctx.fillRect(view.x, 0, view.width, chart.height);
  } else ctx.clearRect(view.x, 0, view.width, chart.height);
  const left = view.x;
  const right = view.x + view.width;
  for (const op of chart.ops) {
    if (!offView(op, left, right)) drawOp(ctx, cull(op, left, right));
  }
}

// Texts may be turned, so they count as seen within this distance of the view.
const TEXT_REACH = 400;

function offView(op: DrawOp, left: number, right: number): boolean {
  switch (op.op) {
    case 'rect':
    case 'frame':
      return op.x + op.w < left || op.x > right;
    case 'text':
      return op.x < left - TEXT_REACH || op.x > right + TEXT_REACH;
    case 'line':
      return Math.max(op.x1, op.x2) < left || Math.min(op.x1, op.x2) > right;
    case 'circle':
      return op.x + op.r < left || op.x - op.r > right;
    default:
      return false;
  }
}

/** The points of a line or area that reach into [left, right], one beyond on each side. */
export function visiblePoints(points: readonly Point[], left: number, right: number): { from: number; to: number } {
  let from = 0;
  while (from < points.length - 1 && points[from + 1][0] < left) from++;
  let to = points.length - 1;
  while (to > from && points[to - 1][0] > right) to--;
  return { from, to };
}

function cull(op: DrawOp, left: number, right: number): DrawOp {
  if (op.op !== 'polyline' && op.op !== 'area') return op;
  const { from, to } = visiblePoints(op.points, left, right);
  if (from === 0 && to === op.points.length - 1) return op;
  const kept = op.points.slice(from, to + 1);
  if (op.op === 'polyline') return { ...op, points: kept };
  // The cut area still closes along its base line.
  const base = op.points[0][1];
  return { ...op, points: [[kept[0][0], base], ...kept, [kept[kept.length - 1][0], base]] };
}

function drawOp(ctx: CanvasRenderingContext2D, op: DrawOp): void {
  switch (op.op) {
    case 'rect':
      ctx.fillStyle = op.fill;
      ctx.beginPath();
      if (op.topRadius && typeof ctx.roundRect === 'function') {
        const r = Math.min(op.topRadius, op.w / 2, op.h);
        ctx.roundRect(op.x, op.y, op.w, op.h, [r, r, 0, 0]);
      } else ctx.rect(op.x, op.y, op.w, op.h);
      ctx.fill();
      break;
    case 'frame':
      ctx.beginPath();
      if (typeof ctx.roundRect === 'function') ctx.roundRect(op.x, op.y, op.w, op.h, op.radius);
      else ctx.rect(op.x, op.y, op.w, op.h);
      ctx.fillStyle = op.fill;
      ctx.fill();
      if (op.stroke !== 'none') {
        ctx.strokeStyle = op.stroke;
        ctx.lineWidth = 1;
        ctx.stroke();
      }
      break;
    case 'text':
      ctx.save();
      ctx.fillStyle = op.fill;
      ctx.font = fontOf(op.size, op.bold);
      ctx.textAlign = op.align ?? 'left';
      ctx.textBaseline = op.baseline ?? 'alphabetic';
      if (op.angle) {
        ctx.translate(op.x, op.y);
        ctx.rotate(op.angle);
        ctx.fillText(op.text, 0, 0);
      } else ctx.fillText(op.text, op.x, op.y);
      ctx.restore();
      break;
    case 'line':
      strokeLine(ctx, op);
      break;
    case 'circle':
      ctx.beginPath();
      ctx.arc(op.x, op.y, op.r, 0, Math.PI * 2);
      ctx.fillStyle = op.fill;
      ctx.fill();
      if (op.ring) {
        ctx.strokeStyle = op.ring.stroke;
        ctx.lineWidth = op.ring.width;
        ctx.stroke();
      }
      break;
    case 'polyline':
    case 'area':
      paintPath(ctx, op);
      break;
  }
}

// ---- shared arithmetic --------------------------------------------------------------

/**
 * Moving average of width w: each point becomes the mean of the points from
 * floor(w / 2) before to as many after, the window cut at the ends.
 */
export function smooth(values: readonly number[], width: number): number[] {
  if (width <= 1 || values.length === 0) return values.slice();
  const h = Math.floor(width / 2);
  const prefix = new Float64Array(values.length + 1);
  for (let i = 0; i < values.length; i++) prefix[i + 1] = prefix[i] + values[i];
  const out = new Array<number>(values.length);
  for (let t = 0; t < values.length; t++) {
    const a = Math.max(0, t - h);
    const b = Math.min(values.length - 1, t + h);
    out[t] = (prefix[b + 1] - prefix[a]) / (b - a + 1);
  }
  return out;
}

/**
 * Squeezes or stretches a stream of l values onto m points: point t is the
 * mean of the stream's share [floor(t·l/m), max(that + 1, floor((t+1)·l/m))).
 */
export function fitStream(stream: readonly number[], m: number): number[] {
  const l = stream.length;
  if (l === 0 || m <= 0) return [];
  const out = new Array<number>(m);
  for (let t = 0; t < m; t++) {
    const a = Math.floor((t * l) / m);
    const b = Math.min(Math.max(a + 1, Math.floor(((t + 1) * l) / m)), l);
    let sum = 0;
    for (let i = a; i < b; i++) sum += stream[i];
    out[t] = b > a ? sum / (b - a) : 0;
  }
  return out;
}

export function mean(values: readonly number[]): number {
  if (values.length === 0) return 0;
  let sum = 0;
  for (const v of values) sum += v;
  return sum / values.length;
}

/** The first max characters and "…" when the text is longer. */
export function cutText(text: string, max: number): string {
  const chars = Array.from(text);
  return chars.length > max ? chars.slice(0, max).join('') + '…' : text;
}

/** The first max characters, nothing added. */
export function firstChars(text: string, max: number): string {
  const chars = Array.from(text);
  return chars.length > max ? chars.slice(0, max).join('') : text;
}

export function oneDecimal(n: number): string {
  return n.toFixed(1);
}

const RGB = /^#?([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/;

/** Red, green and blue of six hexadecimal digits ("#" optional); grey for anything else. */
export function rgbOf(color: string): [number, number, number] {
  const m = RGB.exec(color);
  if (!m) return [100, 100, 100];
  return [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)];
}

export function rgba(rgb: readonly [number, number, number], alpha: number): string {
  return `rgba(${rgb[0]}, ${rgb[1]}, ${rgb[2]}, ${alpha})`;
}

/** The width a chart's container gives, or a fallback when it gives none yet. */
export function widthOr(width: number | null | undefined, fallback: number): number {
  return width !== null && width !== undefined && width > 0 ? width : fallback;
}

/** A number of a record, 0 when missing or not finite. */
export function num(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

export function isFiniteNumber(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

/**
 * A tooltip box kept inside the canvas: centred on x, its bottom `gap`
 * above y, or its top `gap` below y when there is no room above.
 */
export function tooltipBox(
  x: number,
  y: number,
  w: number,
  h: number,
  gap: number,
  canvasWidth: number,
): { x: number; y: number; below: boolean } {
  const left = Math.min(Math.max(0, x - w / 2), Math.max(0, canvasWidth - w));
  const above = y - gap - h;
  return above >= 0 ? { x: left, y: above, below: false } : { x: left, y: y + gap, below: true };
}
