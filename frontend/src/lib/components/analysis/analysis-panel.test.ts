// @vitest-environment happy-dom
// The Analysis tab against a recording fake host: the picker, what the
// repetition tools send (an emptied field sends null), a failed scan's
// error text, results kept while another tool is shown, the jump through
// the page's go-to step, and the comparison column of a chosen work.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { FakeHost } from '$lib/testing/fake-host';
import { reactive } from '$lib/testing/reactive.svelte';
import { DialogueHighlighter } from '$lib/analysis/dialogue-highlighter.svelte';
import type { Entity } from '$lib/story-bible/entity-types';
import AnalysisPanel from './AnalysisPanel.svelte';

const anna: Entity = {
  id: 1,
  name: 'Anna Weller',
  entity_type: 'character',
  description: '',
  color: '#aa2222',
  visible: true,
  aliases: ['Annie'],
  subtitle: '',
  age: '',
  primary_photo_id: null,
  sort_order: 1,
  created_at: '',
  updated_at: '',
  custom_fields: '{}'
};

const entry = (word: string, total: number, chapters: [number, string, number][] = [[1, 'One', total]]) => ({
  word,
  total_count: total,
  chapters: chapters.map(([chapter_id, chapter_title, count]) => ({ chapter_id, chapter_title, count })),
  clusters: []
});

describe('analysis panel', { timeout: 20_000 }, () => {
  let host: FakeHost;
  let mounted: ReturnType<typeof mount> | null = null;
  let target: HTMLElement;
  type GoTo = (...args: unknown[]) => void;
  let ongoto: ReturnType<typeof vi.fn<GoTo>>;
  let tools: string[];

  beforeEach(() => {
    host = new FakeHost().install();
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: query.includes('reduce'), media: query }));
    vi.spyOn(console, 'log').mockImplementation(() => {});
    host.on('get_project_setting', () => null).on('set_project_setting', () => null);
    ongoto = vi.fn<GoTo>();
    tools = [];
  });

  afterEach(() => {
    if (mounted) unmount(mounted);
    mounted = null;
    document.body.innerHTML = '';
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  function render(tool: string) {
    target = document.createElement('div');
    document.body.appendChild(target);
    const dialogue = new DialogueHighlighter({ editor: () => null, hasChapter: () => false, extract: async () => [] });
    const props = reactive({
      filename: 'a.qwl',
      tool,
      entities: [anna],
      activeChapterId: 1,
      dialogue,
      ontool: (id: string) => {
        tools.push(id);
        props.tool = id;
      },
      ongoto: (...a: unknown[]) => ongoto(...a)
    });
    mounted = mount(AnalysisPanel, { target, props });
    flushSync();
  }

  const q = <T extends Element = HTMLElement>(sel: string) => target.querySelector<T & HTMLElement>(sel)!;
  const all = (sel: string) => [...target.querySelectorAll<HTMLElement>(sel)];
  const button = (label: string) => all('button').find((b) => b.textContent?.trim() === label) as HTMLButtonElement;
  const settle = (check: () => void) =>
    vi.waitFor(() => {
      flushSync();
      check();
    });
  const choose = (label: string) => {
    q('.panel-select-button').click();
    flushSync();
    all('[role=option]').find((o) => o.textContent?.trim() === label)!.click();
    flushSync();
  };
  const setNumber = (label: string, value: string) => {
    const input = all('label.field').find((l) => l.textContent?.includes(label))!.querySelector('input')!;
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
  };

  it('lists twelve tools in four groups and reports the choice', () => {
    render('frequency');
    q('.panel-select-button').click();
    flushSync();
    expect(q('.panel-select-list').getAttribute('aria-label')).toBe('Select analysis tool');
    expect(all('.panel-select-group').map((g) => g.textContent)).toEqual(['Repetition', 'Style', 'Overview', 'Comparison']);
    expect(all('[role=option]')).toHaveLength(12);
    expect(all('[role=option] i.bi')).toHaveLength(12);
    all('[role=option]')[11].click();
    flushSync();
    expect(tools).toEqual(['comparative']);
  });

  it.each([
    ['the fields as typed', '5', '7', { minLength: 5, minCount: 7, windowSize: null }],
    ['emptied fields send null', '', '', { minLength: null, minCount: null, windowSize: null }]
  ])('Word Frequency sends %s, hides the story bible’s names and keeps its results across tools', async (_name, len, count, sent) => {
    host.on('word_frequency', () => [entry('anna', 9), entry('lantern', 6, [[1, 'One', 2], [2, 'Two', 4]]), entry('weller', 5), entry('harbour', 3)]);
    host.on('text_search', () => ({
      total_matches: 2,
      results: [
        { chapter_id: 2, chapter_title: 'Two', context: 'a Lantern & <lamp> lantern', char_position: 9, matched_text: 'Lantern' },
        { chapter_id: 1, chapter_title: 'One', context: 'the lantern', char_position: 4, matched_text: 'lantern' }
      ]
    }));
    render('frequency');
    setNumber('Min word length', len);
    setNumber('Min occurrences', count);
    button('Scan Manuscript').click();
    await settle(() => expect(q('.words-count').textContent).toBe('2 words'));
    expect(host.callsOf('word_frequency')).toEqual([sent]);
    expect(all('.word-row .word').map((w) => w.textContent)).toEqual(['lantern', 'harbour']);
    // The bar is measured against the first entry of the whole scan, hidden or not.
    expect(all('.word-row .bar > span').map((s) => s.style.width)).toEqual([`${(6 / 9) * 100}%`, `${(3 / 9) * 100}%`]);

    all('.word-row')[0].click();
    await settle(() => expect(q('.stepper .place').textContent).toBe('1 / 2'));
    expect(host.callsOf('text_search')).toEqual([{ query: 'lantern', caseSensitive: false, wholeWord: true, useRegex: false, fuzzy: false, mergeNearby: true }]);
    expect(all('.chapter-line').map((l) => l.textContent)).toEqual(['Two4', 'One2']);
    expect(q('.jump').innerHTML).toContain('<mark class="rep-highlight">Lantern</mark> &amp; &lt;lamp&gt; <mark class="rep-highlight">lantern</mark>');
    q('.jump').click();
    expect(ongoto).toHaveBeenLastCalledWith(2, 'lantern', 9);

    choose('Similar Phrasing');
    expect(q('.words-count')).toBeNull();
    choose('Word Frequency');
    expect(q('.words-count').textContent).toBe('2 words');
    expect(q('.stepper .place').textContent).toBe('1 / 2');
  });

  it.each([
    ['Word Frequency', 'Scan Manuscript', 'word_frequency', 'Word frequency failed:'],
    ['Cluster Finder', 'Find Clusters', 'word_frequency', 'Cluster analysis failed:'],
    ['Similar Phrasing', 'Find Similar Phrases', 'find_similar_phrases', 'Similar phrases failed:']
  ])('%s shows a failed scan’s error text and stays usable', async (label, run, command, consoleText) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.fail(command, 'chapter 3 could not be decoded');
    render('frequency');
    choose(label);
    button(run).click();
    await settle(() => expect(q('.failure').textContent).toBe('chapter 3 could not be decoded'));
    expect(logged).toHaveBeenCalledWith(consoleText, expect.anything());
    expect(target.textContent).not.toMatch(/\b0 words|No similar phrases found/);
    expect(button(run).disabled).toBe(false);
  });

  it('Cluster Finder sends its three controls and names them in its hint', async () => {
    host.on('word_frequency', () => [
      {
        ...entry('lantern', 6),
        clusters: [
          { chapter_id: 1, chapter_title: 'One', count: 3, window_words: 100, context: 'lantern, lantern', char_start: 5, char_end: 40 },
          { chapter_id: 2, chapter_title: 'Two', count: 4, window_words: 100, context: 'x', char_start: 7, char_end: 60 }
        ]
      }
    ]);
    render('clusters');
    expect(q('.hint').textContent).toBe('Flag words appearing 3+ times within 100 words');
    button('Find Clusters').click();
    await settle(() => expect(q('.count-line').textContent).toBe('1 words with clusters'));
    expect(host.callsOf('word_frequency')).toEqual([{ minLength: 4, minCount: 3, windowSize: 100 }]);
    expect(q('.word-row').textContent).toContain('2 clusters');
    q('.word-row').click();
    flushSync();
    expect(all('.jump .badge').map((b) => b.textContent)).toEqual(['3× within 100 words — One', '4× within 100 words — Two']);
    all('.jump')[1].click();
    expect(ongoto).toHaveBeenLastCalledWith(2, 'lantern', 7);
  });

  it('a chosen work adds the comparison column; a change of work drops it', async () => {
    host.on('get_project_setting', () => '3');
    host.on('list_library_books', () => [
      { id: 'seed:3', origin: 'bundled', title: 'Emma', author: 'J. A.', wordCount: 1000, importedAt: '2026-01-02 03:04:05' },
      { id: 'seed:4', origin: 'bundled', title: 'Other', author: '', wordCount: 5 }
    ]);
    host.on('get_library_book', (a) =>
      a.id === 'seed:3'
        ? { title: 'Emma', author: 'J. A.', analysesJson: JSON.stringify({ frequency: [{ word: 'harbour', total_count: 50 }, { word: 'sea', total_count: 40 }, { word: 'lantern', total_count: 30 }] }) }
        : { title: 'Other', author: '', analysesJson: '[1]' }
    );
    host.on('word_frequency', () => [entry('lantern', 6), entry('harbour', 3)]);
    render('frequency');
    await settle(() => expect(q('.compare-switch b').textContent).toBe('Emma'));
    expect(host.callsOf('set_project_setting')).toEqual([{ key: 'comparative_book_id', value: 'seed:3' }]);
    button('Scan Manuscript').click();
    await settle(() => expect(all('.column-head').map((h) => h.textContent)).toEqual(['Manuscript', 'Emma']));
    // "sea" is shorter than the minimum length; the others trade places.
    expect(q('.cmp-count').textContent).toBe('2 cmp');
    expect([...all('.column')[0].querySelectorAll('.delta')].map((d) => d.textContent)).toEqual(['▲1', '▼1']);
    expect(all('.cmp-column .delta').map((d) => d.textContent)).toEqual(['▲1', '▼1']);

    choose('Comparative Works');
    await settle(() => expect(q('.work-card .muted:last-child').textContent).toBe('1,000 words · imported 2026-01-02'));
    const select = q<HTMLSelectElement>('select.work-select');
    expect([...select.options].map((o) => o.textContent)).toEqual(['— No comparison —', 'Emma by J. A.', 'Other']);
    select.value = 'seed:4';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await settle(() => expect(host.callsOf('set_project_setting').at(-1)).toEqual({ key: 'comparative_book_id', value: 'seed:4' }));
    choose('Word Frequency');
    await settle(() => expect(host.callsOf('get_library_book').map((c) => c.id)).toEqual(['seed:3', 'seed:4']));
    expect(q('.compare-switch')).toBeNull();
    expect(q('.column-head')).toBeNull();
  });

  const weak = (word: string, chapter_id: number, context = `it was ${word} so, ${word} then`) => ({
    word,
    chapter_id,
    chapter_title: `C${chapter_id}`,
    char_position: 10 * chapter_id,
    matched_text: word === 'just' ? 'Just' : word,
    context
  });

  it('Weak Words: figures, a pill as filter, chapter groups by first occurrence, and a jump to the matched text', async () => {
    host.on('weak_word_analysis', () => ({
      total_manuscript_words: 8000,
      total_weak_matches: 3000,
      results: [
        { word: 'just', total_count: 2, matches: [weak('just', 3), weak('just', 1)] },
        { word: 'sort of', total_count: 1, matches: [weak('sort of', 1, 'a sort  of thing')] }
      ]
    }));
    render('weakwords');
    button('Scan Manuscript').click();
    await settle(() => expect(all('.figure .value').map((v) => v.textContent)).toEqual(['37.50%', '3,000', '8,000', '2']));
    expect(q('.count-line').textContent?.replace(/\s+/g, ' ').trim()).toBe('3 instances across 2 chapters');
    expect(all('.group-head').map((g) => g.textContent)).toEqual(['C31', 'C12']);
    expect(all('.jump mark').map((m) => m.textContent)).toEqual(['just', 'just', 'just', 'just', 'sort  of']);
    all('.pill')[1].click();
    flushSync();
    expect(q('.count-line').textContent?.replace(/\s+/g, ' ').trim()).toBe('1 instance across 1 chapter — filtered to "sort of" ×');
    q<HTMLButtonElement>('[title="Clear filter"]').click();
    flushSync();
    expect(all('.jump')).toHaveLength(3);
    all('.jump')[0].click();
    expect(ongoto).toHaveBeenLastCalledWith(3, 'Just', 30);
  });

  it('Adverb Density: rate, filters together, and a jump that asks for the dialogue spans first', async () => {
    const inst = (adverb: string, redundant: boolean, chapter_id: number) => ({
      adverb,
      speech_verb: redundant ? 'Whispered' : 'said',
      dialogue_snippet: 'Go',
      context: `“Go,” she ${redundant ? 'whispered' : 'said'} ${adverb}.`,
      chapter_id,
      chapter_title: `C${chapter_id}`,
      char_position: 7,
      redundant
    });
    host.on('adverb_analysis', () => ({
      total_dialogue_spans: 8,
      attributions_with_adverbs: 3,
      total_instances: 3,
      redundant_count: 1,
      top_adverbs: [
        { word: 'softly', count: 2 },
        { word: 'quietly', count: 1 }
      ],
      instances: [inst('softly', false, 3), inst('Softly', false, 1), inst('quietly', true, 1)]
    }));
    host.on('debug_dialogue_spans', () => ({ spans: [] }));
    render('adverbs');
    button('Scan Dialogue Tags').click();
    await settle(() => expect(all('.figure .value').map((v) => v.textContent)).toEqual(['37.5%', '3', '8', '1']));
    expect(all('.mode').map((b) => b.textContent)).toEqual(['All (3)', 'Redundant (1)']);
    expect(all('.group-head').map((g) => g.textContent)).toEqual(['C31', 'C12']);
    all('.pill')[0].click();
    flushSync();
    expect(q('.count-line').textContent?.trim()).toBe('2 instances across 2 chapters');
    button('Redundant (1)').click();
    flushSync();
    expect(q('.count-line').textContent?.trim()).toBe('No matches for current filter.');
    all('.pill')[0].click();
    flushSync();
    expect(all('.jump .badge').map((b) => b.textContent)).toEqual(['Whispered', 'redundant']);
    expect(q('.jump mark.verb-highlight').textContent).toBe('whispered');
    q('.jump').click();
    await settle(() => expect(ongoto).toHaveBeenLastCalledWith(1, 'quietly', 7));
    expect(host.callsOf('debug_dialogue_spans')).toEqual([{ chapterId: 1, aroundPos: 7 }]);
  });

  it.each([
    ['a setting naming a deleted work shows no card', 'user:99', [{ id: 'seed:1', origin: 'bundled', title: 'Emma', author: '' }], 0, 'Comparison work'],
    ['a failed list shows the empty-library text', 'seed:1', null, 0, 'No books in your library yet.']
  ])('%s', async (_name, stored, books, cards, text) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.on('get_project_setting', () => stored);
    if (books) host.on('list_library_books', () => books);
    else host.fail('list_library_books', 'library file is damaged');
    render('comparative');
    await settle(() => expect(target.textContent).toContain(text));
    expect(all('.work-card')).toHaveLength(cards);
  });
});
