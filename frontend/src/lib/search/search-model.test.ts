// The Search tab's pure rules: flags, count lines, groups, marked pieces,
// relationship colours, the Find & Replace previews and its review.
import { describe, expect, it } from 'vitest';
import {
  dialogueCountLine,
  groupByChapter,
  highlightPieces,
  modeFlags,
  previewOf,
  readTextReply,
  relationshipCountLine,
  relationshipPieces,
  relationshipTerms,
  ReplaceReview,
  skipEntry,
  textCountLine,
  type Piece,
  type ReplaceMatch
} from './search-model';

describe('modes and count lines', () => {
  it.each([
    ['normal', [false, false, false, false]],
    ['case', [true, false, false, false]],
    ['whole', [false, true, false, false]],
    ['regex', [false, false, true, false]],
    ['fuzzy', [false, false, false, true]]
  ] as const)('mode %s sends %j', (mode, [caseSensitive, wholeWord, useRegex, fuzzy]) => {
    expect(modeFlags(mode)).toEqual({ caseSensitive, wholeWord, useRegex, fuzzy });
  });

  it.each([
    [textCountLine(1, 1), '1 match across 1 chapter'],
    [textCountLine(5, 2), '5 matches across 2 chapters'],
    [textCountLine(2, 1), '2 matches across 1 chapter'],
    [dialogueCountLine(1), '1 match in dialogue'],
    [dialogueCountLine(7), '7 matches in dialogue'],
    [relationshipCountLine(1), '1 result'],
    [relationshipCountLine(3), '3 results']
  ])('%j', (line, expected) => {
    expect(line).toBe(expected);
  });

  it('groups chapters in the order of their first rows, rows in reply order', () => {
    const rows = [
      { chapter_id: 2, chapter_title: 'Two', n: 'a' },
      { chapter_id: 1, chapter_title: 'One', n: 'b' },
      { chapter_id: 2, chapter_title: 'Two', n: 'c' }
    ];
    expect(groupByChapter(rows).map((g) => [g.chapterId, g.title, g.rows.map((r) => r.n)])).toEqual([
      [2, 'Two', ['a', 'c']],
      [1, 'One', ['b']]
    ]);
  });

  it('reads a reply defensively', () => {
    expect(readTextReply(null)).toEqual({ total_matches: 0, results: [] });
    const reply = readTextReply({ total_matches: 2, results: [{ chapter_id: 3, matched_text: 'x', char_position: 4 }, { bad: 1 }] });
    expect(reply.results).toEqual([{ chapter_id: 3, chapter_title: '', matched_text: 'x', context: '', char_position: 4, match_count: 0 }]);
  });
});

const show = (pieces: Piece[]) => pieces.map((p) => (p.mark ? `[${p.text}${p.color ? ' ' + p.color : ''}]` : p.text)).join('');

describe('marked text', () => {
  it.each([
    ['The cat and the Cat, cats', 'cat', 'The [cat] and the [Cat], [cat]s'],
    // A merged row marks only its first hit's text, not the other hits.
    ['a cat met a dog', 'cat', 'a [cat] met a dog'],
    // The matched text is literal, never a pattern.
    ['a.b axb', 'a.b', '[a.b] axb'],
    ['(x) x', '(x)', '[(x)] x'],
    ['nothing here', 'cat', 'nothing here'],
    ['no needle', '', 'no needle']
  ])('%j marks %j as %j', (text, needle, expected) => {
    expect(show(highlightPieces(text, needle))).toBe(expected);
  });

  const anna = { name: 'Anna', aliases: ['Ann'], color: '#aa0000' };
  const bo = { name: 'Bo', aliases: ['Annabel'], color: '#00bb00' };

  it('lists names and aliases longest first, A before B on equal length', () => {
    expect(relationshipTerms(anna, bo).map((t) => t.text)).toEqual(['Annabel', 'Anna', 'Ann', 'Bo']);
    const ab = relationshipTerms({ name: 'Tom', aliases: [''], color: '#111111' }, { name: 'Kit', aliases: [], color: '#222222' });
    expect(ab.map((t) => t.text)).toEqual(['Tom', 'Kit']);
  });

  it.each([
    // Longest wins at one place; case and word boundaries do not matter.
    ['annabel met ANNA and Ann by Bob', 'anna', '[annabel #00bb00] met [ANNA #aa0000] and [Ann #aa0000] by [Bo #00bb00]b'],
    // The colour is that of the first term equal to the mark ignoring case.
    ['SAM waved', 'same-name', '[SAM #aa0000] waved'],
    // A colour that is not "#" and six hex digits shows as "#666".
    ['Rex ran', 'bad-colour', '[Rex #666] ran']
  ])('%j (%s)', (text, which, expected) => {
    const terms =
      which === 'anna'
        ? relationshipTerms(anna, bo)
        : which === 'same-name'
          ? relationshipTerms({ name: 'Sam', aliases: [], color: '#aa0000' }, { name: 'X', aliases: ['sam'], color: '#0000cc' })
          : relationshipTerms({ name: 'Rex', aliases: [], color: 'red' }, { name: 'Zed', aliases: [], color: '#abc' });
    expect(show(relationshipPieces(text, terms))).toBe(expected);
  });
});

describe('Find & Replace previews', () => {
  const sides = ' one two three'.repeat(10);
  it.each([
    ['the cat sat', 'cat', false, { before: 'the ', hit: 'cat', after: ' sat' }],
    // The occurrence whose centre is nearest the middle.
    ['cat and the cat and cat', 'cat', false, { before: 'cat and the ', hit: 'cat', after: ' and cat' }],
    // Equal distance: the earlier one.
    ['cat cat', 'cat', false, { before: '', hit: 'cat', after: ' cat' }],
    ['Cat cat', 'cat', true, { before: 'Cat ', hit: 'cat', after: '' }],
    ['CAT', 'cat', false, { before: '', hit: 'CAT', after: '' }],
    // Both sides cut at spaces, "..." for each cut side.
    [`${sides.slice(1)} cat${sides}`, 'cat', false, { before: '...' + 'one two three '.repeat(4), hit: 'cat', after: ' one two three'.repeat(4) + ' one...' }],
    // No space between the cut and the hit: the cut stays where it falls.
    ['x'.repeat(100) + 'cat tail', 'cat', false, { before: '...' + 'x'.repeat(60), hit: 'cat', after: ' tail' }],
    // Sixty characters, not UTF-16 units.
    ['😀'.repeat(70) + 'cat', 'cat', false, { before: '...' + '😀'.repeat(60), hit: 'cat', after: '' }]
  ])('%#: %j', (context, matched, caseSensitive, expected) => {
    expect(previewOf(context, matched, caseSensitive)).toEqual(expected);
  });

  it('is null when the matched text is not in the context', () => {
    expect(previewOf('a dog', 'cat', false)).toBeNull();
    expect(previewOf('a Cat', 'cat', true)).toBeNull();
  });
});

describe('Find & Replace review', () => {
  const m = (chapter_id: number, char_position: number, matched_text = 'cat'): ReplaceMatch => ({
    chapter_id,
    chapter_title: `C${chapter_id}`,
    matched_text,
    context: '',
    char_position
  });
  const positions = (r: ReplaceReview) => r.matches.map((x) => `${x.chapter_id}@${x.char_position}`);

  it('moves later matches of the chapter by the change in characters, not others', () => {
    // "cat 😀 cat" then another chapter: the emoji is one character.
    const review = new ReplaceReview([m(1, 0), m(1, 6), m(1, 10, 'Cat'), m(2, 3)]);
    expect(review.replacedCurrent('cats')).toEqual(m(1, 7));
    expect(positions(review)).toEqual(['1@7', '1@11', '2@3']);
    // A shorter replacement moves them back.
    review.replacedCurrent('😀');
    expect(positions(review)).toEqual(['1@9', '2@3']);
    expect([review.replaced, review.index, review.finished]).toEqual([2, 0, false]);
  });

  it('skips with an entry, counts and finishes', () => {
    const review = new ReplaceReview([m(1, 0), m(1, 9), m(2, 4)]);
    expect(review.skipCurrent()).toEqual(m(1, 9));
    expect(review.skips).toEqual(new Set(['1:0:cat']));
    expect(skipEntry(m(2, 4))).toBe('2:4:cat');
    expect(review.replacedCurrent('cats')).toEqual(m(2, 4));
    expect([review.index, review.remaining, review.matches.length]).toEqual([1, 1, 2]);
    expect(review.skipCurrent()).toBeNull();
    expect([review.finished, review.replaced, review.skipped, review.current]).toEqual([true, 1, 2, null]);
  });

  const at = (ms: readonly ReplaceMatch[]) => ms.map((x) => `${x.chapter_id}@${x.char_position}`);

  it('replace all hands over a chapter at a time, passing skipped matches and marking misses without counting them', async () => {
    const review = new ReplaceReview([m(1, 0), m(1, 8), m(1, 16), m(2, 0), m(3, 5)]);
    review.skipCurrent();
    const seen: string[][] = [];
    await review.replaceAll(async (batch) => {
      seen.push(at(batch));
      return batch.map(() => true);
    }, 'cats');
    // One call per chapter, each with the positions of the text as it stands
    // before that chapter's replacements.
    expect(seen).toEqual([['1@8', '1@16'], ['2@0'], ['3@5']]);
    expect([review.replaced, review.skipped, review.finished]).toEqual([4, 1, true]);
    expect(positions(review)).toEqual(['1@0']);

    const missing = new ReplaceReview([m(1, 0), m(1, 8), m(1, 16), m(2, 2)]);
    // The second one is not found any more (the text changed meanwhile): it
    // gets a skip entry at its moved place and stays listed.
    await missing.replaceAll(async (batch) => batch.map((x) => x.char_position !== 8), 'cats');
    expect([missing.replaced, missing.skipped, missing.finished]).toEqual([3, 0, true]);
    expect(missing.skips).toEqual(new Set(['1:9:cat']));
    expect(positions(missing)).toEqual(['1@9']);

    // One still in the text whose chapter could not be opened for it (null)
    // is counted as skipped, so that the counts add up to the matches listed.
    const unreached = new ReplaceReview([m(1, 0), m(1, 8), m(2, 2), m(3, 1)]);
    await unreached.replaceAll(async (batch) => batch.map((x) => (x.chapter_id === 2 ? null : x.chapter_id === 1)), 'cats');
    expect([unreached.replaced, unreached.skipped, unreached.finished]).toEqual([2, 1, true]);
    expect(unreached.skips).toEqual(new Set(['2:2:cat', '3:1:cat']));
    expect(positions(unreached)).toEqual(['2@2', '3@1']);
  });

  it('replace all stops after 5,000 steps, also inside one chapter', async () => {
    const apart = new ReplaceReview(Array.from({ length: 5003 }, (_, i) => m(1 + i, 0)));
    let calls = 0;
    await apart.replaceAll(async (batch) => {
      calls++;
      return batch.map(() => true);
    }, 'cats');
    expect([calls, apart.replaced, apart.matches.length, apart.finished]).toEqual([5000, 5000, 3, true]);

    const together = new ReplaceReview(Array.from({ length: 5003 }, (_, i) => m(1, i * 4)));
    const sizes: number[] = [];
    await together.replaceAll(async (batch) => {
      sizes.push(batch.length);
      return batch.map(() => true);
    }, 'cats');
    expect([sizes, together.replaced, together.matches.length, together.finished]).toEqual([[5000], 5000, 3, true]);
    // The three left over moved by the 5,000 replacements before them.
    expect(positions(together)).toEqual(['1@25000', '1@25004', '1@25008']);
  });

  it('a failed chapter keeps what the chapters before it did', async () => {
    const review = new ReplaceReview([m(1, 0), m(2, 0), m(3, 0)]);
    const failing = review.replaceAll(async (batch) => {
      if (batch[0].chapter_id === 2) throw new Error('gone');
      return batch.map(() => true);
    }, 'cats');
    await expect(failing).rejects.toThrow('gone');
    expect([review.replaced, review.finished, positions(review)]).toEqual([1, false, ['2@0', '3@0']]);
  });

  it('a review without matches is finished at once', () => {
    const review = new ReplaceReview([]);
    expect([review.finished, review.current, review.remaining]).toEqual([true, null, 0]);
  });
});
