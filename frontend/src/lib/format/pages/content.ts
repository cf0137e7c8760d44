// The contents of the three kinds of matter page as their editors read and
// write them: rich-text documents (including older plain-text pages), the
// table-of-contents settings and the image-page settings.

export interface DocNode {
  type: string;
  attrs?: Record<string, unknown>;
  content?: DocNode[];
  text?: string;
  marks?: unknown[];
}

const paragraph = (text: string): DocNode => (text === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text }] });

function parsedObject(content: string): Record<string, unknown> | null {
  const trimmed = content.trim();
  if (!trimmed.startsWith('{')) return null;
  try {
    const value: unknown = JSON.parse(trimmed);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/**
 * The document a rich-text page opens with. A stored JSON document is used as
 * it is; older pages hold plain text with paragraphs split by blank lines,
 * and every word of it is kept as a paragraph of the new document.
 */
export function richTextStartDoc(content: string): DocNode {
  if (content === '') return { type: 'doc', content: [{ type: 'paragraph' }] };
  const parsed = parsedObject(content);
  if (parsed) return parsed as unknown as DocNode;
  return { type: 'doc', content: content.split('\n\n').map((piece) => paragraph(piece.trim())) };
}

/** Pasted plain text as paragraphs, one per line (CR LF or LF); empty lines stay as empty paragraphs. */
export function pastedLines(text: string): DocNode[] {
  return text.split(/\r?\n/).map(paragraph);
}

export const FONT_SIZES = ['8pt', '9pt', '10pt', '11pt', '12pt', '14pt', '16pt', '18pt', '24pt', '32pt', '40pt', '48pt', '56pt', '64pt', '72pt', '80pt', '90pt', '100pt'] as const;

export const MIN_IMAGE_WIDTH_PX = 40;

/** The stored width of an image dragged to `px` pixels. */
export function imageWidth(px: number): string {
  const width = Number.isFinite(px) ? Math.round(px) : MIN_IMAGE_WIDTH_PX;
  return `${Math.max(MIN_IMAGE_WIDTH_PX, width)}px`;
}

export type VerticalAlign = 'top' | 'center' | 'bottom';

export function startVerticalAlign(stored: string | null | undefined): VerticalAlign {
  return stored === 'center' || stored === 'bottom' ? stored : 'top';
}

// ---- table of contents --------------------------------------------------------

export interface TocSettings {
  toc_title: string;
  leader_style: string;
  title_font: string;
  item_spacing_em: number;
  vertical_align: string;
}

export const TOC_DEFAULTS: TocSettings = { toc_title: 'Contents', leader_style: 'dots', title_font: '', item_spacing_em: 0.5, vertical_align: 'top' };

export const LEADER_STYLES = [
  { value: 'dots', label: 'Dots' },
  { value: 'dashes', label: 'Dashes' },
  { value: 'none', label: 'None' }
] as const;

export const ITEM_SPACINGS = [
  { label: 'Tight', value: 0.15 },
  { label: 'Normal', value: 0.4 },
  { label: 'Relaxed', value: 0.8 },
  { label: 'Loose', value: 1.4 },
  { label: 'Wide', value: 2.25 }
] as const;

function pick<T>(value: unknown, fallback: T): T {
  return typeof value === typeof fallback && (typeof value !== 'number' || Number.isFinite(value)) ? (value as T) : fallback;
}

export function tocSettings(content: string): TocSettings {
  const parsed = parsedObject(content);
  if (!parsed) return { ...TOC_DEFAULTS };
  return {
    toc_title: pick(parsed.toc_title, TOC_DEFAULTS.toc_title),
    leader_style: pick(parsed.leader_style, TOC_DEFAULTS.leader_style),
    title_font: pick(parsed.title_font, TOC_DEFAULTS.title_font),
    item_spacing_em: pick(parsed.item_spacing_em, TOC_DEFAULTS.item_spacing_em),
    vertical_align: pick(parsed.vertical_align, TOC_DEFAULTS.vertical_align)
  };
}

export function tocContent(settings: TocSettings): string {
  const title = settings.toc_title.trim();
  return JSON.stringify({
    toc_title: title === '' ? 'Contents' : title,
    leader_style: settings.leader_style,
    title_font: settings.title_font,
    item_spacing_em: settings.item_spacing_em,
    vertical_align: settings.vertical_align
  });
}

/** The font a contents page falls back to: the typography document's, else the profile's body font. */
export function profileBodyFont(profile: { typography_json?: string | null; font_body?: string | null } | null): string {
  const typography = parsedObject(profile?.typography_json ?? '');
  if (typeof typography?.font === 'string' && typography.font !== '') return typography.font;
  if (profile?.font_body) return profile.font_body;
  return 'Liberation Serif';
}

// ---- image page --------------------------------------------------------------

export interface ImagePageSettings {
  spread: boolean;
  image_id: number | null;
  sizing: string;
  gutter_overlap_in: number;
}

export const IMAGE_PAGE_DEFAULTS: ImagePageSettings = { spread: false, image_id: null, sizing: 'fit-width', gutter_overlap_in: 0.25 };

export function imagePageSettings(content: string): ImagePageSettings {
  const parsed = parsedObject(content);
  if (!parsed) return { ...IMAGE_PAGE_DEFAULTS };
  const id = parsed.image_id;
  return {
    spread: pick(parsed.spread, IMAGE_PAGE_DEFAULTS.spread),
    image_id: typeof id === 'number' && Number.isInteger(id) ? id : null,
    sizing: pick(parsed.sizing, IMAGE_PAGE_DEFAULTS.sizing),
    gutter_overlap_in: pick(parsed.gutter_overlap_in, IMAGE_PAGE_DEFAULTS.gutter_overlap_in)
  };
}

/** A single page has no spine to overlap, so its overlap is stored as 0. */
export function imagePageContent(settings: ImagePageSettings): string {
  return JSON.stringify({
    spread: settings.spread,
    image_id: settings.image_id,
    sizing: settings.sizing,
    gutter_overlap_in: settings.spread ? settings.gutter_overlap_in : 0
  });
}

/** The image's fitness for print at the trim size, from its pixel size. */
export function resolutionNote(
  image: { width: number; height: number },
  trim: { width?: number | null; height?: number | null },
  spread: boolean
): { good: boolean; text: string } {
  const trimW = trim.width || 6;
  const trimH = trim.height || 9;
  const needW = Math.round(trimW * (spread ? 2 : 1) * 300);
  const needH = Math.round(trimH * 300);
  if (image.width >= needW && image.height >= needH) {
    return { good: true, text: `${image.width} x ${image.height}px — good for print at this size` };
  }
  const dpi = Math.min(Math.round(image.width / (trimW * (spread ? 2 : 1))), Math.round(image.height / trimH));
  return {
    good: false,
    text: `Image is ${image.width} x ${image.height}px (${dpi} DPI). For print quality at this trim size, ${needW} x ${needH}px (300 DPI) is recommended.`
  };
}

// ---- the editing surface ------------------------------------------------------

/** The rich-text editor's page imitation, as CSS lengths. */
export function surfaceStyle(profile: {
  trim_width_in?: number | null;
  trim_height_in?: number | null;
  margin_top_in?: number | null;
  margin_bottom_in?: number | null;
  margin_inside_in?: number | null;
  margin_outside_in?: number | null;
  font_size_pt?: number | null;
  line_spacing?: number | null;
} | null): { width: string; minHeight: string; padding: string; fontSize: string; lineHeight: string } {
  const n = (value: number | null | undefined, fallback: number) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback);
  // A margin of 0 is a real choice; only a missing one takes the default.
  const m = (value: number | null | undefined, fallback: number) => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : fallback);
  const top = m(profile?.margin_top_in, 0.875);
  const bottom = m(profile?.margin_bottom_in, 0.875);
  const inside = m(profile?.margin_inside_in, 0.875);
  const outside = m(profile?.margin_outside_in, 0.625);
  return {
    width: `${n(profile?.trim_width_in, 6)}in`,
    minHeight: `${n(profile?.trim_height_in, 9)}in`,
    padding: `${top}in ${outside}in ${bottom}in ${inside}in`,
    fontSize: `${n(profile?.font_size_pt, 11)}pt`,
    lineHeight: String(n(profile?.line_spacing, 1.4))
  };
}
