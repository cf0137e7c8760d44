// The ebook settings of a format profile and the one stylesheet of an EPUB
// made from them. The chapter and page fragments (epub-html.ts) carry the
// classes these rules address; the back end wraps every page's body in
// `.ebook-body`.
import { cleanFontName, cssNumber, cssStringContent, numberOr, readNumber, safeAlign, safeColour } from './css-values';

/** The profile columns these settings are read from, as `get_format_profiles` answers them. */
export interface EbookProfile {
  font_body?: string | null;
  font_size_pt?: number | null;
  line_spacing?: number | null;
  typography_json?: string | null;
  chapter_headings_json?: string | null;
  paragraph_json?: string | null;
  headings_json?: string | null;
  breaks_json?: string | null;
}

export type SettingsGroup = Record<string, unknown>;

export interface EbookSettings {
  bodyFont: string;
  fontSize: number;
  lineSpacing: number;
  chHeadings: SettingsGroup;
  paragraph: SettingsGroup;
  headings: SettingsGroup;
  breaks: SettingsGroup;
}

export const CHAPTER_HEADING_DEFAULTS: SettingsGroup = {
  number_enabled: false,
  number_format: 'numeric',
  number_font: '',
  number_size_pt: 14,
  number_align: 'center',
  number_style: 'uppercase',
  number_tracking_em: 0,
  title_enabled: true,
  title_font: '',
  title_size_pt: 18,
  title_align: 'center',
  title_style: 'regular',
  title_tracking_em: 0,
  subtitle_enabled: true,
  subtitle_font: '',
  subtitle_size_pt: 12,
  subtitle_align: 'center',
  subtitle_style: 'italic',
  subtitle_tracking_em: 0,
  space_number_title_em: 1.5,
  space_title_subtitle_em: 0.8,
  space_after_heading_em: 3,
  rule_above: false,
  rule_below: false,
  rule_thickness_pt: 0.5
};

export const PARAGRAPH_DEFAULTS: SettingsGroup = {
  drop_cap_enabled: false,
  drop_cap_lines: 2,
  drop_cap_font: '',
  drop_cap_color: '#000000',
  small_caps_enabled: false,
  small_caps_words: 5,
  apply_when: 'chapter',
  paragraph_style: 'indented',
  indent_em: 1.5,
  spacing_em: 0.5,
  fix_widows: true
};

const LEVELS = ['h2', 'h3', 'h4'] as const;

function levelDefaults(h: string, size: number, style: string, above: number, below: number): SettingsGroup {
  return {
    [`${h}_enabled`]: true,
    [`${h}_font`]: '',
    [`${h}_size_pt`]: size,
    [`${h}_align`]: 'left',
    [`${h}_style`]: style,
    [`${h}_tracking_em`]: 0,
    [`${h}_space_above_em`]: above,
    [`${h}_space_below_em`]: below,
    [`${h}_rule_above`]: false,
    [`${h}_rule_below`]: false
  };
}

export const HEADING_DEFAULTS: SettingsGroup = {
  no_indent_after: true,
  ...levelDefaults('h2', 16, 'bold', 1.5, 0.8),
  ...levelDefaults('h3', 13, 'bold', 1.2, 0.6),
  ...levelDefaults('h4', 11, 'italic', 1, 0.4)
};

export const BREAK_DEFAULTS: SettingsGroup = {
  style: 'dinkus',
  custom_text: '* * *',
  space_above_em: 1.2,
  space_below_em: 1.2,
  image_id: null,
  image_width_pct: 25
};

/** A category text as an object: empty, absent, malformed or not an object reads as {}. */
export function readSettingsJson(text: string | null | undefined): SettingsGroup {
  if (typeof text !== 'string' || text.trim() === '') return {};
  try {
    const v = JSON.parse(text) as unknown;
    return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as SettingsGroup) : {};
  } catch {
    return {};
  }
}

// The first of the values that is a text other than "".
function firstText(...values: unknown[]): string | undefined {
  return values.find((v): v is string => typeof v === 'string' && v !== '');
}

// The first value that reads as a number other than 0.
function firstNumber(values: unknown[], fallback: number): number {
  for (const v of values) {
    const n = readNumber(v);
    if (n !== undefined && n !== 0) return n;
  }
  return fallback;
}

export function resolveEbookSettings(profile: EbookProfile): EbookSettings {
  const typography = readSettingsJson(profile.typography_json);
  return {
    bodyFont: firstText(typography.font, profile.font_body) ?? 'Georgia',
    fontSize: firstNumber([typography.size_pt, profile.font_size_pt], 11),
    lineSpacing: firstNumber([typography.line_spacing, profile.line_spacing], 1.4),
    chHeadings: { ...CHAPTER_HEADING_DEFAULTS, ...readSettingsJson(profile.chapter_headings_json) },
    paragraph: { ...PARAGRAPH_DEFAULTS, ...readSettingsJson(profile.paragraph_json) },
    headings: { ...HEADING_DEFAULTS, ...readSettingsJson(profile.headings_json) },
    breaks: { ...BREAK_DEFAULTS, ...readSettingsJson(profile.breaks_json) }
  };
}

/** The declaration of a text style: bold, italic, smallcaps, uppercase, anything else regular. */
export function styleDeclaration(style: unknown): string {
  switch (style) {
    case 'bold':
      return 'font-weight:700;';
    case 'italic':
      return 'font-style:italic;font-weight:400;';
    case 'smallcaps':
      return 'font-variant:small-caps;font-weight:400;';
    case 'uppercase':
      return 'text-transform:uppercase;font-weight:400;';
    default:
      return 'font-weight:400;';
  }
}

/** A number that is set and not 0, else undefined. */
export function setNumber(v: unknown): number | undefined {
  const n = readNumber(v);
  return n === undefined || n === 0 ? undefined : n;
}

/** Whether `apply_when` selects the first paragraph of a chapter, and the paragraphs after scene breaks. */
export function applyPlaces(applyWhen: unknown): { chapter: boolean; breaks: boolean } {
  return { chapter: applyWhen === 'chapter' || applyWhen === 'both', breaks: applyWhen === 'breaks' || applyWhen === 'both' };
}

function rule(selector: string, declarations: string): string {
  return `${selector} { ${declarations} }`;
}

function paragraphRules(p: SettingsGroup, out: string[]): void {
  const style = p.paragraph_style;
  const after = style === 'spaced' || style === 'both' ? `${cssNumber(numberOr(p.spacing_em, 0.5))}em` : '0';
  const indent = style === 'indented' || style === 'both' ? `${cssNumber(numberOr(p.indent_em, 1.5))}em` : '0';
  out.push(rule('.ebook-body p', `margin: 0 0 ${after}; text-indent: ${indent};`));
  out.push(rule('.ebook-body p:empty::before', "content: '\\00a0';"));
  out.push(rule('.ebook-body .ebook-chapter-heading + p', 'text-indent: 0;'));
  out.push(rule('.ebook-body hr + p', 'text-indent: 0;'));
  const places = applyPlaces(p.apply_when);
  const selectors = (pseudo: string) =>
    [
      places.chapter ? `.ebook-body .ebook-chapter-heading + p${pseudo}` : '',
      places.breaks ? `.ebook-body hr + p${pseudo}` : ''
    ]
      .filter((s) => s !== '')
      .join(', ');
  if (p.drop_cap_enabled === true && (places.chapter || places.breaks)) {
    const size = (setNumber(p.drop_cap_lines) ?? 2) * 1.2;
    let decl = `float: left; font-size: ${cssNumber(size)}em; line-height: 0.9; padding: 0.08em 0.08em 0 0;`;
    const capFont = cleanFontName(p.drop_cap_font);
    if (capFont !== '') decl += ` font-family:"${capFont}",serif;`;
    const colour = safeColour(p.drop_cap_color);
    if (colour) decl += ` color:${colour};`;
    out.push(rule(selectors('::first-letter'), decl));
  }
  if (p.small_caps_enabled === true && p.small_caps_words === -1 && (places.chapter || places.breaks)) {
    out.push(rule(selectors('::first-line'), 'font-variant: small-caps;'));
  }
  if (p.small_caps_enabled === true && (readNumber(p.small_caps_words) ?? 0) > 0) {
    out.push(rule('.ebook-body .sc-lead', 'font-variant: small-caps; font-variant-caps: small-caps;'));
  }
}

function headingRules(hs: SettingsGroup, out: string[]): void {
  for (const h of LEVELS) {
    const sel = `.ebook-body ${h}`;
    if (hs[`${h}_enabled`] === false) {
      out.push(rule(sel, 'display: none;'));
      continue;
    }
    const above = numberOr(hs[`${h}_space_above_em`], HEADING_DEFAULTS[`${h}_space_above_em`] as number);
    const below = numberOr(hs[`${h}_space_below_em`], HEADING_DEFAULTS[`${h}_space_below_em`] as number);
    const parts = [`margin: ${cssNumber(above)}em 0 ${cssNumber(below)}em 0`];
    const font = cleanFontName(hs[`${h}_font`]);
    if (font !== '') parts.push(`font-family: "${font}", serif`);
    const size = setNumber(hs[`${h}_size_pt`]);
    if (size !== undefined) parts.push(`font-size: ${cssNumber(size)}pt`);
    const align = safeAlign(hs[`${h}_align`]);
    if (align) parts.push(`text-align: ${align}`);
    const tracking = setNumber(hs[`${h}_tracking_em`]);
    if (tracking !== undefined) parts.push(`letter-spacing: ${cssNumber(tracking)}em`);
    out.push(rule(sel, `${parts.join('; ')}; ${styleDeclaration(hs[`${h}_style`])}`));
    if (hs[`${h}_rule_above`] === true) out.push(rule(sel, 'border-top: 1px solid currentColor; padding-top: 0.35em;'));
    if (hs[`${h}_rule_below`] === true) out.push(rule(sel, 'border-bottom: 1px solid currentColor; padding-bottom: 0.2em;'));
  }
  if (hs.no_indent_after === true) {
    out.push(rule('.ebook-body h2 + p, .ebook-body h3 + p, .ebook-body h4 + p', 'text-indent: 0;'));
  }
}

function breakRules(b: SettingsGroup, out: string[]): void {
  const above = cssNumber(readNumber(b.space_above_em) ?? 0);
  const below = cssNumber(readNumber(b.space_below_em) ?? 0);
  out.push(
    rule(
      '.ebook-body hr',
      `border: none; display: block; text-align: center; line-height: 1; margin: ${above}em 0 ${below}em 0; color: #666; letter-spacing: 0.3em; opacity: 1; background: none;`
    )
  );
  switch (b.style) {
    case 'none':
    case 'image':
      out.push(rule('.ebook-body hr', 'display: none;'));
      break;
    case 'dinkus':
      out.push(rule('.ebook-body hr::after', 'content: "* * *";'));
      break;
    case 'asterism':
      out.push(rule('.ebook-body hr::after', 'content: "⁂"; font-size: 1.3em; letter-spacing: 0;'));
      break;
    case 'rule':
      out.push(rule('.ebook-body hr', 'border-top: 1px solid currentColor; width: 30%; margin-left: auto; margin-right: auto;'));
      break;
    case 'custom': {
      const text = typeof b.custom_text === 'string' && b.custom_text !== '' ? b.custom_text : '* * *';
      out.push(rule('.ebook-body hr::after', `content: "${cssStringContent(text)}";`));
      break;
    }
    default:
      // "blank" and anything unknown: the spacing alone.
      break;
  }
}

/** The stylesheet of the book. Never fails. */
export function buildEbookCss(s: EbookSettings): string {
  const font = cleanFontName(s.bodyFont);
  const family = `font-family: "${font}", serif;`;
  const out: string[] = [];
  let body = `${family} font-size: ${cssNumber(numberOr(s.fontSize, 11))}pt; line-height: ${cssNumber(numberOr(s.lineSpacing, 1.4))}; color: #222; box-sizing: border-box; max-width: 100%; overflow-wrap: break-word; word-wrap: break-word;`;
  if (s.paragraph.fix_widows === true) body += ' widows: 2; orphans: 2;';
  out.push(rule('.ebook-body', body));
  out.push(rule('.ebook-body *', 'box-sizing: border-box; max-width: 100%;'));
  // A first-level heading typed into a chapter; generated headings are paragraphs.
  out.push(rule('.ebook-body h1', `text-align: center; font-size: 1.5em; font-weight: 400; margin: 2em 0 1em; ${family}`));
  out.push(rule('.ebook-body h1 + p', 'text-indent: 0;'));
  paragraphRules(s.paragraph, out);
  headingRules(s.headings, out);
  breakRules(s.breaks, out);
  out.push(rule('.ebook-body .ebook-toc h2', `text-align: center; font-size: 1.3em; font-weight: 400; margin: 1em 0 0.8em; ${family}`));
  out.push(rule('.ebook-body .ebook-toc ol', 'list-style: none; padding: 0; margin: 0;'));
  out.push(rule('.ebook-body .ebook-toc li', 'padding: 0.35em 0; border-bottom: 1px solid rgba(0,0,0,0.06); font-size: 1em;'));
  out.push(rule('.ebook-body .ebook-toc li:last-child', 'border-bottom: none;'));
  out.push(rule('.ebook-body .ebook-toc a', 'color: inherit; text-decoration: none;'));
  // Matter pages drop the chapter paragraph formatting.
  out.push(rule('.ebook-body .ebook-page p', 'text-indent: 0; margin: 0 0 0.6em; hyphens: none; -webkit-hyphens: none;'));
  out.push(rule('.ebook-body .ebook-page p:empty::before', "content: '\\00a0';"));
  if (s.paragraph.drop_cap_enabled === true && applyPlaces(s.paragraph.apply_when).breaks) {
    out.push(
      rule(
        '.ebook-body .ebook-page hr + p::first-letter',
        `float: none; font-size: 1em; line-height: normal; margin: 0; padding: 0; ${family} color: #222;`
      )
    );
  }
  return out.join('\n') + '\n';
}
