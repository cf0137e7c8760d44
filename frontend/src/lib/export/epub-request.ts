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

export interface PageExclusion {
  page_id: number;
  profile_id: number;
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

export function buildEpubRequest(source: EpubBookSource, metadata: EpubMetadata, compressionLevel: string): EpubExportRequest {
  const settings = resolveEbookSettings(source.profile);
  const numbers = chapterNumbers(source.chapters);
  const excluded = new Set(source.exclusions.filter((e) => e.profile_id === source.profile.id).map((e) => e.page_id));
  const pagesAt = (position: string): EpubPage[] =>
    source.pages
      .filter((p) => p.position === position && !excluded.has(p.id))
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
