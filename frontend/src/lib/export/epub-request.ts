// The argument of `export_epub`: the book's chapters and the chosen ebook
// profile's matter pages as XHTML fragments, with the profile's stylesheet.
// Its fields keep the snake_case names the back end reads.
import {
  applySmallCapsLead,
  chapterNumbers,
  chapterToHtml,
  matterPageInnerHtml,
  renderChapterHeadingHtml,
  replaceSceneBreaksWithImage,
  toXhtml,
  type BookChapter,
  type BookPage
} from './epub-html';
import { buildEbookCss, resolveEbookSettings, type EbookProfile, type EbookSettings } from './ebook-settings';
import type { PageExclusion } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { PageExclusion };

export interface EpubChapter {
  title: string;
  subtitle: string;
  html: string;
}

export interface EpubPage {
  title: string;
  role: string;
  html: string;
  position: string;
}

export interface EpubExportRequest {
  title: string;
  author: string;
  language: string;
  description: string;
  chapters: EpubChapter[];
  front_pages: EpubPage[];
  back_pages: EpubPage[];
  css: string;
  compression_level: string;
}

export interface EpubMetadata {
  title: string;
  author: string;
  language: string;
  description: string;
}

/** What the book is made of: the active book's chapters and matter pages, and the ebook profile. */
export interface EpubBookSource {
  profile: EbookProfile & { id: number };
  chapters: BookChapter[];
  pages: BookPage[];
  exclusions: PageExclusion[];
}

/** The fragment of one chapter: its heading, then its body. */
export function chapterFragment(chapter: BookChapter, number: number | null, settings: EbookSettings): string {
  const heading = renderChapterHeadingHtml(chapter, number, settings.chHeadings);
  const body = applySmallCapsLead(chapterToHtml(chapter), settings.paragraph);
  return toXhtml(replaceSceneBreaksWithImage(heading + body, settings.breaks));
}

/** The fragment of one matter page. */
export function pageFragment(page: BookPage, chapters: BookChapter[], settings: EbookSettings): string {
  const html = `<div class="ebook-page">${matterPageInnerHtml(page, chapters)}</div>`;
  return toXhtml(replaceSceneBreaksWithImage(html, settings.breaks));
}

/** The matter pages at one position that go into the profile's book, in their order. */
function includedPages(source: EpubBookSource, position: string): BookPage[] {
  const excluded = new Set(source.exclusions.filter((e) => e.profile_id === source.profile.id).map((e) => e.page_id));
  return source.pages.filter((p) => p.position === position && !excluded.has(p.id));
}

/** "chapter_03.xhtml": the export names content documents by kind and place, two digits at least. */
const documentName = (stem: string, index: number) => `${stem}_${String(index).padStart(2, '0')}.xhtml`;

/**
 * The content document of the book built from `source` that holds a
 * section labelled "qwl-ch-{chapterId}" or "qwl-fp-{pageId}"; null for a
 * chapter or page the book leaves out.
 */
export function contentDocumentOf(source: EpubBookSource, label: string): string | null {
  const chapter = /qwl-ch-(\d+)/.exec(label);
  if (chapter) {
    const index = source.chapters.findIndex((c) => c.id === Number(chapter[1]));
    return index < 0 ? null : documentName('chapter', index);
  }
  const page = /qwl-fp-(\d+)/.exec(label);
  if (!page) return null;
  for (const position of ['front', 'back']) {
    const index = includedPages(source, position).findIndex((p) => p.id === Number(page[1]));
    if (index >= 0) return documentName(position, index);
  }
  return null;
}

export function buildEpubRequest(source: EpubBookSource, metadata: EpubMetadata, compressionLevel: string): EpubExportRequest {
  const settings = resolveEbookSettings(source.profile);
  const numbers = chapterNumbers(source.chapters);
  const pagesAt = (position: string): EpubPage[] =>
    includedPages(source, position)
      .map((p) => ({
        title: p.title ?? '',
        role: p.ebook_metadata_tag ? p.ebook_metadata_tag : (p.page_role ?? ''),
        html: pageFragment(p, source.chapters, settings),
        position
      }));
  return {
    title: metadata.title,
    author: metadata.author,
    language: metadata.language,
    description: metadata.description,
    chapters: source.chapters.map((c, i) => ({
      title: c.title ?? '',
      subtitle: c.subtitle ?? '',
      html: chapterFragment(c, numbers[i], settings)
    })),
    front_pages: pagesAt('front'),
    back_pages: pagesAt('back'),
    css: buildEbookCss(settings),
    compression_level: compressionLevel
  };
}
