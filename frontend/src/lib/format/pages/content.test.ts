import { describe, expect, it } from 'vitest';
import {
  imagePageContent,
  imagePageSettings,
  imageWidth,
  pastedLines,
  profileBodyFont,
  resolutionNote,
  richTextStartDoc,
  startVerticalAlign,
  surfaceStyle,
  tocContent,
  tocSettings,
  TOC_DEFAULTS
} from './content';

const p = (text?: string) => (text === undefined ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text }] });

describe('the rich-text start document', () => {
  const stored = { type: 'doc', content: [p('Kept'), { type: 'image', attrs: { imageId: 4, alt: 'a.png', width: '320px' } }] };
  it.each([
    ['empty content is one empty paragraph', '', [p()]],
    ['plain text splits at blank lines, each piece trimmed', 'For Ann\n\n  With love  ', [p('For Ann'), p('With love')]],
    ['an empty piece is an empty paragraph', 'One\n\n\n\nTwo', [p('One'), p(), p('Two')]],
    ['a single line break stays inside its paragraph', 'Line one\nline two', [p('Line one\nline two')]],
    ['white space alone is one empty paragraph', '   ', [p()]],
    ['JSON that does not parse is plain text', '{ not json', [p('{ not json')]],
    ['text that merely contains braces is plain text', 'Chapter {one}', [p('Chapter {one}')]],
    ['a JSON array is plain text', '[1,2]', [p('[1,2]')]]
  ])('%s', (_name, content, paragraphs) => {
    expect(richTextStartDoc(content)).toEqual({ type: 'doc', content: paragraphs });
  });

  it('a stored document, even with leading space, is used unchanged', () => {
    expect(richTextStartDoc('  ' + JSON.stringify(stored))).toEqual(stored);
  });
});

describe('pasting plain text', () => {
  it.each([
    ['one line', 'Hello', [p('Hello')]],
    ['LF and CR LF lines', 'a\r\nb\nc', [p('a'), p('b'), p('c')]],
    ['an empty line is an empty paragraph', 'a\n\nb', [p('a'), p(), p('b')]],
    ['spaces are kept as typed', '  indented', [p('  indented')]]
  ])('%s', (_name, text, nodes) => {
    expect(pastedLines(text)).toEqual(nodes);
  });
});

describe('image widths', () => {
  it.each([
    [320, '320px'],
    [319.6, '320px'],
    [40, '40px'],
    [12, '40px'],
    [-5, '40px'],
    [Number.NaN, '40px']
  ])('%d pixels store %s', (px, width) => {
    expect(imageWidth(px)).toBe(width);
  });

  it.each([
    ['center', 'center'],
    ['bottom', 'bottom'],
    ['top', 'top'],
    ['', 'top'],
    ['middle', 'top']
  ])('vertical alignment %j opens as %s', (stored, align) => {
    expect(startVerticalAlign(stored)).toBe(align);
  });
});

describe('contents page', () => {
  it.each([
    ['empty content takes the defaults', '', TOC_DEFAULTS],
    ['plain text takes the defaults', 'Contents', TOC_DEFAULTS],
    ['missing keys take their defaults', '{"toc_title":"Inhalt","item_spacing_em":1.4}', { ...TOC_DEFAULTS, toc_title: 'Inhalt', item_spacing_em: 1.4 }],
    ['keys of the wrong kind take their defaults', '{"item_spacing_em":"wide","leader_style":3}', TOC_DEFAULTS],
    [
      'every key is read',
      '{"toc_title":"C","leader_style":"none","title_font":"Gentium","item_spacing_em":0.15,"vertical_align":"center"}',
      { toc_title: 'C', leader_style: 'none', title_font: 'Gentium', item_spacing_em: 0.15, vertical_align: 'center' }
    ]
  ])('%s', (_name, content, settings) => {
    expect(tocSettings(content)).toEqual(settings);
  });

  it.each([
    ['  ', 'Contents'],
    ['', 'Contents'],
    ['  My Book ', 'My Book']
  ])('title %j is saved as %j, with all five keys', (title, saved) => {
    expect(JSON.parse(tocContent({ ...TOC_DEFAULTS, toc_title: title }))).toEqual({ ...TOC_DEFAULTS, toc_title: saved });
  });

  it.each([
    [{ typography_json: '{"font":"Gentium"}', font_body: 'Body' }, 'Gentium'],
    [{ typography_json: '{"font":""}', font_body: 'Body' }, 'Body'],
    [{ typography_json: 'broken', font_body: '' }, 'Liberation Serif'],
    [null, 'Liberation Serif']
  ])('profile %j falls back to %s', (profile, font) => {
    expect(profileBodyFont(profile)).toBe(font);
  });
});

describe('image page', () => {
  it.each([
    ['empty content', '', { spread: false, image_id: null, sizing: 'fit-width', gutter_overlap_in: 0.25 }],
    ['missing keys', '{"spread":true,"image_id":7}', { spread: true, image_id: 7, sizing: 'fit-width', gutter_overlap_in: 0.25 }],
    ['an id that is not a whole number', '{"image_id":"7"}', { spread: false, image_id: null, sizing: 'fit-width', gutter_overlap_in: 0.25 }]
  ])('%s', (_name, content, settings) => {
    expect(imagePageSettings(content)).toEqual(settings);
  });

  it.each([
    [true, 0.375, 0.375],
    [false, 0.375, 0]
  ])('spread %s with overlap %d stores overlap %d', (spread, overlap, stored) => {
    const saved = JSON.parse(imagePageContent({ spread, image_id: 3, sizing: 'fit-height', gutter_overlap_in: overlap }));
    expect(saved).toEqual({ spread, image_id: 3, sizing: 'fit-height', gutter_overlap_in: stored });
  });

  it('switching a spread back to a single page stores overlap 0', () => {
    const spread = imagePageSettings('{"spread":true,"image_id":2,"gutter_overlap_in":0.5}');
    expect(JSON.parse(imagePageContent({ ...spread, spread: false })).gutter_overlap_in).toBe(0);
  });

  it.each([
    [{ width: 1800, height: 2700 }, { width: 6, height: 9 }, false, true, '1800 x 2700px — good for print at this size'],
    [{ width: 3600, height: 2700 }, { width: 6, height: 9 }, true, true, '3600 x 2700px — good for print at this size'],
    [
      { width: 1800, height: 2700 },
      { width: 6, height: 9 },
      true,
      false,
      'Image is 1800 x 2700px (150 DPI). For print quality at this trim size, 3600 x 2700px (300 DPI) is recommended.'
    ],
    [
      { width: 1000, height: 2000 },
      { width: null, height: null },
      false,
      false,
      'Image is 1000 x 2000px (167 DPI). For print quality at this trim size, 1800 x 2700px (300 DPI) is recommended.'
    ],
    [
      { width: 1500, height: 2400 },
      { width: 5, height: 8 },
      false,
      true,
      '1500 x 2400px — good for print at this size'
    ]
  ])('%j at trim %j (spread %s): good %s', (image, trim, spread, good, text) => {
    expect(resolutionNote(image, trim, spread)).toEqual({ good, text });
  });
});

describe('the page-sized surface', () => {
  it.each([
    [null, { width: '6in', minHeight: '9in', padding: '0.875in 0.625in 0.875in 0.875in', fontSize: '11pt', lineHeight: '1.4' }],
    [
      { trim_width_in: 5, trim_height_in: 8, margin_top_in: 0.5, margin_bottom_in: 0.75, margin_inside_in: 1, margin_outside_in: 0, font_size_pt: 12, line_spacing: 1.2 },
      { width: '5in', minHeight: '8in', padding: '0.5in 0in 0.75in 1in', fontSize: '12pt', lineHeight: '1.2' }
    ]
  ])('profile %j', (profile, style) => {
    expect(surfaceStyle(profile)).toEqual(style);
  });
});
