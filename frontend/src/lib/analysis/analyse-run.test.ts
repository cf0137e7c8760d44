import { describe, expect, it } from 'vitest';
import {
  chapterMetrics,
  formatFigure,
  progressLine,
  runAnalyses,
  saveAnalyses,
  saveArguments,
  saveButtonLabel,
  savedMessage,
  targetFromQuery,
  titleFromFilepath,
  windowTitle,
  type AnalyseCommands,
  type RunView,
  type SaveRequest,
} from './analyse-run';

// A back end of recorded calls; `answers` overrides what a command gives,
// an Error value makes it fail.
function fakeBackend(answers: Partial<Record<keyof AnalyseCommands, unknown>> = {}) {
  const calls: string[] = [];
  const base: Record<keyof AnalyseCommands, unknown> = {
    openProject: null,
    getAllChapterWordCounts: [
      [1, 400],
      [2, 600],
    ],
    chapterAnalysis: [
      { chapter_id: 1, total_words: 410 },
      { chapter_id: 2, total_words: 610 },
    ],
    pacingAnalysis: [{ chapter_id: 1, chapter_title: 'A', sentence_lengths: [3], sentence_starts: [0], sentence_texts: ['x'] }],
    readabilityAnalysis: { manuscript_grade: 6, chapters: [] },
    paragraphLengthAnalysis: { chapters: [] },
    adverbAnalysis: null,
    weakWordAnalysis: { total_manuscript_words: 1, total_weak_matches: 0, results: [] },
    wordFrequency: [{ word: 'the', total_count: 9, chapters: [] }],
    closeProject: null,
    ...answers,
  };
  const commands = Object.fromEntries(
    (Object.keys(base) as (keyof AnalyseCommands)[]).map((name) => [
      name,
      async (...args: unknown[]) => {
        calls.push(args.length ? `${name}(${args.map((a) => JSON.stringify(a)).join(',')})` : name);
        const v = base[name];
        if (v instanceof Error) throw v.message;
        return v;
      },
    ]),
  ) as unknown as AnalyseCommands;
  return { calls, commands };
}

describe('title, target and labels', () => {
  it.each([
    ['/home/w/Harbour.qwl', 'Harbour'],
    ['C:\\books\\Fog.qwl', 'Fog'],
    ['/home/w/Notes.QWL', 'Notes.QWL'],
    ['/home/w/a.qwl.bak', 'a.qwl.bak'],
    ['/home/w/', 'Untitled'],
    ['plain', 'plain'],
  ])('%s gives the title %s', (path, title) => {
    expect(titleFromFilepath(path)).toBe(title);
  });

  it('reads the target and names the save', () => {
    expect([targetFromQuery('seed'), targetFromQuery('user'), targetFromQuery('Seed'), targetFromQuery(null)]).toEqual(['seed', 'user', 'user', 'user']);
    expect(saveButtonLabel('seed')).toBe('Save to bundled library');
    expect(saveButtonLabel('user')).toBe('Save to my library');
    expect(savedMessage('Harbour', 'user')).toBe('Saved "Harbour" to your comparison library.');
    expect(savedMessage('', 'seed')).toBe('Saved "" to the bundled library.');
    expect(windowTitle('Fog')).toBe('Analyse — Fog');
    expect(progressLine(3)).toBe('3 of 7 steps');
  });
});

describe('figures', () => {
  it.each([
    [undefined, 1, '—'],
    [null, 1, '—'],
    [Number.NaN, 1, '—'],
    ['n/a', 1, 'n/a'],
    [1234567, 1, '1,234,567'],
    [2.345, 1, '2.3'],
    [1020.5, 0, '1,021'],
  ])('%s with %i decimals shows %s', (value, decimals, text) => {
    expect(formatFigure(value, decimals, 'en-US')).toBe(text);
  });

  it('metrics need a chapter array; no chapters averages 0', () => {
    expect(chapterMetrics({ chapter: { error: 'x' } })).toBeNull();
    expect(chapterMetrics({})).toBeNull();
    expect(chapterMetrics({ chapter: [] })).toEqual({ chapters: 0, totalWords: 0, avgChapter: 0 });
    expect(chapterMetrics({ chapter: [{ total_words: 3 }, { total_words: 4 }, {}] })).toEqual({ chapters: 3, totalWords: 7, avgChapter: 7 / 3 });
  });
});

describe('the run', () => {
  it('without a file calls nothing and ends in the error phase', async () => {
    for (const path of [null, undefined, '']) {
      const { calls, commands } = fakeBackend();
      const view = await runAnalyses(path, commands);
      expect(view.phase).toBe('error');
      expect(view.error).toBe('No project file specified');
      expect(calls).toEqual([]);
    }
  });

  it('opens, counts, runs the seven steps in order with trimming and closes last', async () => {
    const { calls, commands } = fakeBackend();
    const seen: RunView[] = [];
    const view = await runAnalyses('/w/A.qwl', commands, (v) => {
      seen.push(v);
    });
    expect(calls).toEqual([
      'openProject("/w/A.qwl")',
      'getAllChapterWordCounts',
      'chapterAnalysis',
      'pacingAnalysis',
      'readabilityAnalysis',
      'paragraphLengthAnalysis',
      'adverbAnalysis',
      'weakWordAnalysis',
      'wordFrequency(1,5,null)',
      'closeProject',
    ]);
    expect(view.phase).toBe('done');
    expect(view.label).toBe('');
    expect(view.step).toBe(7);
    expect(view.results.pacing).toEqual([{ chapter_id: 1, chapter_title: 'A', sentence_lengths: [3] }]);
    expect(view.results.frequency).toEqual([{ word: 'the', total_count: 9 }]);
    expect(view.results.adverbs).toBeNull();
    // The chapter analysis counts more than the chapters' word counts.
    expect(view.wordCount).toBe(1020);
    // Each step is shown as it starts and as it ends.
    expect(seen[0]).toMatchObject({ phase: 'running', step: 0, label: 'Opening project…' });
    expect(seen.slice(1, 3).map((v) => [v.step, v.label])).toEqual([
      [0, 'Chapter analysis'],
      [1, 'Chapter analysis'],
    ]);
    expect(seen.at(-1)!.phase).toBe('done');
  });

  it.each([
    ['word counts larger than the chapter analysis', [[1, 1020]], [{ total_words: 1000 }], 1020],
    ['word counts smaller', [[1, 1000]], [{ total_words: 1020 }], 1020],
    ['word counts failing', new Error('no'), [{ total_words: 50 }], 50],
    ['both failing', new Error('no'), new Error('no'), 0],
  ])('word count with %s', async (_, counts, chapters, expected) => {
    const { commands } = fakeBackend({ getAllChapterWordCounts: counts, chapterAnalysis: chapters });
    expect((await runAnalyses('/w/A.qwl', commands)).wordCount).toBe(expected);
  });

  it('a failing step stores its error and the run goes on', async () => {
    const { calls, commands } = fakeBackend({ readabilityAnalysis: new Error('No project is open') });
    const view = await runAnalyses('/w/A.qwl', commands);
    expect(view.phase).toBe('done');
    expect(view.results.readability).toEqual({ error: 'No project is open' });
    expect(calls).toContain('wordFrequency(1,5,null)');
  });

  it('a failed opening ends in the error phase and still closes; a failing close is ignored', async () => {
    const { calls, commands } = fakeBackend({ openProject: new Error('file is not a database'), closeProject: new Error('gone') });
    const view = await runAnalyses('/w/notes.txt', commands);
    expect(view.phase).toBe('error');
    expect(view.error).toBe('file is not a database');
    expect(calls).toEqual(['openProject("/w/notes.txt")', 'closeProject']);
  });
});

describe('saving', () => {
  const request: SaveRequest = {
    target: 'user',
    title: 'Harbour',
    author: '',
    filepath: '/home/w/Harbour.qwl',
    wordCount: 1020,
    results: { frequency: [{ word: 'a', total_count: 12.0 }], chapter: [] },
  };

  it('sends the full path as the source and the document in step order', () => {
    expect(saveArguments(request)).toEqual({
      target: 'user',
      title: 'Harbour',
      author: '',
      source: '/home/w/Harbour.qwl',
      wordCount: 1020,
      analysesJson: '{"chapter":[],"frequency":[{"word":"a","total_count":12}]}',
    });
  });

  it('tells every window once on success, nothing on failure, and ignores a failing broadcast', async () => {
    const sent: string[] = [];
    const ok = await saveAnalyses(request, {
      saveLibraryBook: async () => 'user:4',
      broadcastLibraryChanged: async (id) => {
        sent.push(id);
        throw new Error('no listeners');
      },
    });
    expect(ok).toEqual({ ok: true, message: 'Saved "Harbour" to your comparison library.', id: 'user:4' });
    expect(sent).toEqual(['user:4']);

    const failed = await saveAnalyses(
      { ...request, target: 'seed' },
      {
        saveLibraryBook: async () => {
          throw 'attempt to write a readonly database';
        },
        broadcastLibraryChanged: async (id) => void sent.push(id),
      },
    );
    expect(failed).toEqual({ ok: false, message: 'Save failed: attempt to write a readonly database' });
    expect(sent).toEqual(['user:4']);
  });
});
