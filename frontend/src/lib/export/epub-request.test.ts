import { beforeEach, describe, expect, it } from 'vitest';

import { buildEpubRequest, contentDocumentOf, type EpubBookSource } from './epub-request';
import { clearChapterHtmlCache, type BookPage } from './epub-html';
import { referencedImageIds, requestTexts } from './export-panel';
import { chapterBytes } from './testing';

const META = { title: 'Book', author: 'A. Writer', language: 'en', description: '' };

const profile = (id: number, over: Record<string, unknown> = {}) => ({
  id,
  font_body: 'Liberation Serif',
  font_size_pt: 11,
  line_spacing: 1.4,
  typography_json: '{}',
  chapter_headings_json: '{}',
  paragraph_json: '{}',
  headings_json: '{}',
  breaks_json: '{}',
  ...over
});

const page = (id: number, position: string, over: Partial<BookPage> = {}): BookPage => ({
  id,
  page_role: 'free-form',
  title: `Page ${id}`,
  content: `Text ${id}`,
  position,
  ebook_metadata_tag: '',
  ...over
});

const para = (text: string) => ({ type: 'paragraph', content: [{ type: 'text', text }] });

function source(over: Partial<EpubBookSource> = {}): EpubBookSource {
  return {
    profile: profile(1),
    chapters: [
      { id: 10, title: 'One', subtitle: 'First', updated_at: 'a', content: chapterBytes([para('Hello there.'), { type: 'horizontalRule' }, para('After.')]) },
      { id: 11, title: 'Two', subtitle: null, updated_at: 'a', content: [] }
    ],
    pages: [page(1, 'front', { ebook_metadata_tag: 'dedication' }), page(2, 'back'), page(3, 'front', { page_role: 'toc', content: '' }), page(4, 'back', { page_role: 'map', content: '{"image_id":3}' })],
    exclusions: [],
    ...over
  };
}

describe('buildEpubRequest', () => {
  beforeEach(() => clearChapterHtmlCache());

  it('builds the request from the book and the profile', () => {
    const r = buildEpubRequest(source(), META, 'balanced');
    expect(Object.keys(r)).toEqual(['title', 'author', 'language', 'description', 'chapters', 'front_pages', 'back_pages', 'css', 'compression_level']);
    expect(r).toMatchObject({ ...META, compression_level: 'balanced' });
    expect(r.chapters.map((c) => [c.title, c.subtitle])).toEqual([['One', 'First'], ['Two', '']]);
    expect(r.chapters[0].html).toMatch(/^<div class="ebook-chapter-heading"[^>]*><p[^>]*>One<\/p><p[^>]*>First<\/p><\/div><p>Hello there\.<\/p><hr\/><p>After\.<\/p>$/);
    // An empty chapter is its heading alone.
    expect(r.chapters[1].html).toMatch(/^<div class="ebook-chapter-heading"[^>]*><p[^>]*>Two<\/p><\/div>$/);
    expect(r.front_pages.map((p) => [p.title, p.role, p.position])).toEqual([['Page 1', 'dedication', 'front'], ['Page 3', 'toc', 'front']]);
    expect(r.back_pages.map((p) => [p.title, p.role, p.position])).toEqual([['Page 2', 'free-form', 'back'], ['Page 4', 'map', 'back']]);
    expect(r.front_pages[0].html).toBe('<div class="ebook-page"><p style="text-indent:0;">Text 1</p></div>');
    expect(r.front_pages[1].html).toContain('<a href="chapter_01.xhtml">Two</a>');
    expect(r.back_pages[1].html).toContain('<img src="qwl-image://localhost/v1/3" alt="Page 4" style="max-width: 100%; height: auto;" />');
    expect(r.css).toContain('.ebook-body {');
  });

  it('gives the size estimate every text the export writes: headings, the contents page, picture pages and their pictures, the stylesheet', () => {
    const r = buildEpubRequest(source(), META, 'none');
    const texts = requestTexts(r);
    expect(texts).toHaveLength(r.chapters.length + r.front_pages.length + r.back_pages.length + 1);
    expect(texts.at(-1)).toBe(r.css);
    // The contents page lists the chapters; the picture page shows its picture.
    expect(texts.some((t) => t.includes('ebook-toc') && t.includes('One'))).toBe(true);
    expect(texts.flatMap(referencedImageIds)).toEqual([3]);
    expect(texts.some((t) => t.includes('ebook-chapter-heading'))).toBe(true);
  });

  it('leaves out the pages excluded from this profile only', () => {
    const exclusions = [{ page_id: 1, profile_id: 1 }, { page_id: 2, profile_id: 2 }];
    const mine = buildEpubRequest(source({ exclusions }), META, '');
    expect(mine.front_pages.map((p) => p.title)).toEqual(['Page 3']);
    expect(mine.back_pages.map((p) => p.title)).toEqual(['Page 2', 'Page 4']);
    const theirs = buildEpubRequest(source({ exclusions, profile: profile(2) }), META, '');
    expect(theirs.front_pages.map((p) => p.title)).toEqual(['Page 1', 'Page 3']);
    expect(theirs.back_pages.map((p) => p.title)).toEqual(['Page 4']);
  });

  it('puts the break image in place of the scene breaks of chapters and pages, and leads in after breaks', () => {
    const r = buildEpubRequest(
      source({
        profile: profile(1, {
          breaks_json: '{"style":"image","image_id":6}',
          paragraph_json: '{"small_caps_enabled":true,"small_caps_words":1,"apply_when":"both"}',
          chapter_headings_json: '{"number_enabled":true,"number_format":"roman"}'
        }),
        pages: [page(5, 'front', { content: JSON.stringify({ type: 'doc', content: [para('x'), { type: 'horizontalRule' }, para('y')] }) })]
      }),
      META,
      ''
    );
    expect(r.chapters[0].html).toContain('>I</p>');
    expect(r.chapters[0].html).toContain('<p><span class="sc-lead">Hello</span> there.</p><div class="scene-break-img"');
    expect(r.chapters[0].html).toContain('<img src="qwl-image://localhost/v1/6" alt="" style="display:inline-block;width:25%;max-width:100%;height:auto;vertical-align:middle;"/></div><p><span class="sc-lead">After.</span></p>');
    expect(r.front_pages[0].html).toMatch(/^<div class="ebook-page"><p>x<\/p><div class="scene-break-img"[^>]*><img src="qwl-image:\/\/localhost\/v1\/6"[^>]*\/><\/div><p>y<\/p><\/div>$/);
    expect(r.css).toContain('.ebook-body hr { display: none; }');
  });

  it('still builds the request around a chapter that cannot be read', () => {
    const errors: unknown[] = [];
    const original = console.error;
    console.error = (...args: unknown[]) => errors.push(args[0]);
    try {
      const r = buildEpubRequest(source({ chapters: [{ id: 1, title: 'Bad', content: [9, 9, 9] }] }), META, '');
      expect(r.chapters[0].html).toMatch(/<\/div><p><\/p>$/);
      expect(errors).toEqual(['[format] chapterToHtml failed for chapter']);
    } finally {
      console.error = original;
    }
  });
});

// Style declarations of an HTML text that take effect: strings taken out,
// references decoded.
function activeDeclarations(html: string): string[] {
  const out: string[] = [];
  for (const m of html.matchAll(/\sstyle="([^"]*)"/g)) {
    const css = m[1].replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
    const bare = css.replace(/'(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*"/g, "''");
    for (const d of bare.split(';')) if (d.trim() !== '') out.push(d.trim());
  }
  return out;
}

const ATTRIBUTES = new Set(['class', 'style', 'src', 'alt', 'href', 'target', 'rel', 'start', 'type', 'data-time-break', 'data-label', 'data-note-marker', 'data-comment-id', 'data-highlight-len', 'data-state-marker', 'data-state-id', 'data-state-type']);

describe('crafted values stay inert in the fragments', () => {
  beforeEach(() => clearChapterHtmlCache());
  const FONT = 'x"; } body { background: url(http://e) }';
  const ALIGN = 'left;background:url(x)';
  const COLOUR = 'red;x:y';
  const SIZE = '12pt" onload="x';

  it.each<[string, Partial<EpubBookSource>]>([
    ['heading fonts', { profile: profile(1, { chapter_headings_json: JSON.stringify({ number_enabled: true, number_font: FONT, title_font: FONT, subtitle_font: FONT }) }) }],
    ['heading alignments', { profile: profile(1, { chapter_headings_json: JSON.stringify({ number_enabled: true, number_align: ALIGN, title_align: ALIGN, subtitle_align: ALIGN }) }) }],
    ['heading sizes and spacing', { profile: profile(1, { chapter_headings_json: JSON.stringify({ title_size_pt: SIZE, title_tracking_em: SIZE, space_after_heading_em: SIZE, rule_above: true, rule_thickness_pt: SIZE }) }) }],
    ['heading image', { profile: profile(1, { chapter_headings_json: JSON.stringify({ image_enabled: true, image_default_id: SIZE, image_position: 'above_number', image_width_pct: SIZE, image_light_text: COLOUR }) }) }],
    ['break image', { profile: profile(1, { breaks_json: JSON.stringify({ style: 'image', image_id: 3, space_above_em: SIZE, image_width_pct: ALIGN }) }) }],
    ['drop cap colour', { profile: profile(1, { paragraph_json: JSON.stringify({ drop_cap_enabled: true, drop_cap_color: COLOUR, drop_cap_font: FONT }) }) }],
    ['contents page', { pages: [page(1, 'front', { page_role: 'toc', content: JSON.stringify({ title_font: FONT, item_spacing_em: SIZE, vertical_align: ALIGN, toc_title: '<b onload="x">' }) })] }],
    ['page text style and image', { pages: [page(1, 'front', { content: JSON.stringify({ type: 'doc', content: [
      { type: 'paragraph', attrs: { textAlign: ALIGN }, content: [{ type: 'text', text: 't', marks: [{ type: 'textStyle', attrs: { fontSize: SIZE, fontFamily: FONT } }, { type: 'link', attrs: { href: 'javascript:x()' } }] }] },
      { type: 'image', attrs: { imageId: SIZE, alt: SIZE, width: SIZE } },
      { type: 'orderedList', attrs: { start: SIZE, type: SIZE }, content: [] }
    ] }) })] }]
  ])('%s', (_name, over) => {
    const r = buildEpubRequest(source(over), META, '');
    const html = [...r.chapters, ...r.front_pages, ...r.back_pages].map((f) => f.html).join('\n');
    for (const m of html.matchAll(/<[a-zA-Z][^>]*>/g)) {
      for (const a of m[0].matchAll(/\s([a-zA-Z-]+)="/g)) expect(ATTRIBUTES.has(a[1]), `${a[1]} in ${m[0]}`).toBe(true);
    }
    expect(html).not.toMatch(/javascript:/);
    for (const d of activeDeclarations(html)) {
      expect(d).not.toMatch(/^(x|background)\s*:/);
      if (/url\(/.test(d)) expect(d).toMatch(/^background:url\(''\) center\/cover/);
      expect(d).not.toMatch(/left;|red|onload/);
    }
    const bare = r.css.replace(/"(?:[^"\\\n]|\\.)*"/g, '""');
    expect(bare).not.toMatch(/url\(|x:y|red/);
  });
});

describe('the content document of a chapter or matter page', () => {
  // Front pages 1 and 3, back pages 2 and 4; page 3 left out of profile 1.
  const book = source({ exclusions: [{ page_id: 3, profile_id: 1 }, { page_id: 2, profile_id: 9 }] });
  const many = source({ chapters: Array.from({ length: 101 }, (_, i) => ({ id: 100 + i, title: `C${i}`, content: [] })) });

  it.each([
    [book, 'qwl-ch-10', 'chapter_00.xhtml'],
    [book, 'qwl-ch-11', 'chapter_01.xhtml'],
    [many, 'qwl-ch-200', 'chapter_100.xhtml'],
    [book, 'qwl-fp-1', 'front_00.xhtml'],
    // an excluded page is not in the book, nor counted before the next one
    [book, 'qwl-fp-3', null],
    // another profile's exclusion does not count
    [book, 'qwl-fp-2', 'back_00.xhtml'],
    [book, 'qwl-fp-4', 'back_01.xhtml'],
    [book, 'qwl-ch-99', null],
    [book, 'something-else', null]
  ])('%#: %s → %s', (src, label, file) => {
    expect(contentDocumentOf(src, label)).toBe(file);
  });

  it('names the documents in the order the request sends them', () => {
    const r = buildEpubRequest(book, META, 'none');
    expect(r.front_pages.map((p) => p.title)).toEqual(['Page 1']);
    expect(r.back_pages.map((p) => p.title)).toEqual(['Page 2', 'Page 4']);
    // Each document a label leads to is the one at its place in the request.
    const named = (stem: string, i: number) => `${stem}_${String(i).padStart(2, '0')}.xhtml`;
    const pageId = (title: string) => Number(title.replace('Page ', ''));
    r.front_pages.forEach((p, i) => expect(contentDocumentOf(book, `qwl-fp-${pageId(p.title)}`)).toBe(named('front', i)));
    r.back_pages.forEach((p, i) => expect(contentDocumentOf(book, `qwl-fp-${pageId(p.title)}`)).toBe(named('back', i)));
    r.chapters.forEach((c, i) => {
      const id = book.chapters.find((ch) => ch.title === c.title)!.id;
      expect(contentDocumentOf(book, `qwl-ch-${id}`)).toBe(named('chapter', i));
    });
  });
});
