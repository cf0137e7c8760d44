import { describe, expect, it } from 'vitest';

import { buildEbookCss, resolveEbookSettings, type EbookProfile } from './ebook-settings';
import { cssNumber, fontFamilyStyle, readNumber, safeColour, safeLength } from './css-values';

const base: EbookProfile = {
  font_body: 'Liberation Serif',
  font_size_pt: 11,
  line_spacing: 1.4,
  typography_json: '{}',
  chapter_headings_json: '{}',
  paragraph_json: '{}',
  headings_json: '{}',
  breaks_json: '{}'
};

const css = (over: Partial<EbookProfile> = {}) => buildEbookCss(resolveEbookSettings({ ...base, ...over }));

/** The declarations of every rule with exactly this selector, in order. */
function rules(sheet: string, selector: string): string[] {
  const out: string[] = [];
  for (const m of sheet.matchAll(/([^{}\n]+)\{([^}]*)\}/g)) if (m[1].trim() === selector) out.push(m[2].trim());
  return out;
}

describe('css values', () => {
  it.each([
    [11, '11'], [0.5, '0.5'], [6.125, '6.125'], [1e-7, '0.0000001'], [1e21, '1000000000000000000000'], [-0, '0']
  ])('writes %s as %s', (n, text) => expect(cssNumber(n)).toBe(text));

  it.each([
    [2, 2], ['1.5', 1.5], [' 3 ', 3], ['-1', -1], ['.5', 0.5], ['1e3', undefined], ['12pt', undefined], [NaN, undefined],
    [Infinity, undefined], [true, undefined], [null, undefined], ['', undefined]
  ])('reads %j as the number %j', (v, n) => expect(readNumber(v)).toBe(n));

  it.each([['#abc', '#abc'], ['#A0B1C2', '#A0B1C2'], ['red', undefined], ['#abcd', undefined], ['#000;x:y', undefined]])(
    'colour %j', (v, out) => expect(safeColour(v)).toBe(out)
  );

  it.each([['50%', '50%'], [' 12pt ', '12pt'], ['1.5em', '1.5em'], ['300', undefined], ['12pt" onload="x', undefined], ['1px;x:y', undefined], [12, undefined]])(
    'length %j', (v, out) => expect(safeLength(v)).toBe(out)
  );

  it.each([
    ['', ''], ['Georgia', "font-family:'Georgia',serif;"], [` "O'Hara\\"; `, "font-family:'OHara',serif;"], ['\'";\\', '']
  ])('font style of %j', (font, out) => expect(fontFamilyStyle(font)).toBe(out));
});

describe('resolveEbookSettings', () => {
  it.each<[string, Partial<EbookProfile>, { bodyFont: string; fontSize: number; lineSpacing: number }]>([
    ['columns', {}, { bodyFont: 'Liberation Serif', fontSize: 11, lineSpacing: 1.4 }],
    ['typography wins', { typography_json: '{"font":"Alegreya","size_pt":12,"line_spacing":1.6}' }, { bodyFont: 'Alegreya', fontSize: 12, lineSpacing: 1.6 }],
    ['size 0 falls back', { typography_json: '{"size_pt":0,"font":""}' }, { bodyFont: 'Liberation Serif', fontSize: 11, lineSpacing: 1.4 }],
    ['nothing set', { font_body: '', font_size_pt: 0, line_spacing: null, typography_json: 'oops' }, { bodyFont: 'Georgia', fontSize: 11, lineSpacing: 1.4 }],
    ['numeric text', { typography_json: '{"size_pt":"13"}' }, { bodyFont: 'Liberation Serif', fontSize: 13, lineSpacing: 1.4 }],
    ['crafted size', { typography_json: '{"size_pt":"12pt; color: red"}' }, { bodyFont: 'Liberation Serif', fontSize: 11, lineSpacing: 1.4 }]
  ])('%s', (_name, over, expected) => {
    const s = resolveEbookSettings({ ...base, ...over });
    expect({ bodyFont: s.bodyFont, fontSize: s.fontSize, lineSpacing: s.lineSpacing }).toEqual(expected);
  });

  it('lays the JSON over the defaults member by member, extra members kept', () => {
    const s = resolveEbookSettings({ ...base, paragraph_json: '{"indent_em":2,"extra":1}', breaks_json: '[1,2]', chapter_headings_json: '{"image_enabled":true}' });
    expect(s.paragraph).toMatchObject({ indent_em: 2, extra: 1, spacing_em: 0.5, apply_when: 'chapter', fix_widows: true });
    expect(s.breaks).toMatchObject({ style: 'dinkus', custom_text: '* * *', image_id: null, image_width_pct: 25 });
    expect(s.chHeadings).toMatchObject({ image_enabled: true, title_size_pt: 18, space_after_heading_em: 3 });
    expect(s.headings).toMatchObject({ no_indent_after: true, h3_size_pt: 13, h4_style: 'italic', h2_space_below_em: 0.8 });
  });

  it('leaves every paragraph default in place for JSON that does not parse', () => {
    expect(resolveEbookSettings({ ...base, paragraph_json: '{oops' }).paragraph).toEqual(resolveEbookSettings(base).paragraph);
  });
});

describe('buildEbookCss', () => {
  it('writes the plain profile', () => {
    const sheet = css();
    expect(rules(sheet, '.ebook-body')).toEqual([
      'font-family: "Liberation Serif", serif; font-size: 11pt; line-height: 1.4; color: #222; box-sizing: border-box; max-width: 100%; overflow-wrap: break-word; word-wrap: break-word; widows: 2; orphans: 2;'
    ]);
    expect(rules(sheet, '.ebook-body p')).toEqual(['margin: 0 0 0; text-indent: 1.5em;']);
    expect(rules(sheet, '.ebook-body h2')).toEqual(['margin: 1.5em 0 0.8em 0; font-size: 16pt; text-align: left; font-weight:700;']);
    expect(rules(sheet, '.ebook-body h4')).toEqual(['margin: 1em 0 0.4em 0; font-size: 11pt; text-align: left; font-style:italic;font-weight:400;']);
    expect(rules(sheet, '.ebook-body hr::after')).toEqual(['content: "* * *";']);
    expect(rules(sheet, '.ebook-body h2 + p, .ebook-body h3 + p, .ebook-body h4 + p')).toEqual(['text-indent: 0;']);
    expect(sheet).not.toContain('first-letter');
    expect(sheet).not.toContain('sc-lead');
    // The rules come in their fixed order.
    const order = ['.ebook-body {', '.ebook-body h1 {', '.ebook-body p {', '.ebook-body h2 {', '.ebook-body hr {', '.ebook-toc h2', '.ebook-page p {'];
    const at = order.map((s) => sheet.indexOf(s));
    expect(at.every((v, i) => v >= 0 && (i === 0 || v > at[i - 1]))).toBe(true);
  });

  it.each([
    ['both', 'margin: 0 0 0.5em; text-indent: 1.5em;'],
    ['spaced', 'margin: 0 0 0.5em; text-indent: 0;'],
    ['indented', 'margin: 0 0 0; text-indent: 1.5em;'],
    ['flush', 'margin: 0 0 0; text-indent: 0;']
  ])('paragraph style %s', (style, decl) => {
    expect(rules(css({ paragraph_json: JSON.stringify({ paragraph_style: style, spacing_em: 0.5, indent_em: 1.5 }) }), '.ebook-body p')).toEqual([decl]);
  });

  it.each([
    [{}, 'chapter', ['.ebook-body .ebook-chapter-heading + p::first-letter'], false],
    [{ drop_cap_lines: 3, drop_cap_font: 'Fell', drop_cap_color: '#a00' }, 'both', ['.ebook-body .ebook-chapter-heading + p::first-letter, .ebook-body hr + p::first-letter'], true],
    [{}, 'breaks', ['.ebook-body hr + p::first-letter'], true],
    [{}, 'never', [], false]
  ])('drop caps %j applied when %s', (extra, when, selectors, pageRule) => {
    const sheet = css({ paragraph_json: JSON.stringify({ drop_cap_enabled: true, apply_when: when, ...extra }) });
    const found = selectors.map((sel) => rules(sheet, sel));
    for (const decl of found) expect(decl).toHaveLength(1);
    if (selectors.length === 0) expect(sheet).not.toContain('first-letter');
    if ('drop_cap_lines' in extra) expect(found[0][0]).toBe('float: left; font-size: 3.5999999999999996em; line-height: 0.9; padding: 0.08em 0.08em 0 0; font-family:"Fell",serif; color:#a00;');
    else if (selectors.length) expect(found[0][0]).toBe('float: left; font-size: 2.4em; line-height: 0.9; padding: 0.08em 0.08em 0 0; color:#000000;');
    expect(rules(sheet, '.ebook-body .ebook-page hr + p::first-letter')).toHaveLength(pageRule ? 1 : 0);
  });

  it.each<[unknown, boolean, boolean]>([
    [-1, true, false],
    [5, false, true],
    ['5', false, true],
    ['-1', false, false],
    [0, false, false]
  ])('small capitals with %j words: first line %s, lead-in %s', (words, firstLine, lead) => {
    const sheet = css({ paragraph_json: JSON.stringify({ small_caps_enabled: true, small_caps_words: words, apply_when: 'both' }) });
    expect(sheet.includes('::first-line')).toBe(firstLine);
    expect(rules(sheet, '.ebook-body .sc-lead').length).toBe(lead ? 1 : 0);
  });

  it('hides a disabled level and writes no other rule for it', () => {
    const sheet = css({ headings_json: '{"h3_enabled":false,"h2_rule_above":true,"h2_rule_below":true,"h2_font":"Cinzel","h2_tracking_em":0.1,"h2_style":"smallcaps","no_indent_after":false}' });
    expect(rules(sheet, '.ebook-body h3')).toEqual(['display: none;']);
    expect(sheet.match(/h3/g)).toHaveLength(1);
    expect(rules(sheet, '.ebook-body h2')).toEqual([
      'margin: 1.5em 0 0.8em 0; font-family: "Cinzel", serif; font-size: 16pt; text-align: left; letter-spacing: 0.1em; font-variant:small-caps;font-weight:400;',
      'border-top: 1px solid currentColor; padding-top: 0.35em;',
      'border-bottom: 1px solid currentColor; padding-bottom: 0.2em;'
    ]);
  });

  it.each<[Record<string, unknown>, string[], string[]]>([
    [{ style: 'none' }, ['display: none;'], []],
    [{ style: 'blank', space_above_em: null }, [], []],
    [{ style: 'asterism' }, [], ['content: "⁂"; font-size: 1.3em; letter-spacing: 0;']],
    [{ style: 'rule' }, ['border-top: 1px solid currentColor; width: 30%; margin-left: auto; margin-right: auto;'], []],
    [{ style: 'custom', custom_text: 'say "when" \\ ok' }, [], ['content: "say \\"when\\" \\\\ ok";']],
    [{ style: 'custom', custom_text: '' }, [], ['content: "* * *";']],
    [{ style: 'image', image_id: 4 }, ['display: none;'], []],
    [{ style: 'unheard-of' }, [], []]
  ])('scene breaks %j', (breaks, hrExtra, after) => {
    const sheet = css({ breaks_json: JSON.stringify(breaks) });
    const hr = rules(sheet, '.ebook-body hr');
    const above = 'space_above_em' in breaks ? '0' : '1.2';
    expect(hr[0]).toBe(`border: none; display: block; text-align: center; line-height: 1; margin: ${above}em 0 1.2em 0; color: #666; letter-spacing: 0.3em; opacity: 1; background: none;`);
    expect(hr.slice(1)).toEqual(hrExtra);
    expect(rules(sheet, '.ebook-body hr::after')).toEqual(after);
  });

  it('drops widows and orphans when fixing them is off', () => {
    expect(rules(css({ paragraph_json: '{"fix_widows":false}' }), '.ebook-body')[0]).not.toContain('widows');
  });
});

describe('crafted profile values stay inert in the stylesheet', () => {
  const crafted = 'x"; } body { background: url(http://e) }';
  it.each<[string, Partial<EbookProfile>]>([
    ['body font', { font_body: crafted }],
    ['typography font', { typography_json: JSON.stringify({ font: crafted }) }],
    ['heading font', { headings_json: JSON.stringify({ h2_font: crafted }) }],
    ['heading alignment', { headings_json: JSON.stringify({ h2_align: 'left;background:url(x)' }) }],
    ['heading size', { headings_json: JSON.stringify({ h3_size_pt: '12pt; background: url(x)' }) }],
    ['drop-cap colour', { paragraph_json: JSON.stringify({ drop_cap_enabled: true, drop_cap_color: 'red;x:y' }) }],
    ['drop-cap font', { paragraph_json: JSON.stringify({ drop_cap_enabled: true, drop_cap_font: crafted }) }],
    ['indent', { paragraph_json: JSON.stringify({ indent_em: '1; background: url(x)' }) }],
    ['break spacing', { breaks_json: JSON.stringify({ space_above_em: '1em; background: url(x)' }) }],
    ['custom break', { breaks_json: JSON.stringify({ style: 'custom', custom_text: 'a"; } body { background: url(http://e) } x { content: "' }) }],
    ['custom break line', { breaks_json: JSON.stringify({ style: 'custom', custom_text: 'a\n} body { background: url(http://e) }' }) }]
  ])('%s', (_name, over) => {
    const sheet = css(over);
    // Every rule keeps to one of the selectors the stylesheet writes, and
    // no declaration outside a string names a background, a url or x.
    const outsideStrings = sheet.replace(/"(?:[^"\\\n]|\\.)*"/g, '""');
    const selectors = [...outsideStrings.matchAll(/([^{}]+)\{/g)].map((m) => m[1].trim());
    for (const sel of selectors) expect(sel).toMatch(/^\.ebook-body/);
    expect(outsideStrings).not.toMatch(/background:\s*url|url\(x\)|x:y/);
    expect(outsideStrings.split('background:').length - 1).toBe(1);
  });
});
