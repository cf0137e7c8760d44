// The analysis windows find the comparison work once, when they open: the
// project's `comparative_book_id` setting names it, the library hands back its
// analyses document, and the window takes its own part by the shared reading
// rule. Every failure leaves the window without a comparison, with a console
// warning; a part of an unexpected shape is simply no comparison.
import { comparisonLibraryId, readComparison, type Comparison, type LibraryBookLike } from './library-document';
import { isFiniteNumber } from './draw';

export interface ComparisonSource {
  getProjectSetting: (key: string) => Promise<string | null>;
  getLibraryBook: (id: string) => Promise<unknown>;
}

type WindowKey = 'chapter' | 'pacing' | 'paragraphs' | 'readability';

/** The setting warning differs between windows; the book warning is shared. */
export const SETTING_WARNING: Record<WindowKey, string> = {
  chapter: 'Failed to read comparative_book_id:',
  pacing: 'Failed to read comparative_book_id:',
  paragraphs: 'Failed to read comparative_book_id setting:',
  readability: 'Failed to read comparative_book_id setting:',
};

function isBook(v: unknown): v is LibraryBookLike {
  if (typeof v !== 'object' || v === null) return false;
  const b = v as Record<string, unknown>;
  return typeof b.analysesJson === 'string';
}

/** Runs the reading rule for one window; resolves to the work's raw part or null. */
export async function loadComparisonPart(key: WindowKey, source: ComparisonSource): Promise<Comparison<unknown> | null> {
  let setting: string | null;
  try {
    setting = await source.getProjectSetting('comparative_book_id');
  } catch (error) {
    console.warn(SETTING_WARNING[key], error);
    return null;
  }
  const id = comparisonLibraryId(setting);
  if (id === null) return null;
  try {
    const book = await source.getLibraryBook(id);
    if (book === null || book === undefined) return null;
    if (!isBook(book)) throw new Error('library book without an analyses document');
    const work = { title: String(book.title ?? ''), author: String(book.author ?? ''), analysesJson: book.analysesJson };
    // The overloads narrow by key; the windows check the shapes below.
    return readComparison(key as 'chapter', work) as Comparison<unknown> | null;
  } catch (error) {
    console.warn('Failed to load comparison book:', error);
    return null;
  }
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

// ---- per-window shapes ----------------------------------------------------------------
// A stored part from an older build or written by hand may lack numbers the
// charts need; such a part gives no comparison rather than a broken drawing.

export interface ChapterRecord {
  chapter_id: number;
  chapter_title: string;
  total_words: number;
  dialogue_words: number;
  narrative_words: number;
  sentence_count: number;
  paragraph_count: number;
  avg_sentence_length: number;
  avg_paragraph_length: number;
  longest_sentence: number;
  shortest_sentence: number;
  unique_words: number;
  vocabulary_density: number;
}

/** The chart fields of a chapter record; the others are shown by the table of the manuscript only. */
const CHAPTER_CHART_FIELDS = ['total_words', 'dialogue_words', 'narrative_words', 'avg_sentence_length', 'vocabulary_density'] as const;

function chapterRecord(v: unknown): ChapterRecord | null {
  if (!isObj(v)) return null;
  for (const f of CHAPTER_CHART_FIELDS) if (!isFiniteNumber(v[f])) return null;
  const n = (k: string) => (isFiniteNumber(v[k]) ? (v[k] as number) : 0);
  return {
    chapter_id: n('chapter_id'),
    chapter_title: typeof v.chapter_title === 'string' ? v.chapter_title : '',
    total_words: n('total_words'),
    dialogue_words: n('dialogue_words'),
    narrative_words: n('narrative_words'),
    sentence_count: n('sentence_count'),
    paragraph_count: n('paragraph_count'),
    avg_sentence_length: n('avg_sentence_length'),
    avg_paragraph_length: n('avg_paragraph_length'),
    longest_sentence: n('longest_sentence'),
    shortest_sentence: n('shortest_sentence'),
    unique_words: n('unique_words'),
    vocabulary_density: n('vocabulary_density'),
  };
}

/** A list of chapter records, or null when any entry is not one. */
export function chapterRecords(v: unknown): ChapterRecord[] | null {
  if (!Array.isArray(v)) return null;
  const out: ChapterRecord[] = [];
  for (const e of v) {
    const r = chapterRecord(e);
    if (!r) return null;
    out.push(r);
  }
  return out;
}

/** A stream of sentence lengths, or null when a value is not a number. */
export function pacingStream(v: unknown): number[] | null {
  if (!Array.isArray(v) || v.length === 0) return null;
  return v.every(isFiniteNumber) ? (v as number[]) : null;
}

export interface ComparisonParagraphChapter {
  chapter_title: string;
  total_paragraphs: number;
  avg_length: number;
  variation_pct: number;
  paragraphs: { word_count: number }[];
}

export function paragraphChapters(v: unknown): ComparisonParagraphChapter[] | null {
  if (!Array.isArray(v)) return null;
  const out: ComparisonParagraphChapter[] = [];
  for (const c of v) {
    if (!isObj(c)) return null;
    if (!isFiniteNumber(c.total_paragraphs) || !isFiniteNumber(c.avg_length) || !isFiniteNumber(c.variation_pct)) return null;
    const paragraphs = c.paragraphs === undefined ? [] : c.paragraphs;
    if (!Array.isArray(paragraphs)) return null;
    if (!paragraphs.every((p) => isObj(p) && isFiniteNumber(p.word_count))) return null;
    out.push({
      chapter_title: typeof c.chapter_title === 'string' ? c.chapter_title : '',
      total_paragraphs: c.total_paragraphs,
      avg_length: c.avg_length,
      variation_pct: c.variation_pct,
      paragraphs: (paragraphs as Obj[]).map((p) => ({ word_count: p.word_count as number })),
    });
  }
  return out;
}

export interface ReadabilityComparison {
  /** Null when the work's document has no grade for the whole book. */
  manuscript_grade: number | null;
  chapters: { grade_level: number; total_words: number }[];
}

export function readabilityComparison(v: unknown): ReadabilityComparison | null {
  if (!isObj(v) || !Array.isArray(v.chapters)) return null;
  const chapters: { grade_level: number; total_words: number }[] = [];
  for (const c of v.chapters) {
    if (!isObj(c) || !isFiniteNumber(c.grade_level)) return null;
    chapters.push({ grade_level: c.grade_level, total_words: isFiniteNumber(c.total_words) ? c.total_words : 0 });
  }
  return { manuscript_grade: isFiniteNumber(v.manuscript_grade) ? v.manuscript_grade : null, chapters };
}

/** Runs the reading rule and checks the part's shape; null for no comparison. */
export async function loadComparison<T>(
  key: WindowKey,
  source: ComparisonSource,
  shape: (value: unknown) => T | null,
): Promise<Comparison<T> | null> {
  const found = await loadComparisonPart(key, source);
  if (!found) return null;
  const value = shape(found.value);
  return value === null ? null : { title: found.title, author: found.author, value };
}
