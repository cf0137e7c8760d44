// The analysis panel's tools and the pure rules of their views: which words
// the story bible hides, how two ranked word lists compare, how a context
// is highlighted, the figures of the weak-word and adverb reports, and how
// hits are grouped by chapter. The components only draw what these give.
import type { Entity } from '$lib/story-bible/entity-types';
import { formatCount } from '$lib/numbers';
import { contrastRatio, MIN_TEXT_CONTRAST } from '$lib/theme';
import type { AdverbInstance, AdverbReport, PhraseOccurrence, RepeatCluster, SimilarPhraseCluster, WeakWordMatch, WeakWordReport, WeakWordResult, WordChapterCount, WordFrequencyEntry } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { WordChapterCount, RepeatCluster, WordFrequencyEntry, WeakWordMatch, WeakWordResult, WeakWordReport, AdverbInstance, AdverbReport, PhraseOccurrence, SimilarPhraseCluster };

// ---- the tools -------------------------------------------------------------------

export const ANALYSIS_TOOLS = [
  {
    group: 'Repetition',
    items: [
      { id: 'frequency', label: 'Word Frequency', icon: 'sort-down' },
      { id: 'clusters', label: 'Cluster Finder', icon: 'repeat' },
      { id: 'similar', label: 'Similar Phrasing', icon: 'copy' }
    ]
  },
  {
    group: 'Style',
    items: [
      { id: 'adverbs', label: 'Adverb Density', icon: 'pencil' },
      { id: 'weakwords', label: 'Weak Words', icon: 'eraser' },
      { id: 'readability', label: 'Readability Score', icon: 'speedometer2' },
      { id: 'paragraphs', label: 'Paragraph Length', icon: 'paragraph' },
      { id: 'dialogue-detect', label: 'Dialogue Detection', icon: 'chat-quote' }
    ]
  },
  {
    group: 'Overview',
    items: [
      { id: 'chapters', label: 'Chapter Analysis', icon: 'bar-chart' },
      { id: 'heatmap', label: 'Entity Heatmap', icon: 'grid-3x3' },
      { id: 'pacing', label: 'Pacing Analysis', icon: 'activity' }
    ]
  },
  {
    group: 'Comparison',
    items: [{ id: 'comparative', label: 'Comparative Works', icon: 'book' }]
  }
] as const;

export type AnalysisToolId = (typeof ANALYSIS_TOOLS)[number]['items'][number]['id'];

export const DEFAULT_ANALYSIS_TOOL: AnalysisToolId = 'frequency';

/** The tool a stored `analysisTab` names; anything else (none, an old or unknown id) is Word Frequency. */
export function restoredAnalysisTool(stored: unknown): AnalysisToolId {
  for (const group of ANALYSIS_TOOLS) for (const item of group.items) if (item.id === stored) return item.id;
  return DEFAULT_ANALYSIS_TOOL;
}

// ---- number fields -------------------------------------------------------------------

/** What a number field sends: its number, or null when it was emptied (the command's default applies). */
export function fieldValue(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

// ---- entity exclusions -------------------------------------------------------------

export interface ExclusionSwitches {
  character: boolean;
  place: boolean;
  thing: boolean;
  other: boolean;
}

export const ALL_EXCLUDED: ExclusionSwitches = { character: true, place: true, thing: true, other: true };

const chars = (s: string) => [...s].length;

function addNameAndParts(set: Set<string>, text: string): void {
  const lower = text.toLowerCase();
  set.add(lower);
  for (const part of lower.split(/\s+/)) if (chars(part) >= 2) set.add(part);
}

/** The words hidden from the repetition lists: names, aliases and their parts of two or more characters. */
export function excludedWords(entities: readonly Pick<Entity, 'name' | 'aliases' | 'entity_type'>[], on: ExclusionSwitches): Set<string> {
  const set = new Set<string>();
  for (const e of entities) {
    const type = e.entity_type;
    if (type !== 'character' && type !== 'place' && type !== 'thing' && type !== 'other') continue;
    if (!on[type]) continue;
    addNameAndParts(set, e.name ?? '');
    for (const alias of e.aliases ?? []) addNameAndParts(set, alias);
  }
  set.delete('');
  return set;
}

// ---- word lists ------------------------------------------------------------------------

export interface ComparisonWord {
  word: string;
  total_count: number;
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A `word_frequency` reply with every entry checked; odd entries are left out. */
export function readFrequencyReply(reply: unknown): WordFrequencyEntry[] {
  if (!Array.isArray(reply)) return [];
  return reply
    .filter((e) => isObj(e) && typeof e.word === 'string' && typeof e.total_count === 'number')
    .map((e) => ({
      word: e.word as string,
      total_count: e.total_count as number,
      chapters: Array.isArray(e.chapters) ? (e.chapters as WordChapterCount[]).filter(isObj) : [],
      clusters: Array.isArray(e.clusters) ? (e.clusters as RepeatCluster[]).filter(isObj) : []
    }));
}

/** A stored comparison list: entries of a word and a count only. */
export function readComparisonWords(value: unknown): ComparisonWord[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((e) => isObj(e) && typeof e.word === 'string' && typeof e.total_count === 'number')
    .map((e) => ({ word: e.word as string, total_count: e.total_count as number }));
}

/** The scan result without hidden words and, under a filter that is not only spaces, with its text as typed. */
export function manuscriptWords<T extends { word: string }>(result: readonly T[], excluded: ReadonlySet<string>, filter: string): T[] {
  const needle = filter.toLowerCase();
  const filtering = filter.trim() !== '';
  return result.filter((e) => !excluded.has(e.word) && (!filtering || e.word.includes(needle)));
}

const utf8Length = (s: string) => new TextEncoder().encode(s).length;

/**
 * The comparison work's words under the manuscript's limits. Length is
 * measured as the back end measures the manuscript's words (bytes of UTF-8),
 * so both columns obey the same minimum.
 */
export function comparisonWords(words: readonly ComparisonWord[], minLength: number | null, minCount: number | null, filter: string): ComparisonWord[] {
  const len = minLength ?? 4;
  const count = minCount ?? 2;
  const needle = filter.toLowerCase().trim();
  return words.filter((w) => utf8Length(w.word) >= len && w.total_count >= count && (needle === '' || w.word.includes(needle)));
}

export interface RankedRow<T> {
  entry: T;
  rank: number;
  /** Rank in the other list minus rank in this one; null when the word is not there. */
  d: number | null;
  delta: string;
}

/** "NEW", "—", "▲d" or "▼d" for a rank difference. */
export function deltaText(d: number | null): string {
  if (d === null) return 'NEW';
  if (d === 0) return '—';
  return d > 0 ? `▲${d}` : `▼${-d}`;
}

export type SortMode = 'rank' | 'up' | 'down';

export const SORT_LABELS: Record<SortMode, string> = { rank: 'Sort: by rank', up: '▲ Biggest risers', down: '▼ Biggest fallers' };

export function nextSortMode(mode: SortMode): SortMode {
  return mode === 'rank' ? 'up' : mode === 'up' ? 'down' : 'rank';
}

/** One list's rows with ranks and deltas against the other list, in the sort mode's order. */
export function rankedRows<T extends { word: string }>(own: readonly T[], other: readonly { word: string }[], mode: SortMode): RankedRow<T>[] {
  const otherRank = new Map<string, number>();
  other.forEach((e, i) => {
    if (!otherRank.has(e.word)) otherRank.set(e.word, i + 1);
  });
  const rows = own.map((entry, i) => {
    const theirs = otherRank.get(entry.word);
    const d = theirs === undefined ? null : theirs - (i + 1);
    return { entry, rank: i + 1, d, delta: deltaText(d) };
  });
  if (mode === 'rank') return rows;
  const sign = mode === 'up' ? -1 : 1;
  return rows.slice().sort((a, b) => {
    if (a.d === null || b.d === null) return a.d === null && b.d === null ? a.rank - b.rank : a.d === null ? 1 : -1;
    return sign * (a.d - b.d) || a.rank - b.rank;
  });
}

/** The bar of a row: its count against the first entry of the unfiltered scan, in per cent, at most 100. */
export function barPercent(count: number, first: number | undefined): number {
  if (!first || first <= 0) return 0;
  return Math.min(100, (count / first) * 100);
}

/** An expanded word's chapters with a count: largest first, equal counts in chapter order. */
export function chapterLines(entry: Pick<WordFrequencyEntry, 'chapters'>): WordChapterCount[] {
  return entry.chapters.filter((c) => c.count > 0).sort((a, b) => b.count - a.count);
}

// ---- highlighting ----------------------------------------------------------------------

export interface HighlightTerm {
  text: string;
  className: string;
}

const escapeHtml = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The pattern of a term: regex-escaped, runs of white space matching any run, whole words in any case. */
function termPattern(text: string): RegExp {
  const body = text.trim().split(/\s+/).map(escapeRegExp).join('\\s+');
  // Word boundaries that know letters beyond ASCII, so "café" ends at its "é".
  return new RegExp(`(?<![\\p{L}\\p{N}_])${body}(?![\\p{L}\\p{N}_])`, 'giu');
}

/**
 * A context as HTML with every whole-word occurrence of each term in a mark
 * of the term's class. The text is escaped, so nothing in it becomes markup;
 * an earlier term wins where two overlap.
 */
export function highlightHtml(text: string, terms: readonly HighlightTerm[]): string {
  const ranges: { from: number; to: number; className: string }[] = [];
  for (const term of terms) {
    if (term.text.trim() === '') continue;
    for (const m of text.matchAll(termPattern(term.text))) {
      const from = m.index ?? 0;
      const to = from + m[0].length;
      if (to > from && !ranges.some((r) => r.from < to && from < r.to)) ranges.push({ from, to, className: term.className });
    }
  }
  ranges.sort((a, b) => a.from - b.from);
  let html = '';
  let at = 0;
  for (const r of ranges) {
    html += escapeHtml(text.slice(at, r.from)) + `<mark class="${r.className}">${escapeHtml(text.slice(r.from, r.to))}</mark>`;
    at = r.to;
  }
  return html + escapeHtml(text.slice(at));
}

/** The repetition tools' highlight of one word. */
export function repetitionHtml(context: string, word: string): string {
  return highlightHtml(context, [{ text: word, className: 'rep-highlight' }]);
}

// ---- chapter groups ------------------------------------------------------------------

export interface ChapterGroup<T> {
  chapterId: number;
  title: string;
  items: T[];
}

/** Items grouped by chapter, groups in the order their chapters first occur (not book order). */
export function groupByFirstOccurrence<T extends { chapter_id: number; chapter_title: string }>(items: readonly T[]): ChapterGroup<T>[] {
  const groups = new Map<number, ChapterGroup<T>>();
  for (const item of items) {
    let g = groups.get(item.chapter_id);
    if (!g) {
      g = { chapterId: item.chapter_id, title: item.chapter_title, items: [] };
      groups.set(item.chapter_id, g);
    }
    g.items.push(item);
  }
  return [...groups.values()];
}

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

// ---- weak words ----------------------------------------------------------------------

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export interface Figure {
  value: string;
  label: string;
}

/** The four weak-word figures; missing numbers count as 0 and missing results as none. */
export function weakWordFigures(report: unknown): Figure[] {
  const r = isObj(report) ? report : {};
  const words = num(r.total_manuscript_words);
  const matches = num(r.total_weak_matches);
  const results = Array.isArray(r.results) ? r.results : [];
  return [
    { value: `${(words > 0 ? (matches / words) * 100 : 0).toFixed(2)}%`, label: 'Of manuscript' },
    { value: formatCount(matches), label: 'Weak words' },
    { value: formatCount(words), label: 'Total words' },
    { value: formatCount(results.length), label: 'Distinct' }
  ];
}

/** The pills of a stored weak-word report: entries with a word and a count. */
export function comparisonPills(report: unknown, key: 'results' | 'top_adverbs', countKey: 'total_count' | 'count'): { word: string; count: number }[] {
  const list = isObj(report) && Array.isArray(report[key]) ? (report[key] as unknown[]) : [];
  return list.filter((e) => isObj(e) && typeof e.word === 'string').map((e) => ({ word: (e as Record<string, unknown>).word as string, count: num((e as Record<string, unknown>)[countKey]) }));
}

/** The listed weak-word matches: all, in report order, or those of the filtered entry. */
export function weakWordMatches(report: WeakWordReport, filter: string | null): WeakWordMatch[] {
  const results = filter === null ? report.results : report.results.filter((r) => r.word === filter);
  return results.flatMap((r) => r.matches ?? []);
}

// ---- adverbs -----------------------------------------------------------------------------

/**
 * The four adverb figures. The manuscript's always has its numbers; a stored
 * comparison may lack some, and those show empty.
 */
export function adverbFigures(report: unknown): Figure[] {
  const r = isObj(report) ? report : {};
  const show = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
  const spans = num(r.total_dialogue_spans);
  const rate = spans > 0 ? (num(r.attributions_with_adverbs) / spans) * 100 : 0;
  return [
    { value: `${rate.toFixed(1)}%`, label: 'Tag adverb rate' },
    { value: show(r.total_instances), label: 'Adverbs found' },
    { value: show(r.total_dialogue_spans), label: 'Dialogue spans' },
    { value: show(r.redundant_count), label: 'Redundant' }
  ];
}

export const MAX_ADVERB_PILLS = 15;

/** The comparison's adverb pills: no more than the manuscript shows of its own. */
export function comparisonAdverbPills(comparison: unknown, ownCount: number): { word: string; count: number }[] {
  return comparisonPills(comparison, 'top_adverbs', 'count').slice(0, Math.min(MAX_ADVERB_PILLS, ownCount));
}

export function listedAdverbs(instances: readonly AdverbInstance[], redundantOnly: boolean, filter: string | null): AdverbInstance[] {
  return instances.filter((i) => (!redundantOnly || i.redundant) && (filter === null || i.adverb.toLowerCase() === filter));
}

/** An instance's context: the adverb marked, and the verb too when it makes the adverb redundant. */
export function adverbHtml(instance: Pick<AdverbInstance, 'context' | 'adverb' | 'speech_verb' | 'redundant'>): string {
  const terms: HighlightTerm[] = [{ text: instance.adverb, className: 'adverb-highlight' }];
  if (instance.redundant && instance.speech_verb) terms.push({ text: instance.speech_verb, className: 'verb-highlight' });
  return highlightHtml(instance.context, terms);
}

// ---- similar phrasing -------------------------------------------------------------------

/**
 * A group's badge: its text, its background by similarity, and the text
 * colour that reads on that background (white on the red, black on the
 * orange and ambers, where white reaches too little contrast).
 */
export function similarityBadge(avg: number): { text: string; color: string; ink: string } {
  const color = avg >= 0.9 ? '#dc2626' : avg >= 0.8 ? '#ea580c' : avg >= 0.7 ? '#d97706' : '#ca8a04';
  const ink = (contrastRatio('#ffffff', color) ?? 0) >= MIN_TEXT_CONTRAST ? '#ffffff' : '#000000';
  return { text: `${Math.round(avg * 100)}% similar`, color, ink };
}
