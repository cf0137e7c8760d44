// Canvas helpers shared by every chart painter: the backing store is sized
// to the device pixel ratio so lines and text drawn in CSS pixels stay sharp.

/** The device pixel ratio, or 1 where there is none (tests, a bad value). */
export function pixelRatio(): number {
  return typeof window !== 'undefined' && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
}

/**
 * Sizes a canvas to show width × height CSS pixels at a pixel ratio. The
 * backing store is only reallocated when its size changes; a redraw at the
 * same size must clear or fill what it paints over.
 */
export function fitCanvas(canvas: HTMLCanvasElement, width: number, height: number, ratio: number): void {
  const w = Math.round(width * ratio);
  const h = Math.round(height * ratio);
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
}

export interface LineOp {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  stroke: string;
  width: number;
  dash?: number[];
}

/** One straight line, dashed or not; the dash is reset afterwards. */
export function strokeLine(ctx: CanvasRenderingContext2D, op: LineOp): void {
  ctx.strokeStyle = op.stroke;
  ctx.lineWidth = op.width;
  ctx.setLineDash(op.dash ?? []);
  ctx.beginPath();
  ctx.moveTo(op.x1, op.y1);
  ctx.lineTo(op.x2, op.y2);
  ctx.stroke();
  ctx.setLineDash([]);
}

export type PathOp =
  | { op: 'polyline'; points: readonly (readonly [number, number])[]; stroke: string; width: number }
  | { op: 'area'; points: readonly (readonly [number, number])[]; fill: string };

/** A line through points, stroked with round joins, or the area it closes, filled. */
export function paintPath(ctx: CanvasRenderingContext2D, op: PathOp): void {
  if (op.points.length === 0) return;
  ctx.beginPath();
  ctx.moveTo(op.points[0][0], op.points[0][1]);
  for (let i = 1; i < op.points.length; i++) ctx.lineTo(op.points[i][0], op.points[i][1]);
  if (op.op === 'area') {
    ctx.closePath();
    ctx.fillStyle = op.fill;
    ctx.fill();
  } else {
    ctx.strokeStyle = op.stroke;
    ctx.lineWidth = op.width;
    ctx.lineJoin = 'round';
    ctx.stroke();
  }
}
