// The analysis panel's rules, each driven by a table of cases: what the
// story bible hides, ranks and deltas with the sort modes, the comparison
// column's limits, highlighting, the report figures, chapter groups, the
// similarity badge, and the restore of the chosen tool and work.
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  ALL_EXCLUDED,
  adverbFigures,
  adverbHtml,
  barPercent,
  chapterLines,
  comparisonAdverbPills,
  comparisonWords,
  deltaText,
  excludedWords,
  fieldValue,
  groupByFirstOccurrence,
  highlightHtml,
  listedAdverbs,
  manuscriptWords,
  nextSortMode,
  rankedRows,
  repetitionHtml,
  restoredAnalysisTool,
  similarityBadge,
  weakWordFigures,
  weakWordMatches,
  type AdverbInstance,
  type WeakWordReport
} from './panel-model';
import { comparisonLibraryId } from './library-document';
import { RemovalArming, workCardLine, workOptionText } from './comparative';
import { contrastRatio, MIN_TEXT_CONTRAST } from '$lib/theme';

const ent = (name: string, aliases: string[], entity_type: string) => ({ name, aliases, entity_type });

describe('excluded words', () => {
  it.each([
    ['a character with an alias', [ent('Anna Weller', ['Annie'], 'character')], ALL_EXCLUDED, ['anna', 'anna weller', 'annie', 'weller']],
    ['one-letter alias part', [ent('Jonah', ['J Weller'], 'character')], ALL_EXCLUDED, ['j weller', 'jonah', 'weller']],
    ['a type outside the four', [ent('Anna Weller', ['Annie'], 'creature')], ALL_EXCLUDED, []],
    ['characters switched off', [ent('Anna Weller', [], 'character'), ent('Mill Lane', [], 'place')], { ...ALL_EXCLUDED, character: false }, ['lane', 'mill', 'mill lane']],
    ['other and thing', [ent('Old Key', [], 'thing'), ent('The Vow', [], 'other')], ALL_EXCLUDED, ['key', 'old', 'old key', 'the', 'the vow', 'vow']]
  ])('%s', (_name, entities, on, expected) => {
    expect([...excludedWords(entities, on)].sort()).toEqual(expected);
  });

  it('leaves a one-letter part in the list when it is a word of the manuscript', () => {
    const hidden = excludedWords([ent('Jonah', ['J Weller'], 'character')], ALL_EXCLUDED);
    expect(manuscriptWords([{ word: 'j' }, { word: 'weller' }, { word: 'jonah' }, { word: 'river' }], hidden, '').map((e) => e.word)).toEqual(['j', 'river']);
  });
});

describe('ranks and deltas', () => {
  const words = (...w: string[]) => w.map((word) => ({ word }));

  it.each([
    [7, '▲7'],
    [-7, '▼7'],
    [0, '—'],
    [null, 'NEW']
  ])('d = %s reads %s', (d, text) => {
    expect(deltaText(d)).toBe(text);
  });

  it('rank 3 against rank 10 rises by 7 on one side and falls by 7 on the other', () => {
    const ms = words('a', 'b', 'target', 'c');
    const cmp = words('p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'target');
    const left = rankedRows(ms, cmp, 'rank');
    const right = rankedRows(cmp, ms, 'rank');
    expect(left.find((r) => r.entry.word === 'target')).toMatchObject({ rank: 3, delta: '▲7' });
    expect(right.find((r) => r.entry.word === 'target')).toMatchObject({ rank: 10, delta: '▼7' });
    expect(left[0].delta).toBe('NEW');
  });

  // own: a b c d e; other: c a e  →  d: a +1, b NEW, c -2, d NEW, e -2
  const own = words('a', 'b', 'c', 'd', 'e');
  const other = words('c', 'a', 'e');
  it.each([
    ['rank', ['a', 'b', 'c', 'd', 'e']],
    ['up', ['a', 'c', 'e', 'b', 'd']],
    ['down', ['c', 'e', 'a', 'b', 'd']]
  ] as const)('sort %s', (mode, order) => {
    const rows = rankedRows(own, other, mode);
    expect(rows.map((r) => r.entry.word)).toEqual(order);
    // The shown ranks are the list's, whatever the display order.
    expect(rows.map((r) => r.rank)).toEqual(order.map((w) => own.findIndex((e) => e.word === w) + 1));
  });

  it('steps rank → up → down → rank', () => {
    expect([nextSortMode('rank'), nextSortMode('up'), nextSortMode('down')]).toEqual(['up', 'down', 'rank']);
  });
});

describe('manuscript and comparison lists', () => {
  const cmp = [
    { word: 'the', total_count: 900 },
    { word: 'abbey', total_count: 12 },
    { word: 'cabin', total_count: 2 },
    { word: 'crab', total_count: 40 }
  ];

  it.each([
    ['a 3-letter word at minimum length 4', 4, 3, '', ['abbey', 'crab']],
    ['emptied fields use 4 and 2', null, null, '', ['abbey', 'cabin', 'crab']],
    ['filter " ab" trims to ab', 4, 2, ' ab', ['abbey', 'cabin', 'crab']],
    ['minimum length 3 keeps the', 3, 3, '', ['the', 'abbey', 'crab']]
  ])('%s', (_name, len, count, filter, expected) => {
    expect(comparisonWords(cmp, len, count, filter).map((w) => w.word)).toEqual(expected);
  });

  it.each([
    ['no filter', '', ['abbey', 'cabin']],
    ['spaces only is no filter', '   ', ['abbey', 'cabin']],
    ['a space before ab matches nothing', ' ab', []],
    ['upper case is lowered', 'AB', ['abbey', 'cabin']]
  ])('manuscript filter: %s', (_name, filter, expected) => {
    expect(manuscriptWords([{ word: 'abbey' }, { word: 'cabin' }, { word: 'anna' }], new Set(['anna']), filter).map((e) => e.word)).toEqual(expected);
  });

  it.each([
    [5, 10, 50],
    [10, 10, 100],
    [12, 10, 100],
    [3, undefined, 0]
  ])('bar of %s against %s is %s%%', (count, first, pct) => {
    expect(barPercent(count, first)).toBe(pct);
  });

  it('lists a word’s chapters by count, equal counts in chapter order, none with 0', () => {
    const chapters = [
      { chapter_id: 1, chapter_title: 'One', count: 2 },
      { chapter_id: 2, chapter_title: 'Two', count: 5 },
      { chapter_id: 3, chapter_title: 'Three', count: 0 },
      { chapter_id: 4, chapter_title: 'Four', count: 2 }
    ];
    expect(chapterLines({ chapters }).map((c) => c.chapter_title)).toEqual(['Two', 'One', 'Four']);
  });

  it.each([
    [7, 7],
    [null, null],
    [undefined, null],
    [Number.NaN, null]
  ])('a field holding %s sends %s', (v, sent) => {
    expect(fieldValue(v)).toBe(sent);
  });
});

describe('highlighting', () => {
  const rep = (s: string) => `<mark class="rep-highlight">${s}</mark>`;
  it.each([
    ['escapes the text', 'a <b>&</b> then', 'then', `a &lt;b&gt;&amp;&lt;/b&gt; ${rep('then')}`],
    ['every occurrence, any case', 'Then then THEN', 'then', `${rep('Then')} ${rep('then')} ${rep('THEN')}`],
    ['whole words only', 'thence then', 'then', `thence ${rep('then')}`],
    ['the word taken literally', 'a.b axb', 'a.b', `${rep('a.b')} axb`],
    ['a word with markup characters, escaped inside its mark', 'x <tag> y', '<tag>', `x ${rep('&lt;tag&gt;')} y`],
    ['letters beyond ASCII end a word', 'café cafés', 'café', `${rep('café')} cafés`]
  ])('%s', (_name, text, word, html) => {
    expect(repetitionHtml(text, word)).toBe(html);
  });

  it('matches a phrase across any run of white space', () => {
    expect(highlightHtml('sort  of\nSort\tof', [{ text: 'sort of', className: 'w' }])).toBe('<mark class="w">sort  of</mark>\n<mark class="w">Sort\tof</mark>');
  });

  const inst = (over: Partial<AdverbInstance>): AdverbInstance => ({
    adverb: 'quietly',
    speech_verb: 'whispered',
    dialogue_snippet: '',
    context: '“Go,” she whispered quietly. Whispered quietly again.',
    chapter_id: 1,
    chapter_title: 'One',
    char_position: 0,
    redundant: false,
    ...over
  });
  it.each([
    ['a redundant instance marks adverb and verb', true, 2, 2],
    ['a plain one only the adverb', false, 2, 0]
  ])('%s', (_name, redundant, adverbs, verbs) => {
    const html = adverbHtml(inst({ redundant }));
    expect(html.match(/class="adverb-highlight"/g)?.length ?? 0).toBe(adverbs);
    expect(html.match(/class="verb-highlight"/g)?.length ?? 0).toBe(verbs);
  });
});

describe('report figures', () => {
  it.each([
    [{ total_manuscript_words: 8000, total_weak_matches: 3000, results: [{}, {}] }, ['37.50%', '3,000', '8,000', '2']],
    [{ total_manuscript_words: 0, total_weak_matches: 0, results: [] }, ['0.00%', '0', '0', '0']],
    [{ total_weak_matches: 4 }, ['0.00%', '4', '0', '0']],
    ['not a report', ['0.00%', '0', '0', '0']]
  ])('weak words %j', (report, values) => {
    expect(weakWordFigures(report).map((f) => f.value)).toEqual(values);
  });

  it.each([
    [{ attributions_with_adverbs: 3, total_dialogue_spans: 8, total_instances: 4, redundant_count: 1 }, ['37.5%', '4', '8', '1']],
    [{ attributions_with_adverbs: 0, total_dialogue_spans: 0, total_instances: 0, redundant_count: 0 }, ['0.0%', '0', '0', '0']],
    [{ attributions_with_adverbs: 2 }, ['0.0%', '', '', '']]
  ])('adverbs %j', (report, values) => {
    expect(adverbFigures(report).map((f) => f.value)).toEqual(values);
  });

  const top = (n: number) => Array.from({ length: n }, (_, i) => ({ word: `w${i}`, count: n - i }));
  it.each([
    [20, 4, 4],
    [20, 30, 15],
    [3, 10, 3],
    [0, 5, 0]
  ])('a work with %s adverbs beside a manuscript with %s shows %s pills', (theirs, ours, shown) => {
    expect(comparisonAdverbPills({ top_adverbs: top(theirs) }, ours)).toHaveLength(shown);
  });

  const ai = (adverb: string, redundant: boolean, chapter_id: number): AdverbInstance => ({
    adverb,
    speech_verb: 'said',
    dialogue_snippet: '',
    context: '',
    chapter_id,
    chapter_title: `C${chapter_id}`,
    char_position: 0,
    redundant
  });
  const instances = [ai('softly', false, 3), ai('Softly', false, 1), ai('quietly', true, 1), ai('loudly', true, 3)];
  it.each([
    [false, null, 4],
    [false, 'softly', 2],
    [true, null, 2],
    [true, 'softly', 0]
  ])('redundant only %s with filter %s lists %s', (redundantOnly, filter, n) => {
    expect(listedAdverbs(instances, redundantOnly, filter)).toHaveLength(n);
  });

  it('groups by the chapter that occurs first, not book order', () => {
    expect(groupByFirstOccurrence(instances).map((g) => [g.chapterId, g.items.length])).toEqual([
      [3, 2],
      [1, 2]
    ]);
  });

  it('lists a filtered weak word’s matches only', () => {
    const m = (word: string, chapter_id: number) => ({ word, chapter_id, chapter_title: '', char_position: 0, matched_text: word, context: '' });
    const report: WeakWordReport = {
      total_manuscript_words: 10,
      total_weak_matches: 3,
      results: [
        { word: 'just', total_count: 2, matches: [m('just', 3), m('just', 1)] },
        { word: 'very', total_count: 1, matches: [m('very', 2)] }
      ]
    };
    expect(weakWordMatches(report, null).map((x) => x.chapter_id)).toEqual([3, 1, 2]);
    expect(weakWordMatches(report, 'very').map((x) => x.word)).toEqual(['very']);
    expect(groupByFirstOccurrence(weakWordMatches(report, null)).map((g) => g.chapterId)).toEqual([3, 1, 2]);
  });
});

describe('similar phrasing badge', () => {
  it.each([
    [0.85, '85% similar', '#ea580c', '#000000'],
    [0.9, '90% similar', '#dc2626', '#ffffff'],
    [1, '100% similar', '#dc2626', '#ffffff'],
    [0.7, '70% similar', '#d97706', '#000000'],
    [0.6949, '69% similar', '#ca8a04', '#000000']
  ])('%s', (avg, text, color, ink) => {
    const badge = similarityBadge(avg);
    expect(badge).toEqual({ text, color, ink });
    expect(contrastRatio(badge.ink, badge.color)).toBeGreaterThanOrEqual(MIN_TEXT_CONTRAST);
  });
});

describe('restore', () => {
  it.each([
    [null, 'frequency'],
    ['clusters', 'clusters'],
    ['dialogue-detect', 'dialogue-detect'],
    ['comparative', 'comparative'],
    ['no-such-tool', 'frequency'],
    [42, 'frequency']
  ])('a stored tool %j opens %s', (stored, tool) => {
    expect(restoredAnalysisTool(stored)).toBe(tool);
  });

  it.each([
    ['12', 'seed:12'],
    ['user:4', 'user:4'],
    ['', null],
    [null, null]
  ])('a stored work %j is %j', (stored, id) => {
    expect(comparisonLibraryId(stored)).toBe(id);
  });
});

describe('comparative works texts', () => {
  it.each([
    [{ title: 'Emma', author: 'J. A.', origin: 'bundled' }, 'Emma by J. A.'],
    [{ title: 'Mine', author: '', origin: 'user' }, 'Mine (yours)']
  ])('%j', (book, text) => {
    expect(workOptionText(book)).toBe(text);
  });

  it('shows the date part of the import time and grouped words', () => {
    expect(workCardLine({ wordCount: 160234, importedAt: '2026-01-02 10:11:12' })).toBe('160,234 words · imported 2026-01-02');
    expect(workCardLine({ importedAt: '' })).toBe('0 words · imported ');
  });
});

describe('two-click removal', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ['a second click within 4 s confirms', [['a', 0], ['a', 3999]], [false, true], null],
    ['clicks 4 s apart arm twice', [['a', 0], ['a', 4000]], [false, false], 'a'],
    ['arming another work disarms the first', [['a', 0], ['b', 100], ['a', 100]], [false, false, false], 'a']
  ] as const)('%s', (_name, clicks, confirms, armedAfter) => {
    vi.useFakeTimers();
    const seen: (string | null)[] = [];
    const arming = new RemovalArming((id) => seen.push(id));
    const got = clicks.map(([id, wait]) => {
      vi.advanceTimersByTime(wait);
      return arming.click(id);
    });
    expect(got).toEqual(confirms);
    expect(arming.armed).toBe(armedAfter);
    arming.dispose();
  });
});
