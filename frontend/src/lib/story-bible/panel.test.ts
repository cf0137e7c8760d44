// The Entities tab's rules: list filter and groups, custom-field forms and
// values, colours that may reach a style, the detection go-to cycle, and the
// pieces that contexts are cut into.
import { describe, expect, it } from 'vitest';
import { colorToSend, readEntities, shownColor } from './entity-types';
import {
  clip,
  filterEntities,
  groupEntities,
  groupExcerpts,
  markHighlights,
  markWord,
  nextLocation,
  readFieldDefs,
  readFieldValues,
  selectChoices,
  sortCandidates
} from './panel';

const entities = readEntities([
  { id: 1, name: 'Anna Holt', entity_type: 'character', aliases: ['Nan', 'The Widow'], visible: true },
  { id: 2, name: 'Bob', entity_type: 'character', aliases: [] },
  { id: 3, name: 'Harbour', entity_type: 'place', aliases: ['the Docks'] },
  { id: 4, name: 'Mystery', entity_type: 'creature', aliases: [] },
  { name: 'no id' }
]);

describe('the entity list', () => {
  // [filter, tab, expected ids]
  const cases: [string, 'all' | 'character' | 'place', number[]][] = [
    ['', 'all', [1, 2, 3, 4]],
    ['   ', 'all', [1, 2, 3, 4]],
    ['nan', 'all', [1]],
    ['WIDOW', 'all', [1]],
    ['DOCKS', 'all', [3]],
    ['o', 'character', [1, 2]],
    ['docks', 'character', []],
    ['', 'place', [3]]
  ];
  it.each(cases)('filter %j on tab %s', (filter, tab, ids) => {
    expect(filterEntities(entities, filter, tab).map((e) => e.id)).toEqual(ids);
  });

  it('groups by type in type order and leaves other types out', () => {
    const groups = groupEntities(entities);
    expect(groups.map((g) => [g.type.group, g.entities.map((e) => e.id)])).toEqual([
      ['Characters', [1, 2]],
      ['Places', [3]]
    ]);
  });

  it('clips by characters', () => {
    expect(clip('😀'.repeat(31), 30)).toBe('😀'.repeat(30) + '...');
    expect(clip('short', 30)).toBe('short');
  });
});

describe('custom-field forms', () => {
  // [stored text, expected fields without generated ids, whether ids were added]
  const cases: [string | null, unknown[], boolean][] = [
    [null, [], false],
    ['not json', [], false],
    ['{"id":"a"}', [], false],
    ['[{"id":"a","label":"Eyes","type":"select","options":["blue","",7,"green "]}]', [{ id: 'a', label: 'Eyes', type: 'select', options: ['blue', '', 'green '] }], false],
    ['[{"id":"b","label":5,"type":"date"}]', [{ id: 'b', label: '', type: 'text', options: [] }], false],
    ['[{"label":"No id","type":"longtext"}, 3, null]', [{ label: 'No id', type: 'longtext', options: [] }], true]
  ];
  it.each(cases)('reads %j', (text, expected, fixed) => {
    const read = readFieldDefs(text);
    expect(read.fixed).toBe(fixed);
    expect(read.fields.map((f) => (fixed ? { label: f.label, type: f.type, options: f.options } : f))).toEqual(expected);
    for (const f of read.fields) expect(f.id).not.toBe('');
  });

  it('gives two fields without ids different ids', () => {
    const { fields } = readFieldDefs('[{"label":"a"},{"label":"b"}]');
    expect(fields[0].id).not.toBe(fields[1].id);
  });

  it('reads values only from a JSON object', () => {
    expect(readFieldValues('{"a":"x","b":2}')).toEqual({ a: 'x', b: '2' });
    for (const bad of ['[1]', '"x"', 'nope', '', null]) expect(readFieldValues(bad)).toEqual({});
  });

  it('offers trimmed, non-empty choices', () => {
    expect(selectChoices({ id: 'x', label: '', type: 'select', options: [' a ', '', '  ', 'b'] })).toEqual(['a', 'b']);
  });
});

describe('colours', () => {
  // [stored, type, shown, sent back]
  const cases: [string, string, string, string][] = [
    ['#A1b2C3', 'place', '#A1b2C3', '#A1b2C3'],
    ['red', 'character', '#2d6a5e', ''],
    ['url(x)', 'thing', '#4c2d6a', ''],
    ['url(http://127.0.0.1:9/x)', 'other', '#2d4c6a', ''],
    ['#abc', 'place', '#6a4c2d', ''],
    ['', 'character', '#2d6a5e', ''],
    ['#2d6a5e; background: url(x)', 'character', '#2d6a5e', '']
  ];
  it.each(cases)('%j of a %s', (stored, type, shown, sent) => {
    expect(shownColor(stored, type)).toBe(shown);
    expect(colorToSend(stored)).toBe(sent);
  });
});

describe('detected names', () => {
  it('go to the first, the second, then the first place again', () => {
    const seen: number[] = [];
    let at: number | undefined;
    for (let i = 0; i < 3; i++) seen.push((at = nextLocation(at, 2)));
    expect(seen).toEqual([0, 1, 0]);
    expect(nextLocation(undefined, 0)).toBe(-1);
  });

  it('sort by count, then by text', () => {
    const list = sortCandidates([
      { text: 'Zed', count: 3, locations: [] },
      { text: 'Mira', count: 5, locations: [] },
      { text: 'Abe', count: 3, locations: [] }
    ]);
    expect(list.map((c) => c.text)).toEqual(['Mira', 'Abe', 'Zed']);
  });

  it('bold every whole-word occurrence in any case, as text', () => {
    const pieces = markWord('mira met MIRA, Miranda and <b>Mira</b>', 'Mira');
    expect(pieces.filter((p) => p.marked).map((p) => p.text)).toEqual(['mira', 'MIRA', 'Mira']);
    expect(pieces.map((p) => p.text).join('')).toBe('mira met MIRA, Miranda and <b>Mira</b>');
  });
});

describe('reference highlights', () => {
  it('converts character offsets past an emoji and keeps all text', () => {
    const context = '😀 Anna and Anna';
    const pieces = markHighlights(context, [
      { offset: 11, length: 4 },
      { offset: 2, length: 4 }
    ]);
    expect(pieces).toEqual([
      { text: '😀 ', marked: false },
      { text: 'Anna', marked: true },
      { text: ' and ', marked: false },
      { text: 'Anna', marked: true }
    ]);
  });

  it('skips highlights that overlap or leave the context', () => {
    const pieces = markHighlights('abcdef', [
      { offset: 0, length: 3 },
      { offset: 2, length: 2 },
      { offset: 5, length: 4 }
    ]);
    expect(pieces).toEqual([
      { text: 'abc', marked: true },
      { text: 'def', marked: false }
    ]);
  });
});

describe('excerpt groups', () => {
  it('follow the chapter list, with unlisted chapters last', () => {
    const notes = [
      { id: 1, chapter_id: 9 },
      { id: 2, chapter_id: 20 },
      { id: 3, chapter_id: null },
      { id: 4, chapter_id: 10 },
      { id: 5, chapter_id: 20 }
    ];
    const groups = groupExcerpts(notes, [
      { id: 10, title: 'One' },
      { id: 20, title: 'Two' }
    ]);
    expect(groups.map((g) => [g.title, g.notes.map((n) => n.id)])).toEqual([
      ['One', [4]],
      ['Two', [2, 5]],
      ['Unknown chapter', [1]],
      ['Unknown chapter', [3]]
    ]);
  });
});
