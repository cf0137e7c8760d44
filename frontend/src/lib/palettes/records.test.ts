// The palette views' shared rules: where the entries of an open group stand,
// which earlier headings a group can still reuse, how matching words are
// gathered, and the copy hint's text.
import { describe, expect, it } from 'vitest';
import { copiedMessage, hitsByGroup, placeEntries, reusableHeadings, type WordEntry, type WordGroupDetail, type WordSection } from './records';

const section = (id: number, name: string): WordSection => ({ id, group_id: 1, name, sort_order: id });
const entry = (id: number, section_id: number | null, word = `w${id}`): WordEntry => ({ id, group_id: 1, section_id, word, sort_order: id });
const detail = (sections: WordSection[], entries: WordEntry[]): WordGroupDetail => ({
  group: { id: 1, palette_id: 1, name: 'Rain', description: null, sort_order: 0, entry_count: entries.length },
  sections,
  entries
});

describe('placing the entries of a group', () => {
  it('puts the unsectioned entries first and each sectioned one under its section, in list order', () => {
    const placed = placeEntries(detail([section(20, 'Sound'), section(10, 'Sight')], [entry(1, 10), entry(2, null), entry(3, 20), entry(4, 10), entry(5, null)]));
    expect(placed.loose.map((e) => e.id)).toEqual([2, 5]);
    expect(placed.sections.map((b) => [b.section!.name, b.entries.map((e) => e.id)])).toEqual([
      ['Sound', [3]],
      ['Sight', [1, 4]]
    ]);
  });

  it('keeps an empty section, and shows an entry of an unknown section with the loose ones', () => {
    const placed = placeEntries(detail([section(10, 'Sight')], [entry(1, 99)]));
    expect(placed.loose.map((e) => e.id)).toEqual([1]);
    expect(placed.sections[0].entries).toEqual([]);
  });
});

describe('headings to reuse', () => {
  it.each([
    ['leaves out the names the group has', ['Sound', 'Smell', 'Touch'], ['Sound'], ['Smell', 'Touch']],
    ['compares exactly: other case and spacing stay offered', ['sound', 'Sound ', 'Sound'], ['Sound'], ['sound', 'Sound ']],
    ['keeps the order of the earlier headings', ['b', 'a', 'c'], [], ['b', 'a', 'c']],
    ['offers nothing when every heading is taken', ['Sound'], ['Sound'], []]
  ])('%s', (_what, previous, names, expected) => {
    expect(reusableHeadings(previous, names.map((n, i) => section(i + 1, n)))).toEqual(expected);
  });
});

describe('matching words by group', () => {
  it('orders the groups by their first hit and keeps the hits in order within each', () => {
    const hit = (group_id: number, entry_id: number) => ({ group_id, group_name: `G${group_id}`, section_name: null, word: `w${entry_id}`, entry_id });
    const groups = hitsByGroup([hit(7, 1), hit(3, 2), hit(7, 3), hit(5, 4), hit(3, 5)]);
    expect(groups.map((g) => [g.groupName, g.hits.map((h) => h.entry_id)])).toEqual([
      ['G7', [1, 3]],
      ['G3', [2, 5]],
      ['G5', [4]]
    ]);
    expect(hitsByGroup([])).toEqual([]);
  });
});

describe('the copy hint', () => {
  it.each([
    ['a short text whole', 'a soft hiss', 'Copied "a soft hiss" to clipboard'],
    ['exactly 60 characters whole', 'x'.repeat(60), `Copied "${'x'.repeat(60)}" to clipboard`],
    ['61 characters cut to 60 and an ellipsis', 'x'.repeat(60) + 'y', `Copied "${'x'.repeat(60)}…" to clipboard`],
    // Characters, not UTF-16 units: a 60-character text of astral letters is not cut.
    ['characters outside the basic plane counted once', '𝒜'.repeat(60), `Copied "${'𝒜'.repeat(60)}" to clipboard`]
  ])('%s', (_what, text, expected) => {
    expect(copiedMessage(text)).toBe(expected);
  });
});
