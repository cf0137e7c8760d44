import { describe, expect, it } from 'vitest';

import { displayNumber, keyOutcome, commitValue, limitsOf } from './number-field';
import { frameGeometry, noticesOf, outerSide, pagesToLoad, parseScrollOffset, offsetToRestore, sectionSide, timingItems } from './preview';
import { customSize, isSelectedSize, sizeTexts, sizeLabel, TRIM_GROUPS } from './trim';
import { formatLength, inchesToUnit, parseLength, UNIT_INFO, unitToInches } from './units';
import {
  categoriesFor,
  clipboardOf,
  initialProfileId,
  isSelfPaste,
  nextAfterDelete,
  pasteRecord,
  pasteTitle,
  renamedTo,
  updateArgs,
  type FormatProfile
} from './profiles';

describe('lengths', () => {
  it.each([
    [0.875, 'mm', '22.2'],
    [0.875, 'in', '0.875'],
    [6, 'mm', '152.4'],
    [0.5, 'in', '0.500']
  ] as const)('%s in shows in %s as %s', (inches, unit, text) => {
    expect(formatLength(inches, unit)).toBe(text);
  });

  // What a length field shows: rounded as written in decimal, trailing zeros dropped.
  it.each([
    [0.25, 'in', '0.25'],
    [0.375, 'in', '0.375'],
    [0.25, 'mm', '6.4'],
    [0.875, 'mm', '22.2'],
    [25 / 25.4, 'mm', '25']
  ] as const)('a field shows %s in as %s in %s', (inches, unit, text) => {
    expect(displayNumber(inchesToUnit(inches, unit), UNIT_INFO[unit].decimals)).toBe(text);
  });

  it('20 mm is 0.787401… in', () => {
    expect(unitToInches(20, 'mm')).toBeCloseTo(0.7874016, 6);
    expect(parseLength('20', 'mm')).toBeCloseTo(0.7874016, 6);
  });

  it.each([
    ['abc', 'in', null],
    ['-1', 'in', null],
    ['', 'mm', null],
    ['1,5', 'in', 1.5],
    ['0,375', 'in', 0.375],
    ['1e2', 'in', null],
    ['25.4', 'mm', 1]
  ] as const)('typed %j in %s gives %s', (text, unit, inches) => {
    const v = parseLength(text, unit);
    if (inches === null) expect(v).toBeNull();
    else expect(v).toBeCloseTo(inches, 9);
  });
});

describe('number field', () => {
  const l = limitsOf({ min: 0, max: 10, decimals: 3, step: 0.0625 });

  it.each([
    [1.5, 3, '1.5'],
    [2, 3, '2'],
    [0.12345, 3, '0.123'],
    [12.75, 1, '12.8']
  ])('%s with %s decimals shows %s', (v, d, text) => {
    expect(displayNumber(v, d)).toBe(text);
  });

  it.each([
    ['1,25', 1, 1.25, 'comma is the decimal point'],
    ['-', 1, null, 'a lone minus commits nothing'],
    ['', 1, null, 'empty commits nothing'],
    ['1', 1, null, 'an unchanged value commits nothing'],
    ['42', 1, 10, 'clamped to the maximum'],
    ['-3', 1, 0, 'clamped to the minimum'],
    ['x', 1, null, 'not a number']
  ])('commit %j over %s gives %s (%s)', (text, current, out, _why) => {
    expect(commitValue(text, current, l)).toBe(out);
  });

  it.each([
    ['ArrowUp', '1', 1, 1.063, '1.063'],
    ['ArrowDown', '1', 1, 0.938, '0.938'],
    ['ArrowDown', '0', 0, 0, '0'],
    ['ArrowUp', '9.99', 9.99, 10, '10'],
    ['Escape', '7.5', 1, null, '1'],
    ['Enter', '2,5', 1, 2.5, '2.5']
  ] as const)('%s on %j (value %s) commits %s and shows %j', (key, text, current, commit, shown) => {
    expect(keyOutcome(key, text, current, l)).toEqual({ commit, text: shown });
  });
});

describe('page frames', () => {
  const layout = (o: object) => JSON.stringify(o);

  it('6 × 9 with bleed 0.125 is 441 px wide at 6.125 : 9.25 with 9 px guides', () => {
    const g = frameGeometry({ trim_width_in: 6, trim_height_in: 9, print_layout_json: layout({ bleed_enabled: true, bleed_in: 0.125 }) });
    expect(g).toMatchObject({ bleed: 0.125, width: 441, aspect: '6.125 / 9.25', guideInset: 9 });
    // The guides keep their place on a frame drawn narrower than its width.
    expect(g.guideX).toBeCloseTo((0.125 / 6.125) * 100, 10);
    expect(g.guideY).toBeCloseTo((0.125 / 9.25) * 100, 10);
  });

  it.each([
    [layout({ bleed_enabled: false, bleed_in: 0.25 }), 0],
    [layout({ bleed_enabled: true }), 0.125],
    [layout({ bleed_enabled: true, bleed_in: 0.25 }), 0.25],
    ['not json', 0],
    [null, 0]
  ])('print layout %j gives bleed %s', (doc, bleed) => {
    expect(frameGeometry({ trim_width_in: 5, trim_height_in: 8, print_layout_json: doc }).bleed).toBe(bleed);
  });

  it('an absent trim is 6 × 9 without bleed', () => {
    expect(frameGeometry({})).toMatchObject({ width: 432, aspect: '6 / 9', guideInset: 0 });
  });

  it.each([
    [0, 'right'],
    [1, 'left'],
    [12, 'right']
  ] as const)('page index %s has its guide on the %s', (i, side) => {
    expect(outerSide(i)).toBe(side);
  });

  it('section sides', () => {
    const pages = { 'qwl-ch-1': 4, 'qwl-ch-2': 7 };
    expect([sectionSide(pages, 'qwl-ch-1'), sectionSide(pages, 'qwl-ch-2'), sectionSide(pages, 'qwl-ch-3')]).toEqual(['Right', 'Left', null]);
  });
});

describe('lazy loading', () => {
  it.each([
    [[10, 11, 12], 40, [8, 9, 10, 11, 12, 13, 14]],
    [[0, 1, 2], 40, [0, 1, 2, 3, 4]],
    [[38, 39], 40, [36, 37, 38, 39]],
    [[], 40, []],
    [[3], 0, []]
  ])('visible %j of %s load %j', (visible, count, load) => {
    expect(pagesToLoad(visible, count)).toEqual(load);
  });

  it.each([
    ['1200', 1200],
    ['abc', 0],
    ['-5', 0],
    ['', 0],
    [null, 0]
  ])('stored offset %j reads as %s', (text, offset) => {
    expect(parseScrollOffset(text)).toBe(offset);
  });

  it('the pane keeps its own offset when scrolled, else takes the stored one', () => {
    expect([offsetToRestore(300, 1200), offsetToRestore(0, 1200), offsetToRestore(null, 1200)]).toEqual([300, 1200, 1200]);
  });

  it('timing bar', () => {
    const t = { total_ms: 812.6, db_load_ms: 3.4, ydoc_extract_ms: 10.5, markup_build_ms: 2.2, typst_compile_ms: 796.1, page_count: 40, chapter_count: 3 };
    expect(timingItems(t, 40).map((i) => i.text)).toEqual(['813ms', '|', 'db:3', 'ydoc:11', 'markup:2', 'compile:796', '|', '40 pages']);
  });

  it('notices of a compile: texts only, none when absent (an older reply)', () => {
    const said = 'Drop caps need the drop-cap module that comes with the program (dropcap.typ), which could not be loaded: gone; the book is shown without them.';
    expect(noticesOf({ notices: [said, '', 7 as unknown as string] })).toEqual([said]);
    expect(noticesOf({})).toEqual([]);
    expect(noticesOf({ notices: null })).toEqual([]);
  });
});

describe('trim sizes', () => {
  it.each([
    ['152', '229', 'mm', { width: 152 / 25.4, height: 229 / 25.4 }],
    ['40', '60', 'mm', null],
    ['6', '9', 'in', { width: 6, height: 9 }],
    ['1.9', '9', 'in', null],
    ['6', '', 'in', null],
    ['abc', '9', 'in', null]
  ] as const)('custom %s × %s %s gives %j', (w, h, unit, out) => {
    expect(customSize(w, h, unit)).toEqual(out);
  });

  it('shows sizes in both units and marks the profile’s', () => {
    const a5 = TRIM_GROUPS.flatMap((g) => g.sizes).find((s) => s.name === '(A5)')!;
    expect(sizeLabel(a5)).toBe('5.83 × 8.27 (A5)');
    expect(sizeTexts(a5, 'mm')).toEqual({ main: '148 × 210 mm', other: '5.83 × 8.27″ · A5' });
    expect(sizeTexts(a5, 'in')).toEqual({ main: '5.83 × 8.27″', other: '148 × 210 mm · A5' });
    expect([isSelectedSize(a5, 5.85, 8.25), isSelectedSize(a5, 5.9, 8.27), isSelectedSize(a5, null, 8.27)]).toEqual([true, false, false]);
  });
});

const profile = (o: Partial<FormatProfile>): FormatProfile => ({
  id: 1,
  name: 'P',
  target_type: 'print',
  trim_width_in: 6,
  trim_height_in: 9,
  margin_top_in: 0.75,
  margin_bottom_in: 0.75,
  margin_outside_in: 0.5,
  margin_inside_in: 0.875,
  font_body: 'Serif',
  font_size_pt: 11,
  line_spacing: 1.3,
  ...o
});

describe('profiles', () => {
  it.each([
    ['print', 8],
    ['ebook', 6],
    ['', 8],
    ['audio', 0]
  ])('target %j lists %s categories', (target, n) => {
    expect(categoriesFor({ target_type: target })).toHaveLength(n);
  });

  it('an ebook profile lists neither print layout nor header and footer', () => {
    expect(categoriesFor({ target_type: 'ebook' }).map((c) => c.id)).not.toContain('print-layout');
    expect(categoriesFor(null).map((c) => c.id)).toContain('header-footer');
  });

  it('updates send every column with the change', () => {
    expect(updateArgs(profile({ id: 4 }), { target_type: 'ebook' })).toEqual([4, 'P', 'ebook', 6, 9, 0.75, 0.75, 0.5, 0.875, 'Serif', 11, 1.3]);
  });

  it.each([
    ['  New  ', 'Old', 'New'],
    ['   ', 'Old', 'Old']
  ])('rename %j of %j gives %j', (text, old, name) => {
    expect(renamedTo(text, old)).toBe(name);
  });

  it.each([
    ['2', 2],
    ['9', 1],
    ['0', 1],
    [null, 1],
    ['x', 1]
  ])('stored active profile %j selects %s', (stored, id) => {
    expect(initialProfileId([{ id: 1 }, { id: 2 }, { id: 3 }], stored)).toBe(id);
  });

  it('deleting selects the first other profile', () => {
    expect([nextAfterDelete([{ id: 1 }, { id: 2 }, { id: 3 }], 1), nextAfterDelete([{ id: 1 }, { id: 2 }, { id: 3 }], 2), nextAfterDelete([{ id: 1 }], 1)]).toEqual([2, 1, null]);
  });

  it('the clipboard knows its project', () => {
    const clip = clipboardOf(
      profile({ id: 3, name: 'Mine', chapter_headings_json: '{"image_default_id":7,"x":1}', breaks_json: '{"image_id":9,"style":"glyph"}' }),
      'a.qwl'
    );
    expect(isSelfPaste(clip, 3, 'a.qwl')).toBe(true);
    expect(isSelfPaste(clip, 3, 'b.qwl')).toBe(false);
    expect(isSelfPaste(clip, 4, 'a.qwl')).toBe(false);
    expect(pasteRecord(clip, 'a.qwl')).toBe(clip);
    const elsewhere = pasteRecord(clip, 'b.qwl');
    expect(JSON.parse(elsewhere.chapter_headings_json!)).toEqual({ image_default_id: null, x: 1 });
    expect(JSON.parse(elsewhere.breaks_json!)).toEqual({ image_id: null, style: 'glyph' });
    expect(pasteTitle(clip)).toBe('Paste settings from "Mine" (target/size unchanged)');
    expect(pasteTitle(null)).toBe('Nothing to paste — copy a profile first');
  });
});
