// The XHTML body fragments of an EPUB: chapter headings drawn from the
// profile's chapter-heading settings, chapter bodies from their content
// documents (main text only), the small-capitals lead-in, scene-break
// images, the matter pages, and the last pass that makes it all XHTML.
import { yXmlFragmentToProsemirrorJSON } from '@tiptap/y-tiptap';

import { schemeUrlFor, usesHttpSchemeOrigin } from '$lib/api/schemes';
import { createYDoc, type DocBytes } from '$lib/editor/ydoc';
import { cssNumber, fontFamilyStyle, numberOr, readImageId, readNumber, safeAlign } from './css-values';
import { buildDoc, chapterSchema, docToHtml, escapeAttr, escapeHtmlText, pageSchema, type WriteOptions } from './doc-html';
import { applyPlaces, setNumber, styleDeclaration, type SettingsGroup } from './ebook-settings';
import { mainTextDoc, type PMJson } from './main-text';

export { escapeHtmlText } from './doc-html';

/** A chapter as `get_chapters` answers it; the fields the book reads. */
export interface BookChapter {
  id: number;
  title?: string | null;
  subtitle?: string | null;
  content?: DocBytes;
  updated_at?: string | null;
  chapter_image_id?: number | null;
  exclude_from_numbering?: boolean | null;
  use_title_as_number?: boolean | null;
}

/** A front or back matter page as `get_format_pages` answers it. */
export interface BookPage {
  id: number;
  page_role?: string | null;
  title?: string | null;
  content?: string | null;
  position?: string | null;
  ebook_metadata_tag?: string | null;
}

/**
 * The address of an image of the image store inside a book: always the
 * platform's own qwl-image URL (never a test host's stand-in), which the
 * export replaces by the packaged picture.
 */
export function epubImageUrl(id: number): string {
  const ua = typeof navigator !== 'undefined' ? navigator.userAgent : '';
  return schemeUrlFor('qwl-image', `/v1/${id}`, usesHttpSchemeOrigin(ua), { schemeBase: null });
}

const WRITE: WriteOptions = { imageUrl: epubImageUrl };

const ONES = [
  'Zero', 'One', 'Two', 'Three', 'Four', 'Five', 'Six', 'Seven', 'Eight', 'Nine', 'Ten',
  'Eleven', 'Twelve', 'Thirteen', 'Fourteen', 'Fifteen', 'Sixteen', 'Seventeen', 'Eighteen', 'Nineteen'
];
const TENS = ['', '', 'Twenty', 'Thirty', 'Forty', 'Fifty', 'Sixty', 'Seventy', 'Eighty', 'Ninety'];

/** English words for 0 to 999 ("Twenty-one", "One Hundred Five"); other numbers in digits. */
export function numberToWords(n: number): string {
  if (!Number.isInteger(n) || n < 0 || n >= 1000) return String(n);
  if (n < 20) return ONES[n];
  if (n < 100) return TENS[Math.floor(n / 10)] + (n % 10 ? `-${ONES[n % 10].toLowerCase()}` : '');
  const rest = n % 100;
  return `${ONES[Math.floor(n / 100)]} Hundred` + (rest ? ` ${numberToWords(rest)}` : '');
}

const ROMAN: [number, string][] = [
  [1000, 'M'], [900, 'CM'], [500, 'D'], [400, 'CD'], [100, 'C'], [90, 'XC'],
  [50, 'L'], [40, 'XL'], [10, 'X'], [9, 'IX'], [5, 'V'], [4, 'IV'], [1, 'I']
];

export function toRoman(n: number): string {
  let rest = Math.floor(n);
  let out = '';
  for (const [value, letters] of ROMAN) {
    while (rest >= value) {
      out += letters;
      rest -= value;
    }
  }
  return out;
}

export function formatChapterNumber(n: number, format: unknown): string {
  switch (format) {
    case 'none':
      return '';
    case 'numeric':
      return String(n);
    case 'chapter_numeric':
      return `Chapter ${n}`;
    case 'word':
      return numberToWords(n);
    case 'chapter_word':
      return `Chapter ${numberToWords(n)}`;
    case 'roman':
      return toRoman(n);
    case 'chapter_roman':
      return `Chapter ${toRoman(n)}`;
    default:
      return `Chapter ${n}`;
  }
}

/** One number per chapter: null for one excluded from numbering, else the running count from 1. */
export function chapterNumbers(chapters: Pick<BookChapter, 'exclude_from_numbering'>[]): (number | null)[] {
  let n = 0;
  return chapters.map((c) => (c.exclude_from_numbering ? null : ++n));
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** A percentage width: the value as a number (`fallback` when it is not one or 0), clamped. */
function widthPct(v: unknown, fallback: number, max: number): number {
  return clamp(readNumber(v) || fallback, 1, max);
}

/** The inline style of the number, title or subtitle line of a heading. */
export function headingTextStyle(s: SettingsGroup, part: 'number' | 'title' | 'subtitle'): string {
  let style = 'margin:0;text-indent:0;';
  const align = safeAlign(s[`${part}_align`]);
  if (align) style += `text-align:${align};`;
  const size = setNumber(s[`${part}_size_pt`]);
  if (size !== undefined) style += `font-size:${cssNumber(size)}pt;`;
  style += fontFamilyStyle(s[`${part}_font`]);
  const tracking = setNumber(s[`${part}_tracking_em`]);
  if (tracking !== undefined) style += `letter-spacing:${cssNumber(tracking)}em;`;
  return style + styleDeclaration(s[`${part}_style`]);
}

const styled = (tag: string, style: string, inner = '') => `<${tag} style="${escapeAttr(style)}">${inner}</${tag}>`;

/** The heading block of one chapter; `number` is null for a chapter excluded from numbering. */
export function renderChapterHeadingHtml(chapter: BookChapter, number: number | null, s: SettingsGroup): string {
  let imageId: number | null = null;
  if (s.image_enabled === true) {
    const own = s.image_individual === true ? readImageId(chapter.chapter_image_id) : null;
    imageId = own ?? readImageId(s.image_default_id);
  }
  const url = imageId === null ? null : epubImageUrl(imageId);
  const position = url === null ? null : s.image_position;

  let inlineImage = '';
  if (url !== null) {
    const margin =
      s.image_align === 'left' ? 'margin:0.5em auto 0.5em 0;' : s.image_align === 'right' ? 'margin:0.5em 0 0.5em auto;' : 'margin:0.5em auto;';
    const w = widthPct(s.image_width_pct, 50, 150);
    inlineImage = `<img src="${escapeAttr(url)}" alt="" style="${escapeAttr(`display:block;width:${cssNumber(w)}%;max-width:100%;${margin}`)}">`;
  }

  let numberText = '';
  if (s.number_enabled === true && s.number_format !== 'none') {
    if (number !== null) numberText = formatChapterNumber(number, s.number_format);
    else if (chapter.use_title_as_number && s.title_enabled !== true) numberText = chapter.title ?? '';
  }
  const numberHtml = numberText !== '' ? styled('p', headingTextStyle(s, 'number'), escapeHtmlText(numberText)) : '';
  const title = chapter.title ?? '';
  const titleHtml =
    s.title_enabled === true && title !== ''
      ? styled(
          'p',
          headingTextStyle(s, 'title') + (numberHtml ? `margin-top:${cssNumber(numberOr(s.space_number_title_em, 1.5))}em;` : ''),
          escapeHtmlText(title)
        )
      : '';
  const subtitle = chapter.subtitle ?? '';
  const subtitleHtml =
    s.subtitle_enabled === true && subtitle !== ''
      ? styled(
          'p',
          headingTextStyle(s, 'subtitle') +
            (titleHtml || numberHtml ? `margin-top:${cssNumber(numberOr(s.space_title_subtitle_em, 0.8))}em;` : ''),
          escapeHtmlText(subtitle)
        )
      : '';
  const thickness = cssNumber(numberOr(s.rule_thickness_pt, 0.5));
  const ruleAbove = s.rule_above === true ? styled('div', `border-top:${thickness}pt solid currentColor;margin:0 0 0.75em 0;`) : '';
  const ruleBelow = s.rule_below === true ? styled('div', `border-top:${thickness}pt solid currentColor;margin:0.75em 0 0 0;`) : '';
  const outer = `margin:2em 0 ${cssNumber(numberOr(s.space_after_heading_em, 3))}em 0;`;
  const open = `<div class="ebook-chapter-heading" style="${escapeAttr(outer)}">`;

  if (position === 'cover_heading' && url !== null) {
    const colour = s.image_light_text === true ? '#ffffff' : 'inherit';
    const cover = `background:url('${url.replace(/'/g, '%27')}') center/cover no-repeat;padding:4em 1.5em;min-height:180px;color:${colour};`;
    return `${open}${ruleAbove}${styled('div', cover, numberHtml + titleHtml + subtitleHtml)}${ruleBelow}</div>`;
  }
  const at = (p: string) => (position === p ? inlineImage : '');
  const block =
    open +
    ruleAbove +
    at('above_number') +
    numberHtml +
    at('between_number_title') +
    titleHtml +
    at('between_title_subtitle') +
    subtitleHtml +
    at('below_heading') +
    ruleBelow +
    '</div>';
  if (position === 'dedicated_page' && url !== null) {
    const w = widthPct(s.image_width_pct, 80, 100);
    const page =
      '<div class="ebook-dedicated-image-page" style="page-break-before:always;page-break-after:always;break-before:page;break-after:page;display:flex;align-items:center;justify-content:center;height:400px;margin:3em 0;overflow:hidden;">' +
      `<img src="${escapeAttr(url)}" alt="" style="width:${cssNumber(w)}%;max-width:100%;max-height:100%;height:auto;object-fit:contain;"></div>`;
    return page + block;
  }
  return block;
}

// The converted bodies, by chapter id, for as long as the page lives.
const htmlCache = new Map<number, { key: string; html: string }>();

/** Forgets every converted chapter body. */
export function clearChapterHtmlCache(): void {
  htmlCache.clear();
}

function byteLength(bytes: DocBytes): number {
  return bytes ? bytes.length : 0;
}

/** The ProseMirror JSON of a stored chapter document, as the Yjs binding reads it. */
export function chapterDocJson(bytes: DocBytes): PMJson {
  const { ydoc, fragment } = createYDoc(bytes);
  try {
    return yXmlFragmentToProsemirrorJSON(fragment) as PMJson;
  } finally {
    ydoc.destroy();
  }
}

/** The body of a chapter from its content document; "<p></p>" when it cannot be read. */
export function chapterToHtml(chapter: BookChapter): string {
  const key = `${chapter.id}:${chapter.updated_at}:${byteLength(chapter.content)}`;
  const cached = htmlCache.get(chapter.id);
  if (cached && cached.key === key) return cached.html;
  let html: string;
  try {
    html = docToHtml(buildDoc(chapterSchema, mainTextDoc(chapterDocJson(chapter.content))), WRITE);
  } catch (error) {
    console.error('[format] chapterToHtml failed for chapter', chapter.id, chapter.title, error);
    return '<p></p>';
  }
  htmlCache.set(chapter.id, { key, html });
  return html;
}

// The tags and text runs of an HTML text, with the first `n` words of its
// text runs wrapped in the lead-in span.
function wrapLeadWords(html: string, n: number): string {
  let count = 0;
  return html.replace(/(<[^>]*>)|([^<]+)/g, (whole, tag: string | undefined) => {
    if (tag !== undefined) return whole;
    return whole.replace(/\S+/g, (word) => (count < n ? (count++, `<span class="sc-lead">${word}</span>`) : word));
  });
}

const PARAGRAPH = /<p\b([^>]*)>([\s\S]*?)<\/p>/gi;

/** The body with its first words in small capitals, as the paragraph settings choose. */
export function applySmallCapsLead(html: string, p: SettingsGroup): string {
  const n = readNumber(p.small_caps_words) ?? 0;
  if (p.small_caps_enabled !== true || !(n > 0)) return html;
  const places = applyPlaces(p.apply_when);
  let out = html;
  if (places.breaks) {
    out = out.replace(
      /(<hr\b[^>]*>\s*<p\b[^>]*>)([\s\S]*?)(<\/p>)/gi,
      (_m, open: string, inner: string, close: string) => open + wrapLeadWords(inner, n) + close
    );
  }
  if (places.chapter) {
    let done = false;
    out = out.replace(PARAGRAPH, (whole, attrs: string, inner: string) => {
      if (done || inner.replace(/<[^>]*>/g, '').trim() === '') return whole;
      done = true;
      // Already led in after a scene break that opens the body.
      if (inner.includes('class="sc-lead"')) return whole;
      return `<p${attrs}>${wrapLeadWords(inner, n)}</p>`;
    });
  }
  return out;
}

/** Every scene break as the break image, when the break style is "image" with an image. */
export function replaceSceneBreaksWithImage(html: string, b: SettingsGroup): string {
  const id = readImageId(b.image_id);
  if (b.style !== 'image' || id === null) return html;
  const above = cssNumber(readNumber(b.space_above_em) ?? 0);
  const below = cssNumber(readNumber(b.space_below_em) ?? 0);
  const w = cssNumber(widthPct(b.image_width_pct, 25, 100));
  const image =
    `<div class="scene-break-img" style="text-align:center;margin:${above}em 0 ${below}em 0;">` +
    `<img src="${escapeAttr(epubImageUrl(id))}" alt="" style="display:inline-block;width:${w}%;max-width:100%;height:auto;vertical-align:middle;"/></div>`;
  return html.replace(/<hr(?=[\s/>])[^>]*>/gi, image);
}

function readPageSettings(content: string | null | undefined): Record<string, unknown> {
  const text = (content ?? '').trim();
  if (!text.startsWith('{')) return {};
  try {
    const v = JSON.parse(text) as unknown;
    return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** The contents page: one link per chapter, to the chapter files of the book. */
export function tocPageHtml(page: BookPage, chapters: Pick<BookChapter, 'title'>[]): string {
  if (chapters.length === 0) return '<p>No chapters</p>';
  const s = readPageSettings(page.content);
  const title = typeof s.toc_title === 'string' ? s.toc_title : 'Contents';
  const spacing = Math.round(numberOr(s.item_spacing_em, 0.5) * 16);
  const v = s.vertical_align === 'center' ? 'display: flex; flex-direction: column; justify-content: center; min-height: 80%;' : '';
  const items = chapters
    .map(
      (c, i) =>
        `<li style="margin-bottom: ${spacing}px;"><a href="chapter_${String(i).padStart(2, '0')}.xhtml">${escapeHtmlText(c.title)}</a></li>`
    )
    .join('');
  return (
    `<nav class="ebook-toc" style="${escapeAttr(v)}">` +
    `<h2 style="${escapeAttr(`text-align: center; ${fontFamilyStyle(s.title_font)}`)}">${escapeHtmlText(title)}</h2>` +
    `<ol style="list-style: none; padding: 0;">${items}</ol></nav>`
  );
}

/** An image page: the picture centred, or "<p>No image</p>". */
export function imagePageHtml(page: BookPage): string {
  let id: number | null = null;
  try {
    const v = JSON.parse(page.content ?? '') as unknown;
    if (v !== null && typeof v === 'object') id = readImageId((v as Record<string, unknown>).image_id);
  } catch {
    id = null;
  }
  if (id === null) return '<p>No image</p>';
  const alt = escapeHtmlText(page.title).replace(/"/g, '&quot;');
  return `<div class="ebook-map" style="text-align: center;"><img src="${escapeAttr(epubImageUrl(id))}" alt="${alt}" style="max-width: 100%; height: auto;" /></div>`;
}

/** A free-form page: the page editor's JSON document, or plain text in paragraphs. */
export function pageToHtml(page: BookPage): string {
  const content = page.content ?? '';
  const trimmed = content.trim();
  if (trimmed === '') return '';
  if (trimmed.startsWith('{')) {
    try {
      return docToHtml(buildDoc(pageSchema, JSON.parse(trimmed) as PMJson), WRITE);
    } catch (error) {
      console.error('[format] pageToHtml failed for page', page.id, page.title, error);
      return '';
    }
  }
  return content
    .split('\n\n')
    .map((piece) => `<p style="text-indent:0;">${escapeHtmlText(piece.trim())}</p>`)
    .join('\n');
}

/** The inner fragment of a matter page by its role. */
export function matterPageInnerHtml(page: BookPage, chapters: Pick<BookChapter, 'title'>[]): string {
  if (page.page_role === 'toc') return tocPageHtml(page, chapters);
  if (page.page_role === 'map') return imagePageHtml(page);
  return pageToHtml(page);
}

const VOID_TAG = /<(?:area|base|br|col|embed|hr|img|input|link|meta|param|source|track|wbr)(?=[\s/>])[^>]*>/gi;

// The code points of the named references a fragment may hold.
const NAMED: Record<string, number> = {
  nbsp: 160, ensp: 8194, emsp: 8195, thinsp: 8201, shy: 173, ndash: 8211, mdash: 8212, horbar: 8213,
  hellip: 8230, lsquo: 8216, rsquo: 8217, sbquo: 8218, ldquo: 8220, rdquo: 8221, bdquo: 8222,
  laquo: 171, raquo: 187, lsaquo: 8249, rsaquo: 8250, dagger: 8224, Dagger: 8225, bull: 8226,
  middot: 183, prime: 8242, Prime: 8243, permil: 8240, copy: 169, reg: 174, trade: 8482, deg: 176,
  times: 215, divide: 247, minus: 8722, plusmn: 177, frac12: 189, frac14: 188, frac34: 190,
  sect: 167, para: 182, pound: 163, euro: 8364, yen: 165, cent: 162
};
const XML_NAMED = new Set(['amp', 'lt', 'gt', 'quot', 'apos']);

/** The fragment as well-formed XHTML: void elements closed, every reference one XML knows. */
export function toXhtml(html: string): string {
  if (!html) return '';
  return html
    .replace(VOID_TAG, (tag) => (tag.endsWith('/>') ? tag : `${tag.slice(0, -1)}/>`))
    .replace(/&(?![a-zA-Z][a-zA-Z0-9]*;|#\d+;|#[xX][0-9a-fA-F]+;)/g, '&amp;')
    .replace(/&([a-zA-Z][a-zA-Z0-9]*);/g, (whole, name: string) => {
      if (XML_NAMED.has(name)) return whole;
      const code = Object.prototype.hasOwnProperty.call(NAMED, name) ? NAMED[name] : undefined;
      return code !== undefined ? `&#${code};` : `&amp;${name};`;
    });
}
