// The print preview's geometry and its lazy loading, without the page.
import type { CompileResult, CompileTiming, DepthReport } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { CompileTiming, DepthReport };
export type CompileReply = CompileResult;

export interface TrimProfile {
  trim_width_in?: number | null;
  trim_height_in?: number | null;
  print_layout_json?: string | null;
}

export const PX_PER_INCH = 72;

/** The bleed of a profile in inches: its print layout's `bleed_in` (0.125 when absent) while bleed is on, else 0. */
export function bleedOf(profile: TrimProfile): number {
  let doc: unknown;
  try {
    doc = JSON.parse(profile.print_layout_json ?? '');
  } catch {
    return 0;
  }
  if (doc === null || typeof doc !== 'object' || Array.isArray(doc)) return 0;
  const layout = doc as Record<string, unknown>;
  if (layout.bleed_enabled !== true) return 0;
  const bleed = layout.bleed_in;
  return typeof bleed === 'number' && Number.isFinite(bleed) && bleed >= 0 ? bleed : 0.125;
}

export interface FrameGeometry {
  bleed: number;
  /** Frame width in pixels. */
  width: number;
  /** CSS aspect ratio, width / height in inches. */
  aspect: string;
  /** Inset of the trim guides in pixels; 0 draws none. */
  guideInset: number;
  /** The same inset as a share of the frame's width and of its height, in per cent, for a frame drawn narrower. */
  guideX: number;
  guideY: number;
}

export function frameGeometry(profile: TrimProfile): FrameGeometry {
  const bleed = bleedOf(profile);
  const w = profile.trim_width_in ?? 6;
  const h = profile.trim_height_in ?? 9;
  return {
    bleed,
    width: (w + bleed) * PX_PER_INCH,
    aspect: `${w + bleed} / ${h + 2 * bleed}`,
    guideInset: bleed * PX_PER_INCH,
    guideX: (bleed / (w + bleed)) * 100,
    guideY: (bleed / (h + 2 * bleed)) * 100
  };
}

/** The outer side of a page, where its guide is drawn: even indexes are right-hand pages. */
export function outerSide(index: number): 'right' | 'left' {
  return index % 2 === 0 ? 'right' : 'left';
}

/** "Right" or "Left" for the page a section starts on; null when it is not placed. */
export function sectionSide(sectionPages: Record<string, number>, label: string): 'Right' | 'Left' | null {
  if (!Object.prototype.hasOwnProperty.call(sectionPages, label)) return null;
  return sectionPages[label] % 2 === 0 ? 'Right' : 'Left';
}

/** The pages to load for the visible ones: two more on either side, inside the book. */
export function pagesToLoad(visible: Iterable<number>, pageCount: number): number[] {
  const list = [...visible];
  if (list.length === 0 || pageCount <= 0) return [];
  const from = Math.max(0, Math.min(...list) - 2);
  const to = Math.min(pageCount - 1, Math.max(...list) + 2);
  const out: number[] = [];
  for (let i = from; i <= to; i++) out.push(i);
  return out;
}

/** A stored scroll offset; anything but a non-negative number reads as 0. */
export function parseScrollOffset(text: string | null | undefined): number {
  if (text === null || text === undefined || text.trim() === '') return 0;
  const v = Number(text);
  return Number.isFinite(v) && v >= 0 ? v : 0;
}

/** The offset restored after a compile: the pane's own when it is scrolled, else the stored one. */
export function offsetToRestore(current: number | null, stored: number): number {
  return current !== null && current > 0 ? current : stored;
}

/** The section pages of a reply; an absent map reads as empty. */
export function sectionPagesOf(reply: Pick<CompileReply, 'section_pages'>): Record<string, number> {
  return { ...(reply.section_pages ?? {}) };
}

/** The reply's notices that are texts; an absent list reads as none. */
export function noticesOf(reply: { notices?: readonly unknown[] | null }): string[] {
  return Array.isArray(reply.notices) ? reply.notices.filter((n): n is string => typeof n === 'string' && n !== '') : [];
}

/** The timing bar's items in their order. */
export function timingItems(t: Omit<CompileTiming, 'markup_len'>, pageCount: number): { text: string; title?: string }[] {
  // A time the back end could not measure comes as null and reads as 0.
  const r = (ms: number | null) => Math.round(ms ?? 0);
  return [
    { text: `${r(t.total_ms)}ms`, title: 'Total compile time' },
    { text: '|' },
    { text: `db:${r(t.db_load_ms)}`, title: 'DB load' },
    { text: `ydoc:${r(t.ydoc_extract_ms)}`, title: 'Y.Doc text extraction' },
    { text: `markup:${r(t.markup_build_ms)}`, title: 'Typst markup generation' },
    { text: `compile:${r(t.typst_compile_ms)}`, title: 'Typst compilation' },
    { text: '|' },
    { text: `${r(pageCount)} pages` }
  ];
}
