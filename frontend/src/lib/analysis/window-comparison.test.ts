import { afterEach, describe, expect, it, vi } from 'vitest';
import { chapterRecords, loadComparison, loadComparisonPart, pacingStream, paragraphChapters, readabilityComparison, type ComparisonSource } from './window-comparison';

function source(setting: unknown, book: unknown) {
  const calls: string[] = [];
  const s: ComparisonSource = {
    getProjectSetting: async (key) => {
      calls.push(`setting ${key}`);
      if (setting instanceof Error) throw setting;
      return setting as string | null;
    },
    getLibraryBook: async (id) => {
      calls.push(`book ${id}`);
      if (book instanceof Error) throw book;
      return book;
    },
  };
  return { s, calls };
}

const book = (doc: unknown) => ({ title: 'Work', author: 'Someone', analysesJson: typeof doc === 'string' ? doc : JSON.stringify(doc) });

afterEach(() => vi.restoreAllMocks());

describe('reading rule', () => {
  it('reads the seed work named by digits and takes the window part', async () => {
    const { s, calls } = source('12', book({ pacing: [{ sentence_lengths: [3, 4] }, { sentence_lengths: [5] }] }));
    expect(await loadComparison('pacing', s, pacingStream)).toEqual({ title: 'Work', author: 'Someone', value: [3, 4, 5] });
    expect(calls).toEqual(['setting comparative_book_id', 'book seed:12']);
  });
  it.each([null, ''])('setting %j calls no library', async (setting) => {
    const { s, calls } = source(setting, book({}));
    expect(await loadComparisonPart('chapter', s)).toBeNull();
    expect(calls).toEqual(['setting comparative_book_id']);
  });
  it.each([
    ['chapter', 'Failed to read comparative_book_id:'],
    ['readability', 'Failed to read comparative_book_id setting:'],
  ] as const)('%s window warns of an unreadable setting', async (key, text) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await loadComparisonPart(key, source(new Error('locked'), null).s)).toBeNull();
    expect(warn.mock.calls[0][0]).toBe(text);
  });
  it.each([new Error('gone'), book('{not json'), { title: 'No document' }])('warns and gives none for %j', async (answer) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await loadComparisonPart('paragraphs', source('user:3', answer).s)).toBeNull();
    expect(warn.mock.calls[0][0]).toBe('Failed to load comparison book:');
  });
  it('a deleted work is no comparison and no warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await loadComparisonPart('paragraphs', source('user:3', null).s)).toBeNull();
    expect(warn).not.toHaveBeenCalled();
  });
});

describe('shapes', () => {
  const rec = { chapter_title: 'One', total_words: 10, dialogue_words: 2, narrative_words: 8, avg_sentence_length: 5, vocabulary_density: 0.5 };
  it.each([
    ['chapter', { chapter: [rec] }, chapterRecords, 1],
    ['chapter', { chapter: [{ ...rec, total_words: 'ten' }] }, chapterRecords, null],
    ['chapter', { chapter: { error: 'broken' } }, chapterRecords, null],
    ['chapter', { chapter: [1, 2] }, chapterRecords, null],
    ['pacing', { pacing: [{ sentence_lengths: [] }] }, pacingStream, null],
    ['pacing', { pacing: [{ sentence_lengths: [1, 'x'] }] }, pacingStream, null],
    ['paragraphs', { paragraphs: { chapters: [{ total_paragraphs: 1, avg_length: 3, variation_pct: 0, paragraphs: [{ word_count: 3 }] }] } }, paragraphChapters, 1],
    ['paragraphs', { paragraphs: { chapters: [{ total_paragraphs: 1, avg_length: 3, variation_pct: 0, paragraphs: [{}] }] } }, paragraphChapters, null],
    ['paragraphs', { paragraphs: [] }, paragraphChapters, null],
    ['readability', { readability: { chapters: [{ grade_level: 6 }] } }, readabilityComparison, 1],
    ['readability', { readability: { chapters: [{ grade_level: null }] } }, readabilityComparison, null],
    ['readability', { readability: { error: 'x' } }, readabilityComparison, null],
  ] as const)('%s part %j', async (key, doc, shape, chapters) => {
    const found = await loadComparison(key, source('1', book(doc)).s, shape as (v: unknown) => unknown);
    if (chapters === null) expect(found).toBeNull();
    else {
      const v = found!.value as unknown[] | { chapters: unknown[] };
      expect(Array.isArray(v) ? v.length : v.chapters.length).toBe(chapters);
    }
  });
  it('keeps a missing word count as 0 and a missing grade as none', () => {
    expect(readabilityComparison({ chapters: [{ grade_level: 4 }] })).toEqual({ manuscript_grade: null, chapters: [{ grade_level: 4, total_words: 0 }] });
  });
});
