// The working documents of the Typography, Paragraph, Header / Footer, Print Layout, Breaks, Headings and Chapter Headings editors: defaults,
// the profile's fallbacks, kept and dropped keys, and what a change saves.
import { describe, expect, it, vi } from 'vitest';

import { acceptsBreakImage, BREAKS_DEFAULTS } from './breaks';
import { createCategorySaver } from './category-save';
import { CHAPTER_HEADINGS_DEFAULTS, imagePositionChoices } from './chapter-headings';
import { workingFor } from './documents';
import { cellText, headerFooterWorking, SLOT_DEFAULTS, SLOT_NAMES, slotTitle } from './header-footer';
import { trackingLabel } from './headings';
import { PARAGRAPH_DEFAULTS, SMALL_CAPS_WORDS, spacingFields, widowNote, widowPages, widowRow, widowSummary } from './paragraph';
import { bleedHint, bleedMaxInches, recommendedMargins, resetLabel } from './print-layout';
import type { FormatProfile } from './profiles';
import { choicesWith, LINE_SPACINGS, typographyWorking } from './typography';

function profile(change: Partial<FormatProfile> = {}): FormatProfile {
  return {
    id: 1,
    name: 'Print',
    target_type: 'print',
    trim_width_in: 6,
    trim_height_in: 9,
    margin_top_in: 0.875,
    margin_bottom_in: 0.875,
    margin_outside_in: 0.625,
    margin_inside_in: 0.875,
    font_body: 'EB Garamond',
    font_size_pt: 12,
    line_spacing: 1.4,
    ...change
  };
}

/** A saver over the working object whose sends are collected, with fake timers. */
function saverOver(working: Record<string, unknown>) {
  const sent: Record<string, unknown>[] = [];
  const saver = createCategorySaver({
    profileId: 1,
    column: 'x',
    delay: 250,
    working,
    send: async (_id, _column, json) => sent.push(JSON.parse(json)),
    onSaved: () => {},
    onFailed: () => {}
  });
  return { saver, sent };
}

describe('paragraph document', () => {
  it.each([
    ['{}', {}],
    [null, {}],
    ['not json', {}],
    ['[]', {}],
    ['{"indent_em":2,"legacy":"kept"}', { indent_em: 2, legacy: 'kept' }]
  ])('stored %j is the defaults with %j over them', (stored, over) => {
    expect(workingFor('paragraph', 'paragraph_json', profile({ paragraph_json: stored }))).toEqual({ ...PARAGRAPH_DEFAULTS, ...over });
  });

  it('the first change saves every key with the new value, and an unknown key survives', async () => {
    vi.useFakeTimers();
    try {
      const { saver, sent } = saverOver(workingFor('paragraph', 'paragraph_json', profile({ paragraph_json: '{"legacy":[1]}' })));
      saver.set('paragraph_style', 'spaced');
      await vi.advanceTimersByTimeAsync(249);
      expect(sent).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(sent).toEqual([{ ...PARAGRAPH_DEFAULTS, paragraph_style: 'spaced', legacy: [1] }]);
      expect(Object.keys(sent[0])).toHaveLength(Object.keys(PARAGRAPH_DEFAULTS).length + 1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('"To end of first line" is -1 words', () => {
    expect(SMALL_CAPS_WORDS.find((c) => c.label === 'To end of first line')?.value).toBe(-1);
  });

  it.each([
    ['indented', true, false],
    ['spaced', false, true],
    ['both', true, true],
    ['other', false, false]
  ])('style %s shows indent %s and spacing %s', (style, indent, spacing) => {
    expect(spacingFields(style)).toEqual({ indent, spacing });
  });
});

describe('widow report', () => {
  it.each([
    [1, true, '1 chapter left unresolved'],
    [1, false, '1 chapter ending badly'],
    [3, true, '3 chapters left unresolved'],
    [3, false, '3 chapters ending badly']
  ])('%i pages with Fix widows %s read %j', (count, fix, line) => {
    expect(widowSummary(count, fix)).toBe(line);
  });

  it.each([
    [true, /^Left alone: clearing these needs one paragraph/],
    [false, /^Turn on Fix widows to pull these last stray lines back\.$/]
  ])('the note with Fix widows %s', (fix, note) => {
    expect(widowNote(fix)).toMatch(note);
  });

  it('rows name the page and lines and scroll to the page before', () => {
    const pages = widowPages([{ page: 12, lines: 1 }, { page: 40, lines: 2 }, { page: 0, lines: 1 }, 'x', { page: 3 }]);
    expect(pages.map(widowRow)).toEqual([
      { page: 'p. 12', lines: '1 line', index: 11 },
      { page: 'p. 40', lines: '2 lines', index: 39 }
    ]);
  });
});

describe('typography document', () => {
  it.each([
    ['{}', {}, { font: 'EB Garamond', size_pt: 12, line_spacing: 1.4 }],
    [null, {}, { font: 'EB Garamond', size_pt: 12, line_spacing: 1.4 }],
    ['{"font":"DejaVu Serif","size_pt":null,"extra":true}', {}, { font: 'DejaVu Serif', size_pt: 12, line_spacing: 1.4 }],
    ['{"line_spacing":2}', { font_body: '', font_size_pt: undefined }, { font: 'Liberation Serif', size_pt: 11, line_spacing: 2 }],
    ['not json', {}, { font: 'Liberation Serif', size_pt: 11, line_spacing: 1.4 }],
    ['[3]', {}, { font: 'Liberation Serif', size_pt: 11, line_spacing: 1.4 }]
  ])('stored %j with columns %j reads %j', (stored, columns, working) => {
    expect(typographyWorking({ ...profile(), ...columns } as FormatProfile, stored)).toEqual(working);
  });

  it('an extra key is dropped at the next save, and a spacing of 1.4 stays until one is picked', async () => {
    vi.useFakeTimers();
    try {
      const { saver, sent } = saverOver(workingFor('typography', 'typography_json', profile({ typography_json: '{"size_pt":10,"legacy":1}' })));
      expect(choicesWith(LINE_SPACINGS, saver.working.line_spacing).map((c) => c.label)).toEqual(['Single', '1.25', '1.5', '1.75', 'Double', '1.4']);
      saver.set('font', 'DejaVu Serif');
      await vi.advanceTimersByTimeAsync(250);
      expect(sent).toEqual([{ font: 'DejaVu Serif', size_pt: 10, line_spacing: 1.4 }]);
      saver.set('line_spacing', LINE_SPACINGS.find((c) => c.label === 'Double')!.value);
      await vi.advanceTimersByTimeAsync(250);
      expect(sent[1]).toEqual({ font: 'DejaVu Serif', size_pt: 10, line_spacing: 2 });
      expect(choicesWith(LINE_SPACINGS, 2)).toBe(LINE_SPACINGS);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('header and footer document', () => {
  it('"{}" has twelve empty slots and the three suppress switches on', () => {
    const doc = headerFooterWorking('{}');
    expect(Object.keys(doc.slots)).toEqual([...SLOT_NAMES]);
    for (const name of SLOT_NAMES) expect(doc.slots[name]).toEqual(SLOT_DEFAULTS);
    expect([doc.suppress_on_chapter_start, doc.suppress_header_on_pages, doc.suppress_footer_on_pages]).toEqual([true, true, true]);
  });

  it.each([['not json'], ['[]'], [null], ['{"slots":[1]}']])('stored %j gives the defaults', (stored) => {
    expect(headerFooterWorking(stored)).toEqual(headerFooterWorking('{}'));
  });

  it('a slot holding only "page_number" saves all five keys; unknown slot names go, unknown top-level keys stay', async () => {
    vi.useFakeTimers();
    try {
      const stored = JSON.stringify({ slots: { recto_footer_center: { content: 'page_number' }, gutter_middle: { content: 'book_title' } }, legacy: 2 });
      const { saver, sent } = saverOver(workingFor('header-footer', 'header_footer_json', profile({ header_footer_json: stored })));
      saver.set('header_separator', true);
      await vi.advanceTimersByTimeAsync(250);
      const saved = sent[0] as { slots: Record<string, unknown>; legacy: number; header_separator: boolean };
      expect(saved.slots.recto_footer_center).toEqual({ content: 'page_number', custom: '', font: '', size_pt: 9, style: 'normal' });
      expect(Object.keys(saved.slots)).toEqual([...SLOT_NAMES]);
      expect([saved.legacy, saved.header_separator]).toEqual([2, true]);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [{ content: 'none', custom: '' }, '·'],
    [{ content: 'page_number', custom: '' }, 'Page Number'],
    [{ content: 'custom', custom: '' }, 'Custom'],
    [{ content: 'custom', custom: 'Part One' }, 'Part One'],
    [{ content: 'author_name', custom: 'ignored' }, 'Author Name']
  ])('cell of %j shows %j', (slot, text) => {
    expect(cellText(slot)).toBe(text);
  });

  it('the slot editor is titled by the slot name with spaces', () => {
    expect(slotTitle('verso_header_left')).toBe('verso header left');
  });
});

describe('print layout document', () => {
  it.each([
    [6.14, 9.21, [1.0233, 0.8954, 0.6396, 0.8954]],
    [5.85, 8.3, [0.75, 0.875, 0.625, 0.75]],
    [6, 9, [1, 0.875, 0.625, 0.875]],
    [8.5, 11, [1, 1, 0.75, 1]],
    [7, 10, [1.1111, 0.9722, 0.6944, 0.9722]]
  ])('reset for %f × %f gives %j', (w, h, margins) => {
    const m = recommendedMargins(w, h);
    expect([m.top, m.bottom, m.outside, m.inside].map((x) => Number(x.toFixed(4)))).toEqual(margins);
  });

  it.each([
    [6, 9, 'in', 'Reset to recommended for 6″×9″'],
    [6, 9, 'mm', 'Reset to recommended for 152×229mm'],
    [5.5, 8.5, 'in', 'Reset to recommended for 5.5″×8.5″']
  ] as const)('the button for %f × %f in %s reads %j', (w, h, unit, label) => {
    expect(resetLabel(w, h, unit)).toBe(label);
  });

  it('margins never set are the profile columns; stored keys and unknown ones are kept', () => {
    const working = workingFor('print-layout', 'print_layout_json', profile({ margin_top_in: 0.7, print_layout_json: '{"margin_inside_in":1.1,"legacy":0}' }));
    expect(working).toEqual({
      margin_top_in: 0.7,
      margin_bottom_in: 0.875,
      margin_outside_in: 0.625,
      margin_inside_in: 1.1,
      justify: true,
      hyphens: true,
      bleed_enabled: false,
      bleed_in: 0.125,
      legacy: 0
    });
  });

  it.each([
    ['in', 0.5, "Standard: 0.125″ per side. Check your printer's requirements."],
    ['mm', 13 / 25.4, "Standard: 3mm per side. Check your printer's requirements."]
  ] as const)('bleed in %s: at most %f inches, hint %j', (unit, max, hint) => {
    expect(bleedMaxInches(unit)).toBeCloseTo(max, 10);
    expect(bleedHint(unit)).toBe(hint);
  });
});

describe('breaks document', () => {
  it.each([
    ['{}', {}],
    ['"dinkus"', {}],
    ['{"style":"custom","custom_text":"~","legacy":true}', { style: 'custom', custom_text: '~', legacy: true }]
  ])('stored %j is the defaults with %j over them', (stored, over) => {
    expect(workingFor('breaks', 'breaks_json', profile({ breaks_json: stored }))).toEqual({ ...BREAKS_DEFAULTS, ...over });
  });

  it.each([
    ['image/png', true],
    ['IMAGE/SVG+XML', true],
    ['image/jpeg', true],
    ['image/jpg', true],
    ['image/gif', false],
    ['image/webp', false],
    ['', false]
  ])('a file of type %j is accepted: %s', (type, ok) => {
    expect(acceptsBreakImage(type)).toBe(ok);
  });
});

describe('headings document', () => {
  it.each([
    ['h2', 16, 'bold'],
    ['h3', 13, 'bold'],
    ['h4', 11, 'italic']
  ])('"{}" gives %s size %i and style %s with the shared defaults', (level, size, style) => {
    const working = workingFor('headings', 'headings_json', profile({ headings_json: '{}' }));
    expect(Object.keys(working)).toHaveLength(34);
    expect(working).toMatchObject({
      no_indent_after: true,
      [`${level}_enabled`]: true,
      [`${level}_font`]: '',
      [`${level}_size_pt`]: size,
      [`${level}_align`]: 'left',
      [`${level}_style`]: style,
      [`${level}_tracking_em`]: 0,
      [`${level}_space_above_em`]: 1.5,
      [`${level}_space_below_em`]: 0.8,
      [`${level}_keep_with_next`]: true,
      [`${level}_rule_above`]: false,
      [`${level}_rule_below`]: false
    });
  });

  it.each([
    [0, 'Letter spacing — 0em'],
    [0.06000000000000001, 'Letter spacing — 0.06em'],
    [0.5, 'Letter spacing — 0.5em']
  ])('tracking %f reads %j', (value, label) => {
    expect(trackingLabel(value)).toBe(label);
  });
});

describe('chapter headings document', () => {
  it('"{}" is every default, and the first change saves all of them with the new value and an unknown key', async () => {
    expect(workingFor('chapter-headings', 'chapter_headings_json', profile({ chapter_headings_json: '{}' }))).toEqual(CHAPTER_HEADINGS_DEFAULTS);
    vi.useFakeTimers();
    try {
      const { saver, sent } = saverOver(workingFor('chapter-headings', 'chapter_headings_json', profile({ chapter_headings_json: '{"legacy":"x"}' })));
      saver.set('title_size_pt', 24);
      await vi.advanceTimersByTimeAsync(250);
      expect(sent).toEqual([{ ...CHAPTER_HEADINGS_DEFAULTS, title_size_pt: 24, legacy: 'x' }]);
    } finally {
      vi.useRealTimers();
    }
  });

  const positions = (doc: Record<string, unknown>) => imagePositionChoices({ ...CHAPTER_HEADINGS_DEFAULTS, ...doc }).map((c) => c.value);
  it.each([
    [{}, ['between_title_subtitle', 'below_heading', 'cover_heading', 'dedicated_page']],
    [{ number_enabled: true }, ['above_number', 'between_number_title', 'between_title_subtitle', 'below_heading', 'cover_heading', 'dedicated_page']],
    [{ number_enabled: true, title_enabled: false }, ['above_number', 'below_heading', 'cover_heading', 'dedicated_page']],
    [{ image_position: 'above_number' }, ['between_title_subtitle', 'below_heading', 'cover_heading', 'dedicated_page', 'above_number']],
    [{ subtitle_enabled: false, image_position: 'between_number_title' }, ['below_heading', 'cover_heading', 'dedicated_page', 'between_number_title']]
  ])('with %j the positions are %j', (doc, values) => {
    expect(positions(doc)).toEqual(values);
  });
});
