// The analyses document of a comparison work: what the analyse window keeps of
// each of its seven analyses, and the one rule by which every reader finds
// the chosen work and takes its part. Stored documents may come from older
// builds or be written by hand, so every reader tests a part's shape first.

export const ANALYSIS_STEPS = [
  { key: 'chapter', label: 'Chapter analysis' },
  { key: 'pacing', label: 'Pacing (sentence length)' },
  { key: 'readability', label: 'Readability (FK grade)' },
  { key: 'paragraphs', label: 'Paragraph length' },
  { key: 'adverbs', label: 'Adverbs in dialogue' },
  { key: 'weakwords', label: 'Weak words' },
  { key: 'frequency', label: 'Word frequency' },
] as const;

export type AnalysisKey = (typeof ANALYSIS_STEPS)[number]['key'];

type Obj = Record<string, unknown>;

function isObj(v: unknown): v is Obj {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

// Copies the named fields in the given order; a field the answer lacks is left out.
function pick(src: unknown, keys: readonly string[]): Obj {
  const out: Obj = {};
  if (!isObj(src)) return out;
  for (const k of keys) if (k in src) out[k] = src[k];
  return out;
}

function mapList(v: unknown, keys: readonly string[]): unknown {
  return Array.isArray(v) ? v.map((e) => pick(e, keys)) : v;
}

/** What the analyse window stores of one analysis answer. Odd shapes are kept whole. */
export function trimAnalysis(key: AnalysisKey, answer: unknown): unknown {
  switch (key) {
    case 'chapter':
      return answer;
    case 'pacing':
      return mapList(answer, ['chapter_id', 'chapter_title', 'sentence_lengths']);
    case 'readability': {
      if (!isObj(answer) || !Array.isArray(answer.chapters)) return answer;
      return {
        ...pick(answer, ['manuscript_grade', 'manuscript_words', 'manuscript_sentences', 'manuscript_syllables']),
        chapters: answer.chapters.map((c) =>
          pick(c, [
            'chapter_id',
            'chapter_title',
            'grade_level',
            'total_words',
            'total_sentences',
            'total_syllables',
            'avg_words_per_sentence',
          ]),
        ),
      };
    }
    case 'paragraphs': {
      if (!isObj(answer) || !Array.isArray(answer.chapters)) return answer;
      return {
        chapters: answer.chapters.map((c) => ({
          ...pick(c, ['chapter_id', 'chapter_title', 'total_paragraphs', 'avg_length', 'variation_pct']),
          paragraphs: isObj(c) && Array.isArray(c.paragraphs) ? c.paragraphs.map((p) => pick(p, ['word_count'])) : [],
        })),
      };
    }
    case 'adverbs':
      if (answer === null || answer === undefined) return null;
      if (!isObj(answer)) return answer;
      return pick(answer, [
        'total_dialogue_spans',
        'attributions_with_adverbs',
        'total_instances',
        'redundant_count',
        'top_adverbs',
      ]);
    case 'weakwords': {
      if (!isObj(answer) || !Array.isArray(answer.results)) return answer;
      return {
        ...pick(answer, ['total_manuscript_words', 'total_weak_matches']),
        results: answer.results.map((r) => pick(r, ['word', 'total_count'])),
      };
    }
    case 'frequency':
      return mapList(answer, ['word', 'total_count']);
  }
}

/** The entry of a failed analysis. */
export function analysisError(e: unknown): { error: string } {
  return { error: e instanceof Error ? e.message : String(e) };
}

/**
 * The document text: compact, keys in step order. JSON numbers are written in
 * their shortest round-trip form, so 12.0 comes out as 12.
 */
export function analysesDocument(results: Partial<Record<AnalysisKey, unknown>>): string {
  const doc: Obj = {};
  for (const { key } of ANALYSIS_STEPS) if (key in results) doc[key] = results[key];
  return JSON.stringify(doc);
}

/** The library id named by the `comparative_book_id` setting, or null for none. */
export function comparisonLibraryId(setting: string | null | undefined): string | null {
  if (setting === null || setting === undefined || setting === '') return null;
  return /^[0-9]+$/.test(setting) ? `seed:${setting}` : setting;
}

export interface LibraryBookLike {
  title: string;
  author: string;
  analysesJson: string;
}

export interface Comparison<T> {
  title: string;
  author: string;
  value: T;
}

/** Parses a stored document; an empty text is an empty object. Throws on invalid JSON. */
export function parseAnalysesDocument(text: string): unknown {
  return text === '' ? {} : JSON.parse(text);
}

export type ReaderKey = AnalysisKey;

/**
 * Takes one reader's part of a work. Null when the part fails its test.
 * Pacing yields the concatenated sentence lengths; readability keeps its
 * grade and per chapter only grade level and words.
 */
export function readComparison(key: 'chapter', book: LibraryBookLike): Comparison<unknown[]> | null;
export function readComparison(key: 'pacing', book: LibraryBookLike): Comparison<number[]> | null;
export function readComparison(
  key: 'readability',
  book: LibraryBookLike,
): Comparison<{ manuscript_grade: unknown; chapters: { grade_level: unknown; total_words: number }[] }> | null;
export function readComparison(key: 'paragraphs' | 'frequency', book: LibraryBookLike): Comparison<unknown[]> | null;
export function readComparison(key: 'adverbs' | 'weakwords', book: LibraryBookLike): Comparison<unknown> | null;
export function readComparison(key: ReaderKey, book: LibraryBookLike): Comparison<unknown> | null {
  const doc = parseAnalysesDocument(book.analysesJson);
  const part = isObj(doc) ? doc[key] : undefined;
  const found = (value: unknown) => ({ title: book.title, author: book.author, value });
  switch (key) {
    case 'chapter':
    case 'frequency':
      return Array.isArray(part) ? found(part) : null;
    case 'pacing': {
      if (!Array.isArray(part)) return null;
      const lengths: number[] = [];
      for (const ch of part) {
        if (isObj(ch) && Array.isArray(ch.sentence_lengths)) lengths.push(...(ch.sentence_lengths as number[]));
      }
      return lengths.length > 0 ? found(lengths) : null;
    }
    case 'paragraphs':
      return isObj(part) && Array.isArray(part.chapters) ? found(part.chapters) : null;
    case 'readability':
      if (!isObj(part) || !Array.isArray(part.chapters)) return null;
      return found({
        manuscript_grade: part.manuscript_grade,
        chapters: part.chapters.map((c) => ({
          grade_level: isObj(c) ? c.grade_level : undefined,
          total_words: isObj(c) && typeof c.total_words === 'number' ? c.total_words : 0,
        })),
      });
    case 'adverbs':
    case 'weakwords':
      return part !== undefined && part !== null ? found(part) : null;
  }
}
