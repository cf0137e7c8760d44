import { describe, expect, it } from 'vitest';
import {
  analysesDocument,
  analysisError,
  comparisonLibraryId,
  readComparison,
  trimAnalysis,
  type LibraryBookLike,
} from './library-document';

describe('trimming of each analysis', () => {
  const cases: [string, Parameters<typeof trimAnalysis>[0], unknown, unknown][] = [
    ['chapter kept whole', 'chapter', [{ chapter_id: 1, total_words: 3, x: 1 }], [{ chapter_id: 1, total_words: 3, x: 1 }]],
    [
      'pacing drops starts and texts',
      'pacing',
      [{ sentence_texts: ['a'], chapter_title: 'T', chapter_id: 1, sentence_lengths: [3, 4], sentence_starts: [0] }],
      [{ chapter_id: 1, chapter_title: 'T', sentence_lengths: [3, 4] }],
    ],
    ['pacing of odd shape stored whole', 'pacing', { error: 'x' }, { error: 'x' }],
    [
      'readability keeps the manuscript figures and seven chapter fields',
      'readability',
      {
        chapters: [
          { chapter_id: 1, chapter_title: 'A', grade_level: 5.5, total_words: 10, total_sentences: 2, total_syllables: 14,
            avg_words_per_sentence: 5, avg_syllables_per_word: 1.4, sentence_grades: [1], sentence_starts: [0], sentence_texts: ['x'] },
        ],
        manuscript_grade: 5.5, manuscript_words: 10, manuscript_sentences: 2, manuscript_syllables: 14,
      },
      {
        manuscript_grade: 5.5, manuscript_words: 10, manuscript_sentences: 2, manuscript_syllables: 14,
        chapters: [{ chapter_id: 1, chapter_title: 'A', grade_level: 5.5, total_words: 10, total_sentences: 2,
          total_syllables: 14, avg_words_per_sentence: 5 }],
      },
    ],
    ['readability without chapters stored whole', 'readability', { manuscript_grade: 1 }, { manuscript_grade: 1 }],
    [
      'paragraphs keep word counts; a chapter without paragraphs gets an empty list',
      'paragraphs',
      { chapters: [
        { chapter_id: 1, chapter_title: 'A', total_paragraphs: 1, avg_length: 4, std_dev: 0, variation_pct: 0,
          paragraphs: [{ char_start: 0, word_count: 4, preview: 'p', monotonous: false }] },
        { chapter_id: 2, chapter_title: 'B', total_paragraphs: 0, avg_length: 0, variation_pct: 0 },
      ] },
      { chapters: [
        { chapter_id: 1, chapter_title: 'A', total_paragraphs: 1, avg_length: 4, variation_pct: 0, paragraphs: [{ word_count: 4 }] },
        { chapter_id: 2, chapter_title: 'B', total_paragraphs: 0, avg_length: 0, variation_pct: 0, paragraphs: [] },
      ] },
    ],
    [
      'adverbs drop the instances',
      'adverbs',
      { instances: [{}], top_adverbs: [{ word: 'softly', count: 2 }], redundant_count: 1, total_instances: 2,
        attributions_with_adverbs: 2, total_dialogue_spans: 9 },
      { total_dialogue_spans: 9, attributions_with_adverbs: 2, total_instances: 2, redundant_count: 1,
        top_adverbs: [{ word: 'softly', count: 2 }] },
    ],
    ['null adverbs stored as null', 'adverbs', null, null],
    [
      'weak words drop the matches',
      'weakwords',
      { results: [{ matches: [1], word: 'just', total_count: 3, category: 'x' }], total_weak_matches: 3, total_manuscript_words: 50 },
      { total_manuscript_words: 50, total_weak_matches: 3, results: [{ word: 'just', total_count: 3 }] },
    ],
    ['weak words without results stored whole', 'weakwords', { error: 'e' }, { error: 'e' }],
    [
      'frequency keeps word and count',
      'frequency',
      [{ word: 'the', total_count: 9, chapters: [], clusters: [] }],
      [{ word: 'the', total_count: 9 }],
    ],
  ];
  it.each(cases)('%s', (_name, key, answer, want) => {
    // Key order matters: the document is compared as text.
    expect(JSON.stringify(trimAnalysis(key, answer))).toBe(JSON.stringify(want));
  });

  it('writes a compact document in step order with shortest numbers and error entries', () => {
    const doc = analysesDocument({
      frequency: [],
      chapter: [{ avg: 12.0, ratio: 0.1 + 0.2 }],
      adverbs: null,
      pacing: analysisError(new Error('No project open')),
    });
    expect(doc).toBe('{"chapter":[{"avg":12,"ratio":0.30000000000000004}],"pacing":{"error":"No project open"},"adverbs":null,"frequency":[]}');
  });
});

describe('reading rule', () => {
  it.each([
    ['12', 'seed:12'],
    ['007', 'seed:007'],
    ['user:3', 'user:3'],
    ['12a', '12a'],
    ['-1', '-1'],
    ['', null],
    [null, null],
  ])('setting %j names %j', (setting, id) => {
    expect(comparisonLibraryId(setting)).toBe(id);
  });

  const book = (analysesJson: string): LibraryBookLike => ({ title: 'Harbour', author: 'Ann', analysesJson });
  const keys = ['chapter', 'pacing', 'readability', 'paragraphs', 'adverbs', 'weakwords', 'frequency'] as const;

  it.each(['', '{}', '[]', 'null'])('a document %j gives no comparison in any reader', (text) => {
    for (const k of keys) expect(readComparison(k as 'chapter', book(text))).toBeNull();
  });

  it('refuses an error under chapter but takes one under adverbs and weak words', () => {
    const b = book('{"chapter":{"error":"x"},"adverbs":{"error":"x"},"weakwords":{"error":"y"}}');
    expect(readComparison('chapter', b)).toBeNull();
    expect(readComparison('adverbs', b)).toEqual({ title: 'Harbour', author: 'Ann', value: { error: 'x' } });
    expect(readComparison('weakwords', b)?.value).toEqual({ error: 'y' });
    expect(readComparison('adverbs', book('{"adverbs":null}'))).toBeNull();
  });

  it('pacing concatenates sentence lengths and refuses a work without sentences', () => {
    expect(readComparison('pacing', book('{"pacing":[{"sentence_lengths":[]},{"chapter_id":2}]}'))).toBeNull();
    expect(
      readComparison('pacing', book('{"pacing":[{"sentence_lengths":[3,4]},{"chapter_id":2},{"sentence_lengths":[5]}]}'))?.value,
    ).toEqual([3, 4, 5]);
  });

  it('readability keeps the grade and per chapter grade and words (missing words as 0)', () => {
    const r = readComparison(
      'readability',
      book('{"readability":{"manuscript_grade":7.5,"chapters":[{"grade_level":7,"total_words":100,"total_sentences":9},{"grade_level":8}]}}'),
    );
    expect(r?.value).toEqual({ manuscript_grade: 7.5, chapters: [{ grade_level: 7, total_words: 100 }, { grade_level: 8, total_words: 0 }] });
    expect(readComparison('readability', book('{"readability":{"chapters":{}}}'))).toBeNull();
  });

  it('paragraphs and frequency need their lists', () => {
    expect(readComparison('paragraphs', book('{"paragraphs":{"chapters":[{"chapter_id":1}]}}'))?.value).toEqual([{ chapter_id: 1 }]);
    expect(readComparison('paragraphs', book('{"paragraphs":[]}'))).toBeNull();
    expect(readComparison('frequency', book('{"frequency":{"word":"a"}}'))).toBeNull();
  });

  it('invalid JSON throws so the caller can warn', () => {
    expect(() => readComparison('chapter', book('{'))).toThrow();
  });
});
