// Where a jump or a replacement lands in the open chapter's document.
import { describe, expect, it } from 'vitest';
import { replacementRanges, targetRange } from './text-targets';

// One paragraph: document positions start at 1, one per UTF-16 unit.
function source(text: string, deleted: [number, number][] = []) {
  const posMap = Array.from({ length: text.length }, (_, i) => i + 1);
  return { textWithPositions: () => ({ text, posMap }), suggesting: deleted.length > 0, deletedRanges: () => deleted };
}

describe('the target of a jump', () => {
  const ed = source('the cat and the cat');
  it.each([
    ['a document range given as it stands', 'cat', { pmFrom: 3, pmTo: 9 }, [3, 9]],
    ['the occurrence nearest the scalar hint', 'cat', 15, [17, 20]],
    ['the first occurrence without a hint', 'cat', undefined, [5, 8]],
    ['nothing for a text not there', 'dog', 0, null],
    ['nothing for an empty text', '', 4, null]
  ] as const)('%s', (_, text, hint, expected) => {
    expect(targetRange(ed, text, hint, {})).toEqual(expected);
  });

  it('counts the hint in scalars: a character outside the basic plane before it is one', () => {
    // Each "😀" is two UTF-16 units: the second "cat" starts at scalar 8,
    // unit 11; read as units, 8 would be nearer the first one (unit 7).
    expect(targetRange(source('😀😀😀 cat cat'), 'cat', 8, {})).toEqual([12, 15]);
  });
});

describe('the ranges of a replacement', () => {
  it('gives each target its own occurrence, nearest its hint, and none when all are taken', () => {
    const ed = source('cat cat cat');
    const ranges = replacementRanges(ed, [
      { matched: 'cat', hint: 8 },
      { matched: 'cat', hint: 8 },
      { matched: 'cat', hint: 0 },
      { matched: 'cat', hint: 0 },
      { matched: '', hint: 0 }
    ], {});
    expect(ranges).toEqual([[9, 12], [5, 8], [1, 4], null, null]);
  });

  it('passes over text already marked deleted while edits are tracked', () => {
    const ed = source('cat cat', [[1, 4]]);
    expect(replacementRanges(ed, [{ matched: 'cat', hint: 0 }], {})).toEqual([[5, 8]]);
  });
});
