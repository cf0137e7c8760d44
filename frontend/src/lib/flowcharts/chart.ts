// The flow-chart editor's own rules, apart from the page so they can be
// tested alone: ids, reading and writing the stored document, card
// descriptions, new chart names, the keyboard zoom, and the geometry of lines
// (curves through bend points, segment midpoints, label points).

export type Point = { x: number; y: number };
export type Viewport = { x: number; y: number; zoom: number };
export type Side = 'top' | 'right' | 'bottom' | 'left';

/** A diagram document as the page keeps it; cards and lines are not checked. */
export interface DiagramDocument<N = unknown, E = unknown> {
  nodes: N[];
  edges: E[];
  viewport: Viewport;
}

export const EMPTY_VIEWPORT: Viewport = { x: 0, y: 0, zoom: 1 };

/**
 * A new card or line id: the prefix, up to 8 base-36 characters of a random
 * number and the last 4 base-36 digits of the time in milliseconds.
 */
export function makeId(prefix: string, random: () => number = Math.random, now: () => number = Date.now): string {
  const rand = random().toString(36).slice(2, 10);
  const time = now().toString(36).slice(-4);
  return `${prefix}${rand}${time}`;
}

/**
 * Reads a stored document: lists are taken when they are lists, a viewport
 * when present; text that is not JSON reads as the empty document.
 */
export function parseDiagramDocument(text: string): DiagramDocument {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { nodes: [], edges: [], viewport: { ...EMPTY_VIEWPORT } };
  }
  const doc = (parsed && typeof parsed === 'object' ? parsed : {}) as Record<string, unknown>;
  return {
    nodes: Array.isArray(doc.nodes) ? doc.nodes : [],
    edges: Array.isArray(doc.edges) ? doc.edges : [],
    viewport: doc.viewport ? (doc.viewport as Viewport) : { ...EMPTY_VIEWPORT }
  };
}

export const parseChartDocument = parseDiagramDocument;

/**
 * The stored text: keys nodes, edges, viewport in that order, no spaces. The
 * sizes the canvas measures on each card are its own and are not stored, so
 * opening a diagram does not change its document.
 */
export function serializeDiagramDocument(doc: DiagramDocument): string {
  const nodes = doc.nodes.map((n) => {
    if (!n || typeof n !== 'object' || !('measured' in n)) return n;
    const { measured: _measured, ...rest } = n as Record<string, unknown>;
    return rest;
  });
  return JSON.stringify({ nodes, edges: doc.edges, viewport: doc.viewport });
}

/** "Chart N" (or another prefix) for the smallest N from 1 not taken exactly. */
export function nextFreeName(prefix: string, taken: readonly string[]): string {
  const names = new Set(taken);
  for (let n = 1; ; n++) if (!names.has(`${prefix} ${n}`)) return `${prefix} ${n}`;
}

/** True when a description shows any text once its tags are gone. */
export function hasDescriptionText(description: string | null | undefined): boolean {
  if (!description) return false;
  return description.replace(/<[^>]*>/g, '').replace(/&nbsp;/g, ' ').replace(/&amp;/g, '&').trim() !== '';
}

// The tags the description editor writes; a text holding one of them is HTML.
const DESCRIPTION_TAG = /<\/?(p|br|strong|em|ul|ol|li|h[0-9]|div|span|s|del|u|b|i)(?=[\s/>])/i;

/** The tag names a description may keep (for the sanitiser). */
export const DESCRIPTION_TAGS = ['p', 'br', 'strong', 'em', 'ul', 'ol', 'li', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'div', 'span', 's', 'del', 'u', 'b', 'i'];

/** Editor HTML stays as it is; plain text becomes escaped paragraphs. */
export function toDescriptionHtml(description: string | null | undefined): string {
  if (!description) return '';
  if (DESCRIPTION_TAG.test(description)) return description;
  return description
    .split(/\r\n|\r|\n/)
    .map((line) =>
      line === ''
        ? '<p><br></p>'
        : `<p>${line.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')}</p>`
    )
    .join('');
}

export const KEY_ZOOM_STEP = 1.2;
export const KEY_ZOOM_MIN = 0.2;
export const KEY_ZOOM_MAX = 4;

/**
 * The viewport after a zoom key ("+"/"=" in, "-"/"_" out, "0" to 100 %),
 * keeping the flow point under the centre (cx, cy) of the canvas where it is;
 * null when the key is not a zoom key or the limited zoom does not change.
 */
export function keyboardZoom(vp: Viewport, key: string, cx: number, cy: number): Viewport | null {
  let zoom: number;
  if (key === '+' || key === '=') zoom = vp.zoom * KEY_ZOOM_STEP;
  else if (key === '-' || key === '_') zoom = vp.zoom / KEY_ZOOM_STEP;
  else if (key === '0') zoom = 1;
  else return null;
  zoom = Math.min(KEY_ZOOM_MAX, Math.max(KEY_ZOOM_MIN, zoom));
  if (zoom === vp.zoom) return null;
  const px = (cx - vp.x) / vp.zoom;
  const py = (cy - vp.y) / vp.zoom;
  return { x: cx - px * zoom, y: cy - py * zoom, zoom };
}

/** Where a new card goes: 200 and 120 flow units into the visible area. */
export function newCardPosition(vp: Viewport): Point {
  return { x: -vp.x / vp.zoom + 200, y: -vp.y / vp.zoom + 120 };
}

/** A line end with an arrow is moved this far. */
export const ARROW_INSET = 4;
const SIDE_DIR: Record<Side, Point> = { top: { x: 0, y: -1 }, right: { x: 1, y: 0 }, bottom: { x: 0, y: 1 }, left: { x: -1, y: 0 } };

/**
 * A line end moved for its arrow: outward along its side without bend points,
 * else towards the neighbouring bend point.
 */
export function insetEnd(end: Point, side: Side, neighbour: Point | null): Point {
  if (!neighbour) {
    const d = SIDE_DIR[side] ?? { x: 0, y: 0 };
    return { x: end.x + d.x * ARROW_INSET, y: end.y + d.y * ARROW_INSET };
  }
  const dx = neighbour.x - end.x;
  const dy = neighbour.y - end.y;
  const len = Math.hypot(dx, dy);
  if (len === 0) return { ...end };
  return { x: end.x + (dx / len) * ARROW_INSET, y: end.y + (dy / len) * ARROW_INSET };
}

const CURVATURE = 0.25;

function controlOffset(distance: number): number {
  return distance >= 0 ? 0.5 * distance : CURVATURE * 25 * Math.sqrt(-distance);
}

function controlPoint(p: Point, side: Side, other: Point): Point {
  switch (side) {
    case 'left':
      return { x: p.x - controlOffset(p.x - other.x), y: p.y };
    case 'right':
      return { x: p.x + controlOffset(other.x - p.x), y: p.y };
    case 'top':
      return { x: p.x, y: p.y - controlOffset(p.y - other.y) };
    default:
      return { x: p.x, y: p.y + controlOffset(other.y - p.y) };
  }
}

function fmt(n: number): string {
  return String(Math.round(n * 1000) / 1000);
}

function cubicMid(a: Point, c1: Point, c2: Point, b: Point): Point {
  return { x: (a.x + 3 * c1.x + 3 * c2.x + b.x) / 8, y: (a.y + 3 * c1.y + 3 * c2.y + b.y) / 8 };
}

export interface LinePath {
  path: string;
  /** One midpoint per segment (one segment without bend points). */
  midpoints: Point[];
}

/**
 * The path of a line from `start` (leaving its side) to `end`: without bend
 * points a cubic curve perpendicular to both sides; with bend points a smooth
 * curve through every one of them, one cubic per segment.
 */
export function linePath(start: Point, startSide: Side, end: Point, endSide: Side, waypoints: readonly Point[] = []): LinePath {
  if (waypoints.length === 0) {
    const c1 = controlPoint(start, startSide, end);
    const c2 = controlPoint(end, endSide, start);
    return {
      path: `M${fmt(start.x)},${fmt(start.y)} C${fmt(c1.x)},${fmt(c1.y)} ${fmt(c2.x)},${fmt(c2.y)} ${fmt(end.x)},${fmt(end.y)}`,
      midpoints: [cubicMid(start, c1, c2, end)]
    };
  }
  const pts = [start, ...waypoints, end];
  const at = (i: number) => pts[Math.min(pts.length - 1, Math.max(0, i))];
  let path = `M${fmt(start.x)},${fmt(start.y)}`;
  const midpoints: Point[] = [];
  for (let k = 0; k < pts.length - 1; k++) {
    const p0 = at(k - 1);
    const p1 = at(k);
    const p2 = at(k + 1);
    const p3 = at(k + 2);
    const c1 = { x: p1.x + (p2.x - p0.x) / 6, y: p1.y + (p2.y - p0.y) / 6 };
    const c2 = { x: p2.x - (p3.x - p1.x) / 6, y: p2.y - (p3.y - p1.y) / 6 };
    path += ` C${fmt(c1.x)},${fmt(c1.y)} ${fmt(c2.x)},${fmt(c2.y)} ${fmt(p2.x)},${fmt(p2.y)}`;
    midpoints.push(cubicMid(p1, c1, c2, p2));
  }
  return { path, midpoints };
}

/** The label's place along the line from 0 to 1: a number limited, "start", "end", else the middle. */
export function labelFraction(labelPosition: unknown): number {
  if (typeof labelPosition === 'number' && Number.isFinite(labelPosition)) return Math.min(1, Math.max(0, labelPosition));
  if (labelPosition === 'end') return 0.9;
  if (labelPosition === 'start') return 0.1;
  return 0.5;
}

/** The point at fraction f of the straight polyline through `points`. */
export function pointAlong(points: readonly Point[], f: number): Point {
  let total = 0;
  for (let i = 0; i + 1 < points.length; i++) total += Math.hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
  if (total === 0 || points.length < 2) return { ...points[0] };
  let left = f * total;
  for (let i = 0; i + 1 < points.length; i++) {
    const a = points[i];
    const b = points[i + 1];
    const len = Math.hypot(b.x - a.x, b.y - a.y);
    const last = i + 2 === points.length;
    if (left <= len || last) {
      if (len === 0) return { ...a };
      const t = Math.min(1, left / len);
      return { x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t };
    }
    left -= len;
  }
  return { ...points[points.length - 1] };
}

/**
 * Uploads the chosen files in order, skipping those that are not images;
 * the new ids in order, or null when an upload failed (then none is kept).
 */
export async function uploadPhotoBatch<F extends { type: string }>(
  files: readonly F[],
  upload: (file: F) => Promise<number>
): Promise<number[] | null> {
  const ids: number[] = [];
  for (const file of files) {
    if (!file.type.startsWith('image/')) continue;
    try {
      ids.push(await upload(file));
    } catch (error) {
      console.error('[flowchart] image upload failed:', error);
      return null;
    }
  }
  return ids;
}
