// The analysis panel's hold on the chosen comparison work, against fake
// commands: the restore and write-back of the project setting, comparisons
// read from stored documents of every shape, and a change of work dropping
// what the tools held.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AnalysisPanelState } from './analysis-panel.svelte';

function panelWith(stored: string | null | Error, books: Record<string, unknown> = {}) {
  const writes: string[] = [];
  const api = {
    getProjectSetting: vi.fn(async () => {
      if (stored instanceof Error) throw stored;
      return stored;
    }),
    setProjectSetting: vi.fn(async (_key: string, value: string) => {
      writes.push(value);
      return null;
    }),
    listLibraryBooks: vi.fn(async () => []),
    getLibraryBook: vi.fn(async (id: string) => books[id] ?? null)
  };
  return { panel: new AnalysisPanelState(api as never), writes, api };
}

const book = (analyses: unknown) => ({ title: 'Emma', author: 'J. A.', analysesJson: typeof analyses === 'string' ? analyses : JSON.stringify(analyses) });

describe('the chosen comparison work', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['a bare number is a seed work, written back tagged', '12', 'seed:12', ['seed:12']],
    ['a tagged id stays', 'user:3', 'user:3', ['user:3']],
    ['no setting writes the empty text', null, null, ['']],
    ['an empty setting is none', '', null, ['']],
    ['a failed read keeps none and still writes', new Error('locked'), null, ['']]
  ])('%s', async (_name, stored, selection, writes) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const p = panelWith(stored);
    await p.panel.restoreSelection();
    expect(p.panel.restored).toBe(true);
    expect(p.panel.selection).toBe(selection);
    expect(p.writes).toEqual(writes);
  });

  it.each([
    ['a frequency list', { frequency: [{ word: 'the', total_count: 9 }, { word: 3 }] }, 'frequency', [{ word: 'the', total_count: 9 }]],
    ['a frequency part that is not a list', { frequency: { word: 'the' } }, 'frequency', null],
    ['adverbs stored as an object', { adverbs: { total_instances: 4 } }, 'adverbs', { total_instances: 4 }],
    ['adverbs stored as a number', { adverbs: 4 }, 'adverbs', null],
    ['weak words stored as a list', { weakwords: [1, 2] }, 'weakwords', null],
    ['no such part', {}, 'weakwords', null],
    ['a document that is not JSON', '{oops', 'frequency', null],
    ['a document that is a list', [1, 2], 'adverbs', null]
  ] as const)('%s', async (_name, analyses, key, value) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const p = panelWith('seed:1', { 'seed:1': book(analyses) });
    await p.panel.restoreSelection();
    await expect(p.panel.loadComparison(key)).resolves.toBeUndefined();
    const held = p.panel.comparisons[key];
    expect(held === null ? null : held.value).toEqual(value);
    if (held) expect(held.title).toBe('Emma');
  });

  it('a change of work drops every held comparison and reloads the one on show', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const p = panelWith('seed:1', {
      'seed:1': book({ adverbs: { total_instances: 1 }, weakwords: { results: [] } }),
      'seed:2': book({ adverbs: { total_instances: 2 }, weakwords: { results: [] } })
    });
    await p.panel.restoreSelection();
    await p.panel.loadComparison('adverbs');
    await p.panel.loadComparison('weakwords');
    await p.panel.choose('seed:2', 'adverbs');
    await vi.waitFor(() => expect(p.panel.comparisons.adverbs?.value).toEqual({ total_instances: 2 }));
    expect(p.panel.comparisons.weakwords).toBeNull();
    expect(p.writes).toEqual(['seed:1', 'seed:2']);
    await p.panel.choose(null, 'weakwords');
    expect(p.panel.comparisons).toEqual({ frequency: null, weakwords: null, adverbs: null });
    expect(p.writes.at(-1)).toBe('');
  });
});
