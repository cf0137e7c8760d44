import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';

import {
  applySmallCapsLead,
  chapterNumbers,
  chapterToHtml,
  clearChapterHtmlCache,
  formatChapterNumber,
  headingTextStyle,
  imagePageHtml,
  numberToWords,
  pageToHtml,
  renderChapterHeadingHtml,
  replaceSceneBreaksWithImage,
  toRoman,
  tocPageHtml,
  toXhtml,
  type BookChapter
} from './epub-html';
import { CHAPTER_HEADING_DEFAULTS, PARAGRAPH_DEFAULTS, BREAK_DEFAULTS } from './ebook-settings';
import { chapterBytes, notatedBytes } from './testing';

const IMG = (id: number) => `qwl-image://localhost/v1/${id}`;
const heading = (over: Record<string, unknown> = {}) => ({ ...CHAPTER_HEADING_DEFAULTS, ...over });
const chapter = (over: Partial<BookChapter> = {}): BookChapter => ({ id: 1, title: 'The Road', subtitle: '', updated_at: 't', content: [], ...over });

describe('chapter numbers', () => {
  it.each([
    [0, 'Zero'], [7, 'Seven'], [19, 'Nineteen'], [20, 'Twenty'], [21, 'Twenty-one'], [99, 'Ninety-nine'], [100, 'One Hundred'],
    [105, 'One Hundred Five'], [342, 'Three Hundred Forty-two'], [999, 'Nine Hundred Ninety-nine'], [1000, '1000'], [1994, '1994']
  ])('%i in words is %s', (n, words) => expect(numberToWords(n)).toBe(words));

  it.each([[1, 'I'], [4, 'IV'], [9, 'IX'], [14, 'XIV'], [40, 'XL'], [90, 'XC'], [400, 'CD'], [1994, 'MCMXCIV'], [3999, 'MMMCMXCIX']])(
    '%i in roman is %s', (n, roman) => expect(toRoman(n)).toBe(roman)
  );

  it.each([
    ['none', ''], ['numeric', '21'], ['chapter_numeric', 'Chapter 21'], ['word', 'Twenty-one'], ['chapter_word', 'Chapter Twenty-one'],
    ['roman', 'XXI'], ['chapter_roman', 'Chapter XXI'], ['fancy', 'Chapter 21'], [undefined, 'Chapter 21']
  ])('format %s', (format, text) => expect(formatChapterNumber(21, format)).toBe(text));

  it('counts only the chapters not excluded', () => {
    expect(chapterNumbers([{}, { exclude_from_numbering: true }, { exclude_from_numbering: false }, {}])).toEqual([1, null, 2, 3]);
  });
});

describe('renderChapterHeadingHtml', () => {
  it('writes title and subtitle with their styles', () => {
    expect(renderChapterHeadingHtml(chapter({ subtitle: 'A & B' }), 1, heading())).toBe(
      '<div class="ebook-chapter-heading" style="margin:2em 0 3em 0;">' +
        '<p style="margin:0;text-indent:0;text-align:center;font-size:18pt;font-weight:400;">The Road</p>' +
        '<p style="margin:0;text-indent:0;text-align:center;font-size:12pt;font-style:italic;font-weight:400;margin-top:0.8em;">A &amp; B</p>' +
        '</div>'
    );
  });

  it('numbers three chapters, the second excluded', () => {
    const s = heading({ number_enabled: true, number_format: 'chapter_word' });
    const list = [chapter({ title: 'A' }), chapter({ title: 'B', exclude_from_numbering: true }), chapter({ title: 'C' })];
    const numbers = chapterNumbers(list);
    const lines = list.map((c, i) => renderChapterHeadingHtml(c, numbers[i], s).match(/<p[^>]*>([^<]*)<\/p>/g));
    expect(lines[0]?.[0]).toContain('>Chapter One</p>');
    expect(lines[0]?.[1]).toContain('margin-top:1.5em;');
    expect(lines[1]).toHaveLength(1);
    expect(lines[2]?.[0]).toContain('>Chapter Two</p>');
    // The title stands in as the number line only with its own line switched off.
    const asNumber = chapter({ title: 'Interlude', exclude_from_numbering: true, use_title_as_number: true });
    expect(renderChapterHeadingHtml(asNumber, null, s).match(/Interlude/g)).toHaveLength(1);
    const noTitle = renderChapterHeadingHtml(asNumber, null, { ...s, title_enabled: false });
    expect(noTitle).toContain('text-transform:uppercase;font-weight:400;">Interlude</p>');
    expect(renderChapterHeadingHtml(chapter({ exclude_from_numbering: true }), null, { ...s, title_enabled: false })).toBe(
      '<div class="ebook-chapter-heading" style="margin:2em 0 3em 0;"></div>'
    );
  });

  it.each([
    ['number', { number_align: 'right', number_size_pt: 0, number_font: 'Old "Face";', number_tracking_em: 0.2, number_style: 'smallcaps' },
      "margin:0;text-indent:0;text-align:right;font-family:'Old Face',serif;letter-spacing:0.2em;font-variant:small-caps;font-weight:400;"],
    ['title', { title_align: null, title_size_pt: '20', title_style: 'bold' }, 'margin:0;text-indent:0;font-size:20pt;font-weight:700;'],
    ['subtitle', { subtitle_align: 'middle', subtitle_style: 'uppercase' }, 'margin:0;text-indent:0;font-size:12pt;text-transform:uppercase;font-weight:400;']
  ] as const)('text style of the %s', (part, over, style) => expect(headingTextStyle(heading(over), part)).toBe(style));

  const img = (w: string, margin = 'margin:0.5em auto;') => `<img src="${IMG(7)}" alt="" style="display:block;width:${w}%;max-width:100%;${margin}">`;
  const withImage = (over: Record<string, unknown>) =>
    renderChapterHeadingHtml(chapter({ subtitle: 'Sub', chapter_image_id: 9 }), 3, heading({ number_enabled: true, image_enabled: true, image_default_id: 7, ...over }));

  it.each([
    ['above_number', /^<div[^>]*>IMG<p[^>]*>3<\/p><p/],
    ['between_number_title', /<p[^>]*>3<\/p>IMG<p[^>]*>The Road/],
    ['between_title_subtitle', /The Road<\/p>IMG<p[^>]*>Sub/],
    ['below_heading', /Sub<\/p>IMG<\/div>$/]
  ])('places the image %s', (position, shape) => {
    const html = withImage({ image_position: position }).replace(img('50'), 'IMG');
    expect(html).toMatch(shape);
    expect(html.match(/IMG/g)).toHaveLength(1);
  });

  it.each([
    [0, '50'], ['x', '50'], [500, '150'], [-3, '1'], ['75', '75']
  ])('clamps the width %j to %s%%', (w, out) => expect(withImage({ image_position: 'above_number', image_width_pct: w })).toContain(img(out)));

  it.each([['left', 'margin:0.5em auto 0.5em 0;'], ['right', 'margin:0.5em 0 0.5em auto;'], ['middle', 'margin:0.5em auto;']])(
    'aligns the image %s', (align, margin) => expect(withImage({ image_position: 'above_number', image_align: align })).toContain(img('50', margin))
  );

  it('takes the chapter image when individual, and no image when disabled or without an id', () => {
    expect(withImage({ image_position: 'above_number', image_individual: true })).toContain(IMG(9));
    expect(renderChapterHeadingHtml(chapter(), 1, heading({ image_enabled: true, image_individual: true, image_default_id: 7, image_position: 'above_number' }))).toContain(IMG(7));
    expect(withImage({ image_position: 'above_number', image_enabled: false })).not.toContain('<img');
    expect(withImage({ image_position: 'above_number', image_default_id: null })).not.toContain('<img');
    expect(withImage({ image_position: 'nowhere' })).not.toContain('<img');
  });

  it('puts the image on a page of its own before the heading', () => {
    const html = withImage({ image_position: 'dedicated_page', image_width_pct: 0 });
    expect(html).toMatch(/^<div class="ebook-dedicated-image-page" style="page-break-before:always;[^"]*"><img src="qwl-image:\/\/localhost\/v1\/7" alt="" style="width:80%;max-width:100%;max-height:100%;height:auto;object-fit:contain;"><\/div><div class="ebook-chapter-heading"/);
    expect(html.match(/<img/g)).toHaveLength(1);
    expect(withImage({ image_position: 'dedicated_page', image_width_pct: 120 })).toContain('style="width:100%;');
  });

  it('draws the heading over a cover image, its URL quoted safely', () => {
    const html = renderChapterHeadingHtml(
      chapter(),
      1,
      heading({ image_enabled: true, image_default_id: 7, image_position: 'cover_heading', image_light_text: true, rule_above: true, rule_below: true, rule_thickness_pt: 1 })
    );
    expect(html).toBe(
      '<div class="ebook-chapter-heading" style="margin:2em 0 3em 0;">' +
        '<div style="border-top:1pt solid currentColor;margin:0 0 0.75em 0;"></div>' +
        `<div style="background:url('${IMG(7)}') center/cover no-repeat;padding:4em 1.5em;min-height:180px;color:#ffffff;">` +
        '<p style="margin:0;text-indent:0;text-align:center;font-size:18pt;font-weight:400;">The Road</p></div>' +
        '<div style="border-top:1pt solid currentColor;margin:0.75em 0 0 0;"></div></div>'
    );
  });

  it("writes an apostrophe of the cover URL as %27", async () => {
    vi.resetModules();
    vi.doMock('$lib/api/schemes', () => ({ usesHttpSchemeOrigin: () => false, schemeUrlFor: (_s: string, path: string) => `qwl-image://localhost${path}?it's` }));
    try {
      const mod = await import('./epub-html');
      const html = mod.renderChapterHeadingHtml(chapter(), 1, heading({ image_enabled: true, image_default_id: 7, image_position: 'cover_heading' }));
      expect(html).toContain("background:url('qwl-image://localhost/v1/7?it%27s') center/cover no-repeat;padding:4em 1.5em;min-height:180px;color:inherit;");
    } finally {
      vi.doUnmock('$lib/api/schemes');
      vi.resetModules();
    }
  });

  it('uses the http form of the image URL where the web view needs it', async () => {
    vi.resetModules();
    vi.stubGlobal('navigator', { userAgent: 'Mozilla/5.0 (Windows NT 10.0)' });
    try {
      expect((await import('./epub-html')).epubImageUrl(3)).toBe('http://qwl-image.localhost/v1/3');
    } finally {
      vi.unstubAllGlobals();
      vi.resetModules();
    }
  });
});

describe('chapterToHtml', () => {
  let errors: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    clearChapterHtmlCache();
    errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => errors.mockRestore());

  const html = (content: Parameters<typeof chapterBytes>[0]) => chapterToHtml(chapter({ content: chapterBytes(content) }));
  const text = (t: string, ...marks: (string | { type: string; attrs?: Record<string, unknown> })[]) => ({
    type: 'text',
    text: t,
    marks: marks.map((m) => (typeof m === 'string' ? { type: m } : m))
  });
  const para = (...content: object[]) => ({ type: 'paragraph', content });

  it.each<[string, object[], string]>([
    ['empty document', [], ''],
    ['escapes', [para(text('a & b < c > d\u00a0e "q"'))], '<p>a &amp; b &lt; c &gt; d&nbsp;e "q"</p>'],
    ['marks nest in their order', [para(text('x', 'subscript', 'italic', 'bold', 'underline', 'strike', 'code', 'superscript'))],
      '<p><strong><code><em><s><u><sup><sub>x</sub></sup></u></s></em></code></strong></p>'],
    ['shared outer marks stay open', [para(text('a', 'bold'), text('b', 'bold', 'italic'), text('c'))], '<p><strong>a<em>b</em></strong>c</p>'],
    ['links', [para(text('l', { type: 'link', attrs: { href: 'mailto:a@b.c' } }, 'bold'), text('j', { type: 'link', attrs: { href: ' javascript:alert(1)' } }), text('r', { type: 'link', attrs: { href: '/rel?a="b"' } }))],
      '<p><a href="mailto:a@b.c" target="_blank" rel="noopener noreferrer nofollow"><strong>l</strong></a><a href="" target="_blank" rel="noopener noreferrer nofollow">j</a><a href="/rel?a=&quot;b&quot;" target="_blank" rel="noopener noreferrer nofollow">r</a></p>'],
    ['headings and alignment', [{ type: 'heading', attrs: { level: 4, textAlign: 'right' }, content: [text('h')] }, { type: 'heading', attrs: { level: 3 }, content: [text('i')] }, { type: 'paragraph', attrs: { textAlign: 'justify' }, content: [text('j')] }],
      '<h4 style="text-align: right">h</h4><h3>i</h3><p style="text-align: justify">j</p>'],
    ['lists and quotes', [{ type: 'orderedList', attrs: { start: 3 }, content: [{ type: 'listItem', content: [para(text('o'))] }] }, { type: 'bulletList', content: [{ type: 'listItem', content: [para(text('u'))] }] }, { type: 'blockquote', content: [para(text('q'))] }],
      '<ol start="3"><li><p>o</p></li></ol><ul><li><p>u</p></li></ul><blockquote><p>q</p></blockquote>'],
    ['code, breaks and rules', [{ type: 'codeBlock', attrs: { language: 'js' }, content: [text('a<b')] }, para(text('x'), { type: 'hardBreak' }, text('y')), { type: 'horizontalRule' }, { type: 'codeBlock', content: [text('z')] }],
      '<pre><code class="language-js">a&lt;b</code></pre><p>x<br>y</p><hr><pre><code>z</code></pre>'],
    ['time breaks and markers', [{ type: 'timeBreak', attrs: { label: 'Years "later"' }, content: [para(text('t'), { type: 'noteMarker', attrs: { commentId: 4, highlightLen: 2 } }, { type: 'stateMarker', attrs: { stateId: 5 } })] }],
      '<div data-time-break="" data-label="Years &quot;later&quot;" class="time-break-wrapper"><p>t<span data-note-marker="" data-comment-id="4" data-highlight-len="2" class="note-marker-anchor"></span><span data-state-marker="" data-state-id="5" data-state-type="fact" class="state-marker-anchor"></span></p></div>'],
    ['pasted text styles', [para(text('s', { type: 'textStyle', attrs: { fontSize: '14px', fontFamily: 'Lora' } }))], '<p><span style="font-size: 14px; font-family: Lora">s</span></p>']
  ])('%s', (_name, content, expected) => expect(html(content)).toBe(expected));

  it.each<[string, string, string]>([
    ['insertions left out, deletions kept', 'one [+two ]three [-four] five', '<p>one three four five</p>'],
    ['an inserted block of new text goes', 'first|+[+all new]|last', '<p>first</p><p>last</p>'],
    ['main text of a split joins the block before', 'The quick [+brown ]|+fox jumps', '<p>The quick fox jumps</p>'],
    ['a format change is dropped, its format stays', 'a [f:bold] b', '<p>a <strong>bold</strong> b</p>'],
    ['inserted text marked deleted goes', 'keep[+-gone]', '<p>keep</p>'],
    ['a removed boundary keeps both blocks', 'one|~two', '<p>one</p><p>two</p>'],
    ['a rule stays', 'a|---|b', '<p>a</p><hr><p>b</p>']
  ])('tracked: %s', (_name, notation, expected) => {
    expect(chapterToHtml(chapter({ content: notatedBytes(notation) }))).toBe(expected);
  });

  it('keeps the main text of a split that cannot join', () => {
    const bytes = chapterBytes([
      { type: 'bulletList', content: [{ type: 'listItem', content: [para(text('item'))] }] },
      { type: 'paragraph', attrs: { dataTracked: { originalType: 'paragraphInserted', changeId: 'x' } }, content: [text('main')] }
    ]);
    expect(chapterToHtml(chapter({ content: bytes }))).toBe('<ul><li><p>item</p></li></ul><p>main</p>');
  });

  it('caches by id, time and size, and converts again when the key changes', () => {
    const bytes = chapterBytes([para(text('one'))]);
    const first = chapterToHtml(chapter({ content: bytes }));
    // Same key, other bytes of the same length: the cached body answers.
    const other = chapterBytes([para(text('two'))]);
    expect(other.length).toBe(bytes.length);
    expect(chapterToHtml(chapter({ content: other }))).toBe(first);
    expect(chapterToHtml(chapter({ content: other, updated_at: 'later' }))).toBe('<p>two</p>');
  });

  it.each<[string, () => Uint8Array | number[]]>([
    ['undecodable bytes', () => [1, 2, 3, 250, 7]],
    // A document written by another editor: an element the chapter schema has no type for.
    ['a node type the schema lacks', () => unknownNodeBytes()],
    ['a mark type the schema lacks', () => unknownMarkBytes()]
  ])('%s gives an empty paragraph, logged and not cached', (_name, bytes) => {
    const c = chapter({ id: 77, title: 'Broken', content: bytes() });
    expect(chapterToHtml(c)).toBe('<p></p>');
    expect(errors).toHaveBeenCalledWith('[format] chapterToHtml failed for chapter', 77, 'Broken', expect.anything());
    errors.mockClear();
    expect(chapterToHtml(c)).toBe('<p></p>');
    expect(errors).toHaveBeenCalledTimes(1);
  });
});

function unknownMarkBytes(): Uint8Array {
  const doc = new Y.Doc();
  const para = new Y.XmlElement('paragraph');
  const text = new Y.XmlText();
  doc.getXmlFragment('prosemirror').insert(0, [para]);
  para.insert(0, [text]);
  text.insert(0, 'marked', { highlight: { color: 'yellow' } });
  const bytes = Y.encodeStateAsUpdate(doc);
  doc.destroy();
  return bytes;
}

function unknownNodeBytes(): Uint8Array {
  const doc = new Y.Doc();
  const el = new Y.XmlElement('table');
  doc.getXmlFragment('prosemirror').insert(0, [el]);
  const bytes = Y.encodeStateAsUpdate(doc);
  doc.destroy();
  return bytes;
}

describe('applySmallCapsLead', () => {
  const p = (over: Record<string, unknown>) => ({ ...PARAGRAPH_DEFAULTS, small_caps_enabled: true, ...over });
  const lead = (w: string) => `<span class="sc-lead">${w}</span>`;

  it('wraps words of the first paragraph with visible text, through inline tags', () => {
    const body = '<p></p><p> <br> </p><p>A <em>quiet</em> night fell.</p><p>Next one</p>';
    expect(applySmallCapsLead(body, p({ small_caps_words: 3 }))).toBe(
      `<p></p><p> <br> </p><p>${lead('A')} <em>${lead('quiet')}</em> ${lead('night')} fell.</p><p>Next one</p>`
    );
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['chapter', {}, `<p>${lead('One')} ${lead('two')}</p><hr><p>Three four</p>`],
    ['breaks', {}, `<p>One two</p><hr><p>${lead('Three')} ${lead('four')}</p>`],
    ['both', {}, `<p>${lead('One')} ${lead('two')}</p><hr><p>${lead('Three')} ${lead('four')}</p>`],
    ['never', {}, '<p>One two</p><hr><p>Three four</p>'],
    ['chapter', { small_caps_enabled: false }, '<p>One two</p><hr><p>Three four</p>'],
    ['chapter', { small_caps_words: -1 }, '<p>One two</p><hr><p>Three four</p>'],
    ['chapter', { small_caps_words: '1' }, `<p>${lead('One')} two</p><hr><p>Three four</p>`]
  ])('applied when %s %j', (when, over, expected) => {
    expect(applySmallCapsLead('<p>One two</p><hr><p>Three four</p>', p({ small_caps_words: 2, apply_when: when, ...over }))).toBe(expected);
  });

  it('wraps a paragraph that opens after a break once', () => {
    expect(applySmallCapsLead('<hr>\n<p>Only words</p>', p({ small_caps_words: 5, apply_when: 'both' }))).toBe(`<hr>\n<p>${lead('Only')} ${lead('words')}</p>`);
  });
});

describe('replaceSceneBreaksWithImage', () => {
  const b = (over: Record<string, unknown>) => ({ ...BREAK_DEFAULTS, ...over });
  const image = (w: string, above = '1.2', below = '1.2') =>
    `<div class="scene-break-img" style="text-align:center;margin:${above}em 0 ${below}em 0;"><img src="${IMG(5)}" alt="" style="display:inline-block;width:${w}%;max-width:100%;height:auto;vertical-align:middle;"/></div>`;

  it.each<[Record<string, unknown>, string]>([
    [{ style: 'image', image_id: 5 }, `<p>a</p>${image('25')}<p>b</p>${image('25')}`],
    [{ style: 'image', image_id: 5, image_width_pct: 0, space_above_em: null, space_below_em: 2 }, `<p>a</p>${image('25', '0', '2')}<p>b</p>${image('25', '0', '2')}`],
    [{ style: 'image', image_id: 5, image_width_pct: 300 }, `<p>a</p>${image('100')}<p>b</p>${image('100')}`],
    [{ style: 'image', image_id: null }, '<p>a</p><hr><p>b</p><hr class="x"/>'],
    [{ style: 'dinkus', image_id: 5 }, '<p>a</p><hr><p>b</p><hr class="x"/>']
  ])('%j', (over, expected) => expect(replaceSceneBreaksWithImage('<p>a</p><hr><p>b</p><hr class="x"/>', b(over))).toBe(expected));
});

describe('toXhtml', () => {
  it.each([
    ['', ''],
    ['<br><BR ><hr/><img src="x" alt=""><img src="y" />', '<br/><BR /><hr/><img src="x" alt=""/><img src="y" />'],
    ['<brand>x</brand><hra>', '<brand>x</brand><hra>'],
    ['&amp; &nbsp; &foo; & bare', '&amp; &#160; &amp;foo; &amp; bare'],
    ['&hellip;&mdash;&Dagger;&euro;&copy;', '&#8230;&#8212;&#8225;&#8364;&#169;'],
    ['&lt;&gt;&quot;&apos;&#38;&#x26;&#X2F;', '&lt;&gt;&quot;&apos;&#38;&#x26;&#X2F;'],
    ['&#; &#x; &1a;', '&amp;#; &amp;#x; &amp;1a;'],
    ['&constructor; &toString;', '&amp;constructor; &amp;toString;']
  ])('%j', (html, xhtml) => expect(toXhtml(html)).toBe(xhtml));
});

describe('matter pages', () => {
  let errors: ReturnType<typeof vi.spyOn>;
  beforeEach(() => (errors = vi.spyOn(console, 'error').mockImplementation(() => {})));
  afterEach(() => errors.mockRestore());

  const chapters = (n: number) => Array.from({ length: n }, (_, i) => ({ title: `C${i} & co` }));

  it('lists every chapter on the contents page', () => {
    const html = tocPageHtml({ id: 1, content: '' }, chapters(101));
    expect(html.startsWith('<nav class="ebook-toc" style=""><h2 style="text-align: center; ">Contents</h2><ol style="list-style: none; padding: 0;"><li style="margin-bottom: 8px;"><a href="chapter_00.xhtml">C0 &amp; co</a></li>')).toBe(true);
    expect(html).toContain('<a href="chapter_09.xhtml">');
    expect(html).toContain('<a href="chapter_99.xhtml">');
    expect(html.endsWith('<li style="margin-bottom: 8px;"><a href="chapter_100.xhtml">C100 &amp; co</a></li></ol></nav>')).toBe(true);
  });

  it.each<[string, string]>([
    ['{"toc_title":"In This Book","title_font":"Cinzel","item_spacing_em":1.03,"vertical_align":"center"}',
      '<nav class="ebook-toc" style="display: flex; flex-direction: column; justify-content: center; min-height: 80%;"><h2 style="text-align: center; font-family:\'Cinzel\',serif;">In This Book</h2><ol style="list-style: none; padding: 0;"><li style="margin-bottom: 16px;">'],
    ['{not json', '<nav class="ebook-toc" style=""><h2 style="text-align: center; ">Contents</h2><ol style="list-style: none; padding: 0;"><li style="margin-bottom: 8px;">'],
    ['{"item_spacing_em":"8px\\" onload=\\"x"}', '<nav class="ebook-toc" style=""><h2 style="text-align: center; ">Contents</h2><ol style="list-style: none; padding: 0;"><li style="margin-bottom: 8px;">']
  ])('reads the contents settings %s', (content, start) => expect(tocPageHtml({ id: 1, content }, chapters(1)).startsWith(start)).toBe(true));

  it('has no list without chapters', () => expect(tocPageHtml({ id: 1, content: '' }, [])).toBe('<p>No chapters</p>'));

  it.each<[string | null, string]>([
    ['{"image_id":12}', `<div class="ebook-map" style="text-align: center;"><img src="${IMG(12)}" alt="Map of &quot;Vell&quot; &amp; more" style="max-width: 100%; height: auto;" /></div>`],
    ['{"image_id":"12"}', `<div class="ebook-map" style="text-align: center;"><img src="${IMG(12)}" alt="Map of &quot;Vell&quot; &amp; more" style="max-width: 100%; height: auto;" /></div>`],
    ['{"image_id":null}', '<p>No image</p>'],
    ['{"image_id":"12\\" onerror=\\"x"}', '<p>No image</p>'],
    ['not json', '<p>No image</p>'],
    [null, '<p>No image</p>']
  ])('image page %j', (content, html) => expect(imagePageHtml({ id: 2, title: 'Map of "Vell" & more', content })).toBe(html));

  it.each<[string, string]>([
    ['', ''],
    ['  \n ', ''],
    ['First & one\n\n  Second  ', '<p style="text-indent:0;">First &amp; one</p>\n<p style="text-indent:0;">Second</p>'],
    [JSON.stringify({ type: 'doc', content: [
      { type: 'paragraph', attrs: { textAlign: 'center' }, content: [
        { type: 'text', text: 'Big', marks: [{ type: 'bold' }, { type: 'textStyle', attrs: { fontSize: '24px', fontFamily: 'Cinzel', color: 'red' } }, { type: 'link', attrs: { href: 'https://e.org' } }] }
      ] },
      { type: 'image', attrs: { imageId: 8, alt: 'A "map"', width: '60%' } },
      { type: 'image', attrs: { imageId: 9, width: 'calc(1px)' } },
      { type: 'image', attrs: { imageId: null } }
    ] }),
      '<p style="text-align: center"><a href="https://e.org" target="_blank" rel="noopener noreferrer nofollow"><span style="font-size: 24px; font-family: Cinzel"><strong>Big</strong></span></a></p>' +
      `<img src="${IMG(8)}" alt="A &quot;map&quot;" style="width: 60%; display: block; margin-left: auto; margin-right: auto">` +
      `<img src="${IMG(9)}" style="display: block; margin-left: auto; margin-right: auto;">` +
      '<img style="display: block; margin-left: auto; margin-right: auto;">']
  ])('free-form page %j', (content, html) => {
    expect(pageToHtml({ id: 3, title: 'P', content })).toBe(html);
    expect(errors).not.toHaveBeenCalled();
  });

  it.each<[string, string]>([
    ['JSON that does not parse', '{"type":"doc",'],
    ['a heading the page schema lacks', JSON.stringify({ type: 'doc', content: [{ type: 'heading', content: [{ type: 'text', text: 'h' }] }] })],
    ['a superscript the page schema lacks', JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 's', marks: [{ type: 'superscript' }] }] }] })]
  ])('%s gives "" and a console line', (_name, content) => {
    expect(pageToHtml({ id: 4, title: 'Bad', content })).toBe('');
    expect(errors).toHaveBeenCalledWith('[format] pageToHtml failed for page', 4, 'Bad', expect.anything());
  });
});
