// The format page's Export tab without its markup: the EPUB and print PDF
// exports with their checks, dialogs and messages, and the rough size of an
// EPUB before it is built. The page holds one `ExportState` and renders it.
import { errorText } from '$lib/error-text';
import { exportEpub, exportFormatPdf, getActiveBook, getBookCover, getBookSetting, getImageBlob, validateEpubBytes } from '$lib/api';
import { saveDialog, writeFile } from '$lib/shell';
import { show_toast } from '$lib/toast';
import { fileOf } from './quick-export';
import type { EpubIssue } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { EpubIssue };

export type CompressionLevel = 'none' | 'minor' | 'balanced' | 'compact';

export interface CompressionRow {
  value: CompressionLevel;
  label: string;
  description: string;
  /** Longest edge in pixels the export scales down to; null for no limit. */
  longestEdge: number | null;
  /** Bytes per pixel a re-encoded picture is expected to take at most; null for no limit. */
  bytesPerPixel: number | null;
  factor: number;
}

export const COMPRESSION_LEVELS: CompressionRow[] = [
  { value: 'none', label: 'None', description: 'Original image bytes, no re-encoding.', longestEdge: null, bytesPerPixel: null, factor: 1 },
  {
    value: 'minor',
    label: 'Minor',
    description: 'JPEG Q90, max 2500px. Light touch — preserves quality, trims oversized images.',
    longestEdge: 2500,
    bytesPerPixel: 0.5,
    factor: 0.75
  },
  {
    value: 'balanced',
    label: 'Balanced',
    description: 'JPEG Q85, max 2000px. Usually shrinks images ~50%.',
    longestEdge: 2000,
    bytesPerPixel: 0.35,
    factor: 0.5
  },
  { value: 'compact', label: 'Compact', description: 'JPEG Q70, max 1500px. Aggressive, ~75% reduction.', longestEdge: 1500, bytesPerPixel: 0.18, factor: 0.25 }
];

const UNITS = ['B', 'KB', 'MB', 'GB'];

/** A byte count for people: "0 B", "5.0 B", "1.5 KB", "12 MB". */
export function formatBytes(n: number | null | undefined): string {
  if (!n) return '0 B';
  let value = n;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${UNITS[unit]}`;
}

const rowOf = (level: string) => COMPRESSION_LEVELS.find((r) => r.value === level) ?? COMPRESSION_LEVELS[0];

/** The expected size of one picture in the EPUB at a compression level. */
export function estimateImageBytes(stored: number, width: number, height: number, level: string): number {
  const row = rowOf(level);
  if (row.value === 'none' || width === 0 || height === 0 || row.longestEdge === null || row.bytesPerPixel === null) {
    return Math.ceil(stored * row.factor);
  }
  const larger = Math.max(width, height);
  const scale = larger > row.longestEdge ? row.longestEdge / larger : 1;
  const pixels = width * height * scale * scale;
  const perPixel = Math.min(stored / (width * height), row.bytesPerPixel);
  return Math.ceil(pixels * perPixel);
}

// The image-store addresses the back end replaces by packaged pictures.
const IMAGE_SRC = /<img\b[^>]*?\bsrc\s*=\s*["'](?:qwl-image:\/\/(?:localhost\/)?|https?:\/\/qwl-image\.localhost\/)(?:v\d+\/)?(\d+)["']/gi;

/** The ids of the stored pictures an HTML text shows, in order of first appearance. */
export function referencedImageIds(html: string): number[] {
  const ids: number[] = [];
  for (const m of html.matchAll(IMAGE_SRC)) {
    const id = Number(m[1]);
    if (!ids.includes(id)) ids.push(id);
  }
  return ids;
}

export interface ExportSizeEstimate {
  total: number;
  breakdown: { cover: number; images: number; text: number; overhead: number };
  imageCount: number;
  rawImagesBytes: number;
  rawCoverBytes: number;
  compressionLevel: string;
}

export interface StoredImage {
  data: ArrayLike<number>;
  mime: string;
}

export interface EstimateDeps {
  /** A stored picture; null or a failure when it cannot be read. */
  readImage: (id: number) => Promise<StoredImage | null>;
  /** The book's cover; null when it has none. */
  readCover: () => Promise<StoredImage | null>;
  /** Width and height of a picture; [0, 0] when it cannot be decoded. */
  dimensions: (bytes: Uint8Array, mime: string) => Promise<[number, number]>;
  /** A text's compressed size (default: `deflatedSize`). */
  compressedSize?: (text: string) => Promise<number>;
}

/** The archive's fixed files (package, navigation, container) with their entries. */
export const EPUB_OVERHEAD_BYTES = 2560;
/** Each content document's archive entry, XHTML wrapper and navigation lines. */
export const EPUB_DOCUMENT_BYTES = 400;
/** Each picture's archive entry and manifest line. */
export const EPUB_PICTURE_BYTES = 150;

/**
 * The bytes a text takes DEFLATE-compressed, as the EPUB's archive stores it;
 * 0.3 of its length where the page cannot compress.
 */
export async function deflatedSize(text: string): Promise<number> {
  if (typeof CompressionStream === 'undefined') return Math.ceil(text.length * 0.3);
  const packed = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate'));
  return (await new Response(packed).arrayBuffer()).byteLength;
}

/** The parts of an EPUB request whose texts the file holds. */
export interface RequestTexts {
  chapters: { html: string }[];
  front_pages: { html: string }[];
  back_pages: { html: string }[];
  css: string;
}

/**
 * Every text the export writes from a request, as it writes them: each
 * chapter with its heading, each matter page of the profile's book (the
 * contents page and picture pages included, with their pictures), and the
 * stylesheet. The estimate counts these, so the pictures of picture pages,
 * chapter headings and scene breaks are counted too.
 */
export function requestTexts(request: RequestTexts): string[] {
  return [...request.chapters.map((c) => c.html), ...request.front_pages.map((p) => p.html), ...request.back_pages.map((p) => p.html), request.css];
}

/** The rough size of the EPUB of these texts (`requestTexts`) at a compression level. */
export async function estimateExportSize(htmls: string[], level: string, deps: EstimateDeps): Promise<ExportSizeEstimate> {
  // The texts as the archive stores them, compressed one by one: a factor
  // on their length misjudged both small books (the fixed files) and prose
  // that packs well.
  const compressed = deps.compressedSize ?? deflatedSize;
  let textSize = 0;
  const ids: number[] = [];
  for (const html of htmls) {
    textSize += await compressed(html);
    for (const id of referencedImageIds(html)) if (!ids.includes(id)) ids.push(id);
  }
  let images = 0;
  let rawImagesBytes = 0;
  for (const id of ids) {
    let blob: StoredImage | null;
    try {
      blob = await deps.readImage(id);
    } catch {
      blob = null;
    }
    if (!blob) continue;
    const bytes = Uint8Array.from(blob.data);
    const [w, h] = await deps.dimensions(bytes, blob.mime || 'image/png');
    images += estimateImageBytes(bytes.length, w, h, level);
    rawImagesBytes += bytes.length;
  }
  let cover = 0;
  let rawCoverBytes = 0;
  try {
    const c = await deps.readCover();
    if (c && c.data.length > 0) {
      const bytes = Uint8Array.from(c.data);
      const [w, h] = await deps.dimensions(bytes, c.mime || 'image/png');
      cover = estimateImageBytes(bytes.length, w, h, level);
      rawCoverBytes = bytes.length;
    }
  } catch (error) {
    console.error('[format] estimateExportSize: cover read failed', error);
  }
  const text = Math.ceil(textSize);
  const overhead = EPUB_OVERHEAD_BYTES + htmls.length * EPUB_DOCUMENT_BYTES + (ids.length + (cover > 0 ? 1 : 0)) * EPUB_PICTURE_BYTES;
  return {
    total: cover + images + text + overhead,
    breakdown: { cover, images, text, overhead },
    imageCount: ids.length,
    rawImagesBytes,
    rawCoverBytes,
    compressionLevel: level
  };
}

/** A picture's size as the page's image decoder reads it. */
export async function browserImageDimensions(bytes: Uint8Array, mime: string): Promise<[number, number]> {
  try {
    const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type: mime }));
    const size: [number, number] = [bitmap.width, bitmap.height];
    bitmap.close();
    return size;
  } catch {
    return [0, 0];
  }
}

/** The estimate's readers through the commands. */
export const commandEstimateDeps: EstimateDeps = {
  readImage: (id) => getImageBlob(id),
  readCover: async () => {
    const cover = await getBookCover();
    return cover?.data ? { data: cover.data, mime: cover.mime_type ?? '' } : null;
  },
  dimensions: browserImageDimensions
};

// ---- the EPUB's messages ----------------------------------------------------------------

const plural = (n: number) => (n > 1 ? 's' : '');

/** What the panel and the toasts say about a validation: null texts when there is nothing to say. */
export function validationMessages(issues: EpubIssue[]): { errors: EpubIssue[]; warnings: EpubIssue[]; panel: string | null; toast: string | null } {
  const errors = issues.filter((i) => i.level === 'error');
  const warnings = issues.filter((i) => i.level === 'warning');
  if (errors.length > 0) {
    const n = errors.length;
    const list = errors
      .slice(0, 3)
      .map((e) => `${e.code}: ${e.message}`)
      .join(' | ');
    const more = n > 3 ? ` (+${n - 3} more)` : '';
    return {
      errors,
      warnings,
      panel: `Validation failed (${n} error${plural(n)}): ${list}${more}`,
      toast: `EPUB validation failed — ${n} error${plural(n)}. See console for details.`
    };
  }
  if (warnings.length > 0) return { errors, warnings, panel: null, toast: `EPUB exported with ${warnings.length} warning${plural(warnings.length)}` };
  return { errors, warnings, panel: null, toast: null };
}

export interface EpubMetadata {
  title: string;
  author: string;
  language: string;
  description: string;
}

/**
 * The book's title, author, language and description with their fallbacks.
 * The export names an unknown author; the preview leaves it empty.
 */
export async function epubMetadata(unknownAuthor = 'Unknown Author'): Promise<EpubMetadata> {
  const [book, author, language, description] = await Promise.all([
    getActiveBook(),
    getBookSetting('author_name'),
    getBookSetting('language'),
    getBookSetting('description')
  ]);
  return {
    title: book?.title || 'Untitled',
    author: author || unknownAuthor,
    language: (language ?? '').trim() || 'en',
    description: (description ?? '').trim()
  };
}

// ---- the two exports ------------------------------------------------------------------

/** The tab's state while the format page is open. */
export interface ExportState {
  exporting: boolean;
  exportError: string | null;
}

/**
 * The EPUB export: builds the request, exports, validates, and offers the
 * file for saving whatever the validation found.
 */
export async function saveEpubExport(state: ExportState, buildRequest: (metadata: EpubMetadata) => unknown): Promise<void> {
  if (state.exporting) return;
  state.exporting = true;
  state.exportError = null;
  try {
    const metadata = await epubMetadata();
    const bytes = await exportEpub(buildRequest(metadata) as never);
    const issues = (await validateEpubBytes(bytes)) ?? [];
    const said = validationMessages(issues);
    if (said.errors.length > 0) {
      console.error('[format] EPUB validation errors:', said.errors);
      state.exportError = said.panel;
      show_toast(said.toast!, 'error');
    } else if (said.warnings.length > 0) {
      console.warn('[format] EPUB validation warnings:', said.warnings);
      show_toast(said.toast!, 'info');
    }
    const path = await saveDialog({ title: 'Save EPUB', defaultPath: `${metadata.title}.epub`, filters: [{ name: 'EPUB', extensions: ['epub'] }] });
    if (path === null) return;
    await writeFile(path, bytes);
    if (said.errors.length > 0) show_toast(`EPUB saved (with errors) to ${fileOf(path)}`, 'error');
    else show_toast(`EPUB exported to ${fileOf(path)}`, 'success');
  } catch (error) {
    console.error('[format] epub export failed:', error);
    state.exportError = errorText(error);
    show_toast(`EPUB export failed: ${errorText(error)}`, 'error');
  } finally {
    state.exporting = false;
  }
}

/** The print PDF of a profile, typeset again by the back end; nothing while the preview has no pages. */
export async function savePdfExport(state: ExportState, profile: { id: number; name?: string | null }, pageCount: number): Promise<void> {
  if (state.exporting || pageCount === 0) return;
  state.exporting = true;
  state.exportError = null;
  try {
    const answer: ArrayLike<number> = await exportFormatPdf(profile.id);
    const path = await saveDialog({ title: 'Save PDF', defaultPath: `${profile.name || 'export'}.pdf`, filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    if (path === null) return;
    await writeFile(path, answer instanceof Uint8Array ? answer : Uint8Array.from(answer));
    show_toast(`PDF exported to ${fileOf(path)}`, 'success');
  } catch (error) {
    console.error('[format] export failed:', error);
    state.exportError = errorText(error);
    show_toast(`Export failed: ${errorText(error)}`, 'error');
  } finally {
    state.exporting = false;
  }
}
