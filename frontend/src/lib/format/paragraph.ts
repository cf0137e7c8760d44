// The paragraph document: openers (drop cap, small-caps lead-in), indent or
// spacing of later paragraphs, widow fitting and hyphenation levels, with
// the choices its editor offers and the lines of the widow report.
import { PARAGRAPH_DEFAULTS as GENERATED_PARAGRAPH } from './defaults.gen';
import type { Choice } from './typography';

// Declared once with the typesetting source's fallbacks (profile_defaults.json).
export const PARAGRAPH_DEFAULTS = GENERATED_PARAGRAPH;

export type ParagraphDoc = typeof PARAGRAPH_DEFAULTS & Record<string, unknown>;

export const DROP_CAP_LINES: Choice<number>[] = [2, 3, 4, 5].map((n) => ({ value: n, label: `${n} lines` }));

export interface RadioChoice extends Choice<string> {
  hint: string;
}

export const QUOTE_MODES: RadioChoice[] = [
  { value: 'first_char', label: 'First character only', hint: "Always the very first character — even if it's a quote mark" },
  { value: 'both_together', label: 'Include through first letter', hint: 'Quote mark + first letter enlarged together as a unit' },
  { value: 'letter_only', label: 'First letter only', hint: 'Skip punctuation — only the first letter drops, quote stays in body text' },
  { value: 'disable_on_dialogue', label: 'No drop cap on dialogue', hint: 'Skip the drop cap entirely when a paragraph opens with a quote' }
];

export const SMALL_CAPS_WORDS: Choice<number>[] = [
  { value: 3, label: 'First 3 words' },
  { value: 5, label: 'First 5 words' },
  { value: 8, label: 'First 8 words' },
  { value: -1, label: 'To end of first line' }
];

export const APPLY_WHEN: Choice<string>[] = [
  { value: 'chapter', label: 'Chapter starts only' },
  { value: 'breaks', label: 'After scene breaks only' },
  { value: 'both', label: 'Chapter starts and after scene breaks' }
];

export const PARAGRAPH_STYLES: Choice<string>[] = [
  { value: 'indented', label: 'Indented first line' },
  { value: 'spaced', label: 'Block spacing (no indent)' },
  { value: 'both', label: 'Both indent and spacing' }
];

export const WIDOW_MAX_LINES: Choice<number>[] = [2, 3, 5, 8, 12].map((n) => ({ value: n, label: `${n} lines` }));

export const HYPHEN_LADDERS: Choice<number>[] = [
  { value: 2, label: 'Strongly' },
  { value: 3, label: 'Moderately' },
  { value: 4, label: 'Slightly' },
  { value: 99, label: 'Not at all' }
];

export const SHORT_LAST_LINES: Choice<number>[] = [
  { value: 0, label: 'Allow' },
  { value: 3, label: 'Mild' },
  { value: 5, label: 'Standard' },
  { value: 8, label: 'Strong' }
];

export const HYPHEN_AGGRESSIVENESS: Choice<string>[] = [
  { value: 'low', label: 'Low: fewer hyphens, more uneven spacing' },
  { value: 'normal', label: 'Normal: balanced' },
  { value: 'high', label: 'High: more hyphens, tighter justification' }
];

/** Whether the indent and the spacing fields apply to a paragraph style. */
export function spacingFields(style: unknown): { indent: boolean; spacing: boolean } {
  return { indent: style === 'indented' || style === 'both', spacing: style === 'spaced' || style === 'both' };
}

export interface WidowPage {
  page: number;
  lines: number;
}

/** The report's pages that can be listed: whole positive page numbers and line counts. */
export function widowPages(pages: unknown[] | null | undefined): WidowPage[] {
  const out: WidowPage[] = [];
  for (const p of pages ?? []) {
    if (p === null || typeof p !== 'object') continue;
    const { page, lines } = p as Record<string, unknown>;
    if (typeof page === 'number' && Number.isInteger(page) && page >= 1 && typeof lines === 'number') out.push({ page, lines });
  }
  return out;
}

/** The collapsed line of the widow report: "2 chapters left unresolved". */
export function widowSummary(count: number, fixWidows: boolean): string {
  return `${count} ${count === 1 ? 'chapter' : 'chapters'} ${fixWidows ? 'left unresolved' : 'ending badly'}`;
}

export function widowNote(fixWidows: boolean): string {
  return fixWidows
    ? 'Left alone: clearing these needs one paragraph in the chapter to give up its last line, and none of them can without tightening far enough to show.'
    : 'Turn on Fix widows to pull these last stray lines back.';
}

/** One row of the report: its page text, its line text and the preview page it scrolls to. */
export function widowRow(p: WidowPage): { page: string; lines: string; index: number } {
  return { page: `p. ${p.page}`, lines: `${p.lines} ${p.lines === 1 ? 'line' : 'lines'}`, index: p.page - 1 };
}
