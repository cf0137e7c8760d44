// The pure side of the Search tab: the mode buttons as command flags, the
// replies read defensively, the count lines and chapter groups, the pieces of
// a result row with its hits marked, the coloured names of a relationship
// passage, the Before/After previews of Find & Replace and the review that
// walks its matches. The components only draw what these give.
import { isStyleColor } from '$lib/style-color';
import type { DialogueSearchHit, RelationshipHit, TextSearchHit, TextSearchResult } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { RelationshipHit };
/** A text-search hit as the panel keeps it (the jump anchor is not used here). */
export type TextHit = Omit<TextSearchHit, 'anchor'>;
export type TextReply = Omit<TextSearchResult, 'results'> & { results: TextHit[] };
export type DialogueHit = DialogueSearchHit;

export type SearchTool = 'text' | 'dialogue' | 'relationship' | 'replace';
export const SEARCH_TOOLS: readonly SearchTool[] = ['text', 'dialogue', 'relationship', 'replace'];

export type SearchMode = 'normal' | 'case' | 'whole' | 'regex' | 'fuzzy';

export interface SearchFlags {
  caseSensitive: boolean;
  wholeWord: boolean;
  useRegex: boolean;
  fuzzy: boolean;
}

/** The four flags of a mode; "normal" sends all four false. */
export function modeFlags(mode: SearchMode): SearchFlags {
  return { caseSensitive: mode === 'case', wholeWord: mode === 'whole', useRegex: mode === 'regex', fuzzy: mode === 'fuzzy' };
}

/** The number of characters (Unicode scalar values) of a text, as the back end counts. */
export function charCount(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    // A high surrogate followed by a low one is one character.
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) i++;
    }
    n++;
  }
  return n;
}

// ---- replies ----------------------------------------------------------------------

const str = (v: unknown) => (typeof v === 'string' ? v : '');
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const records = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v) ? v.filter((r): r is Record<string, unknown> => !!r && typeof r === 'object' && typeof (r as Record<string, unknown>).chapter_id === 'number') : [];

export function readTextReply(value: unknown): TextReply {
  const v = (value && typeof value === 'object' ? value : {}) as Record<string, unknown>;
  const results = records(v.results).map((r) => ({
    chapter_id: r.chapter_id as number,
    chapter_title: str(r.chapter_title),
    matched_text: str(r.matched_text),
    context: str(r.context),
    char_position: num(r.char_position),
    match_count: num(r.match_count)
  }));
  return { total_matches: num(v.total_matches), results };
}

export function readDialogueHits(value: unknown): DialogueHit[] {
  return records(value).map((r) => ({
    chapter_id: r.chapter_id as number,
    chapter_title: str(r.chapter_title),
    dialogue: str(r.dialogue),
    matched_text: str(r.matched_text),
    context: str(r.context),
    char_position: num(r.char_position)
  }));
}

export function readRelationshipHits(value: unknown): RelationshipHit[] {
  return records(value).map((r) => ({
    chapter_id: r.chapter_id as number,
    chapter_title: str(r.chapter_title),
    lead_in: str(r.lead_in),
    middle: str(r.middle),
    lead_out: str(r.lead_out),
    entity_a_match: str(r.entity_a_match),
    entity_b_match: str(r.entity_b_match),
    distance: num(r.distance),
    char_position: num(r.char_position)
  }));
}

// ---- counts and groups --------------------------------------------------------------

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function textCountLine(matches: number, chapters: number): string {
  return `${plural(matches, 'match', 'matches')} across ${plural(chapters, 'chapter', 'chapters')}`;
}

export function dialogueCountLine(hits: number): string {
  return `${plural(hits, 'match', 'matches')} in dialogue`;
}

export function relationshipCountLine(hits: number): string {
  return plural(hits, 'result', 'results');
}

export interface ChapterGroup<T> {
  chapterId: number;
  title: string;
  rows: T[];
}

/** One group per chapter, in the order of each chapter's first row; rows keep reply order. */
export function groupByChapter<T extends { chapter_id: number; chapter_title: string }>(rows: readonly T[]): ChapterGroup<T>[] {
  const groups = new Map<number, ChapterGroup<T>>();
  for (const row of rows) {
    let g = groups.get(row.chapter_id);
    if (!g) {
      g = { chapterId: row.chapter_id, title: row.chapter_title, rows: [] };
      groups.set(row.chapter_id, g);
    }
    g.rows.push(row);
  }
  return [...groups.values()];
}

// ---- marked text ------------------------------------------------------------------------

export interface Piece {
  text: string;
  /** Marked pieces are hits; `color` is set for the coloured names of a passage. */
  mark: boolean;
  color?: string;
}

const escapeRegex = (s: string) => s.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');

/** Splits `text` into plain pieces and the occurrences of `needle`, compared ignoring case. */
export function highlightPieces(text: string, needle: string): Piece[] {
  if (!needle) return text ? [{ text, mark: false }] : [];
  return splitByPattern(text, new RegExp(escapeRegex(needle), 'giu'), () => undefined);
}

function splitByPattern(text: string, pattern: RegExp, colorOf: (hit: string) => string | undefined): Piece[] {
  const out: Piece[] = [];
  let at = 0;
  for (const m of text.matchAll(pattern)) {
    if (m[0] === '') continue;
    const start = m.index ?? 0;
    if (start > at) out.push({ text: text.slice(at, start), mark: false });
    const color = colorOf(m[0]);
    out.push(color === undefined ? { text: m[0], mark: true } : { text: m[0], mark: true, color });
    at = start + m[0].length;
  }
  if (at < text.length) out.push({ text: text.slice(at), mark: false });
  return out;
}

export const FALLBACK_MARK_COLOR = '#666';

export interface NamedEntity {
  name: string;
  aliases: readonly string[];
  color: string;
}

export interface ColoredTerm {
  text: string;
  color: string;
}

/**
 * The names and aliases of A, then of B, each with its entity's colour,
 * longest first (a stable sort keeps equal lengths in that order).
 */
export function relationshipTerms(a: NamedEntity, b: NamedEntity): ColoredTerm[] {
  const terms: ColoredTerm[] = [];
  for (const e of [a, b]) for (const t of [e.name, ...e.aliases]) if (t) terms.push({ text: t, color: e.color });
  return terms.map((t, i) => ({ t, i, n: charCount(t.text) })).sort((x, y) => y.n - x.n || x.i - y.i).map((x) => x.t);
}

/** A colour fit for a style: "#" and six hex digits, else the neutral grey. */
export function markColor(color: string): string {
  return isStyleColor(color) ? color : FALLBACK_MARK_COLOR;
}

/** The style of a coloured name: its colour on the same colour with alpha 30. */
export function markStyle(color: string): string {
  const full = color === FALLBACK_MARK_COLOR ? '#666666' : color;
  return `color: ${full}; background: ${full}30`;
}

/**
 * Marks every occurrence of any term in `text`, ignoring case and word
 * boundaries; at one place the longest term wins. A mark takes the colour of
 * the first term equal to it ignoring case ("#666" when none is or when that
 * colour is not a plain hex colour).
 */
export function relationshipPieces(text: string, terms: readonly ColoredTerm[]): Piece[] {
  if (terms.length === 0) return text ? [{ text, mark: false }] : [];
  const pattern = new RegExp(terms.map((t) => escapeRegex(t.text)).join('|'), 'giu');
  const colorOf = (hit: string) => {
    const lower = hit.toLowerCase();
    const first = terms.find((t) => t.text.toLowerCase() === lower);
    return first ? markColor(first.color) : FALLBACK_MARK_COLOR;
  };
  return splitByPattern(text, pattern, colorOf);
}

// ---- Find & Replace previews ------------------------------------------------------

export const PREVIEW_REACH = 60;

export interface Preview {
  /** Text before the occurrence, "..." first when the left side was cut. */
  before: string;
  hit: string;
  /** Text after the occurrence, "..." last when the right side was cut. */
  after: string;
}

/**
 * The context around the occurrence of `matched` nearest to its middle, cut
 * to 60 characters either side at spaces; null when the matched text is not
 * in the context (the whole context is shown unmarked then).
 */
export function previewOf(context: string, matched: string, caseSensitive: boolean): Preview | null {
  if (!matched) return null;
  const chars = Array.from(context);
  // UTF-16 index → character index, for the occurrences the pattern finds.
  const charAt = new Map<number, number>();
  let unit = 0;
  chars.forEach((c, i) => {
    charAt.set(unit, i);
    unit += c.length;
  });
  charAt.set(unit, chars.length);
  const pattern = new RegExp(escapeRegex(matched), caseSensitive ? 'gu' : 'giu');
  const middle = chars.length / 2;
  let best: [number, number] | null = null;
  for (const m of context.matchAll(pattern)) {
    if (m[0] === '') continue;
    const s = charAt.get(m.index ?? 0);
    const e = charAt.get((m.index ?? 0) + m[0].length);
    if (s === undefined || e === undefined) continue;
    if (!best || Math.abs((s + e) / 2 - middle) < Math.abs((best[0] + best[1]) / 2 - middle)) best = [s, e];
  }
  if (!best) return null;
  const [start, end] = best;
  let left = Math.max(0, start - PREVIEW_REACH);
  if (left > 0) {
    const space = chars.indexOf(' ', left);
    if (space >= 0 && space < start) left = space + 1;
  }
  let right = Math.min(chars.length, end + PREVIEW_REACH);
  if (right < chars.length) {
    const space = chars.lastIndexOf(' ', right);
    if (space >= end) right = space;
  }
  return {
    before: (left > 0 ? '...' : '') + chars.slice(left, start).join(''),
    hit: chars.slice(start, end).join(''),
    after: chars.slice(end, right).join('') + (right < chars.length ? '...' : '')
  };
}

// ---- the Find & Replace review ---------------------------------------------------------

export interface ReplaceMatch {
  chapter_id: number;
  chapter_title: string;
  matched_text: string;
  context: string;
  char_position: number;
}

export const REPLACE_ALL_STEP_LIMIT = 5000;

/** One match of a chapter to replace: its text and where the back end found it (characters). */
export interface ReplaceTarget {
  matched: string;
  hint: number;
}

export const skipEntry = (m: ReplaceMatch) => `${m.chapter_id}:${m.char_position}:${m.matched_text}`;

/**
 * The matches under review, the current one, the skip entries and the
 * counts. Replacing removes the current match and moves the later matches of
 * its chapter by the change of length in characters; skipping keeps it
 * listed with a skip entry.
 */
export class ReplaceReview {
  matches: ReplaceMatch[];
  index = 0;
  skips = new Set<string>();
  replaced = 0;
  skipped = 0;
  finished = false;

  constructor(matches: readonly ReplaceMatch[]) {
    this.matches = matches.map((m) => ({ ...m }));
    this.finished = this.matches.length === 0;
  }

  get current(): ReplaceMatch | null {
    return this.finished ? null : (this.matches[this.index] ?? null);
  }

  /** The matches listed from the current one to the end. */
  get remaining(): number {
    return Math.max(0, this.matches.length - this.index);
  }

  private firstFree(from: number): number {
    for (let i = from; i < this.matches.length; i++) if (!this.skips.has(skipEntry(this.matches[i]))) return i;
    return -1;
  }

  private moveTo(from: number): ReplaceMatch | null {
    const next = this.firstFree(from);
    if (next < 0) {
      this.index = this.matches.length;
      this.finished = true;
      return null;
    }
    this.index = next;
    return this.matches[next];
  }

  /**
   * Takes a replaced match off the list, counts it, and moves the later
   * matches of its chapter by the change of length in characters.
   */
  private dropReplaced(at: number, replacement: string): void {
    const done = this.matches[at];
    this.replaced++;
    this.matches.splice(at, 1);
    const shift = charCount(replacement) - charCount(done.matched_text);
    for (let i = at; i < this.matches.length; i++) {
      const m = this.matches[i];
      if (m.chapter_id === done.chapter_id && m.char_position > done.char_position) m.char_position += shift;
    }
  }

  /** The current match was replaced by `replacement`; answers the new current match. */
  replacedCurrent(replacement: string): ReplaceMatch | null {
    if (this.matches[this.index]) this.dropReplaced(this.index, replacement);
    return this.moveTo(this.index);
  }

  /** Skips the current match; answers the new current match. */
  skipCurrent(): ReplaceMatch | null {
    const m = this.matches[this.index];
    if (m) {
      this.skips.add(skipEntry(m));
      this.skipped++;
    }
    return this.moveTo(this.index + 1);
  }

  /**
   * Replaces every listed match from the current one on, at most `limit`
   * steps (one per listed match visited), a chapter at a time:
   * `replaceChapter` gets the chapter's next matches that have no skip entry,
   * all with the positions of the text as it stands, and answers for each
   * whether it was replaced. A replaced match (true) is counted and leaves
   * the list (later matches of its chapter move); one that was not found
   * (false) gets a skip entry (not counted as skipped); one still in the
   * text that could not be replaced (null: its chapter could not be opened
   * for it) gets a skip entry and is counted as skipped, as the writer's own
   * skip would be. The review is finished afterwards unless `replaceChapter`
   * threw, which is passed on with what was done before kept.
   */
  async replaceAll(
    replaceChapter: (matches: readonly ReplaceMatch[]) => Promise<readonly (boolean | null)[]>,
    replacement: string,
    limit = REPLACE_ALL_STEP_LIMIT
  ): Promise<void> {
    let steps = 0;
    while (steps < limit && this.index < this.matches.length) {
      const chapter = this.matches[this.index].chapter_id;
      const batch: ReplaceMatch[] = [];
      let end = this.index;
      for (; end < this.matches.length && this.matches[end].chapter_id === chapter && steps < limit; end++, steps++) {
        const m = this.matches[end];
        if (!this.skips.has(skipEntry(m))) batch.push(m);
      }
      const next = this.matches[end];
      const done = batch.length > 0 ? await replaceChapter(batch.map((m) => ({ ...m }))) : [];
      batch.forEach((m, k) => {
        if (done[k] === true) this.dropReplaced(this.matches.indexOf(m), replacement);
        else {
          this.skips.add(skipEntry(m));
          if (done[k] === null) this.skipped++;
        }
      });
      this.index = next ? this.matches.indexOf(next) : this.matches.length;
    }
    this.index = Math.min(this.index, this.matches.length);
    this.finished = true;
  }
}
