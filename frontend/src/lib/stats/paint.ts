// Paints a chart's drawing list on a canvas: the backing store is scaled to
// the device pixel ratio, so the list's CSS pixels stay sharp.
import { fitCanvas, paintPath, pixelRatio, strokeLine } from '../canvas';
import type { Chart, DrawOp } from './charts';

const FONT_FAMILY = '"Source Sans 3", system-ui';

export function paintChart(canvas: HTMLCanvasElement, chart: Chart, background: string): void {
  const ratio = pixelRatio();
  fitCanvas(canvas, chart.width, chart.height, ratio);
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  // The background may be see-through: what was painted before goes first.
  ctx.clearRect(0, 0, chart.width, chart.height);
  ctx.fillStyle = background;
  ctx.fillRect(0, 0, chart.width, chart.height);
  for (const op of chart.ops) draw(ctx, op);
}

function draw(ctx: CanvasRenderingContext2D, op: DrawOp): void {
  switch (op.op) {
    case 'rect':
      ctx.fillStyle = op.fill;
      ctx.beginPath();
      if (op.radius && typeof ctx.roundRect === 'function') ctx.roundRect(op.x, op.y, op.w, op.h, op.radius);
      else ctx.rect(op.x, op.y, op.w, op.h);
      ctx.fill();
      break;
    case 'text':
      ctx.fillStyle = op.fill;
      ctx.font = `${op.size}px ${FONT_FAMILY}`;
      ctx.textAlign = op.align;
      ctx.textBaseline = op.baseline ?? 'alphabetic';
      ctx.fillText(op.text, op.x, op.y);
      break;
    case 'line':
      strokeLine(ctx, op);
      break;
    case 'circle':
      ctx.fillStyle = op.fill;
      ctx.beginPath();
      ctx.arc(op.x, op.y, op.r, 0, Math.PI * 2);
      ctx.fill();
      break;
    case 'polyline':
    case 'area':
      paintPath(ctx, op);
      break;
  }
}
