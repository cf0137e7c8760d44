// @vitest-environment happy-dom
// The State tab's and Time Flow page's rules: sections of document places,
// story order, the state folded at a place, "Referenced by", the checkpoint
// editor's rows and save plan, and the Time Flow cards.
import { describe, expect, it } from 'vitest';
import { getSchema, type JSONContent } from '@tiptap/core';
import { Node as PMNode } from '@tiptap/pm/model';
import { schemaExtensions } from '$lib/editor/chapter-editor';
import {
  buildEditRows,
  markerPositions,
  referencedBy,
  savePlan,
  sectionAt,
  stateAt,
  stateRows,
  storyOrderer,
  type EditRow,
  type IncomingRef
} from './state';
import { checkpoint, fact, ref } from './testing';
import { buildCards, cardPreview, orderCards, orderEntries } from './timeflow';

const schema = getSchema(schemaExtensions());
const doc = (...content: JSONContent[]) => PMNode.fromJSON(schema, { type: 'doc', content });
const para = (...content: JSONContent[]): JSONContent => ({ type: 'paragraph', content: content.length ? content : undefined });
const text = (s: string): JSONContent => ({ type: 'text', text: s });
const marker = (id: number): JSONContent => ({ type: 'stateMarker', attrs: { stateId: id, stateType: 'fact' } });
const brk = (...content: JSONContent[]): JSONContent => ({ type: 'timeBreak', attrs: { label: 'Later' }, content });

/** The document position of the first occurrence of `needle` in the text. */
function posOf(d: PMNode, needle: string): number {
  let found = -1;
  d.descendants((node, pos) => {
    if (found >= 0) return false;
    if (node.isText && node.text!.includes(needle)) found = pos + node.text!.indexOf(needle);
    return true;
  });
  if (found < 0) throw new Error(`no ${needle}`);
  return found;
}

const cp = checkpoint;

describe('sections of document places', () => {
  const flowOnly = doc(para(text('one')), para(text('two')));
  const leading = doc(brk(para(text('inside'))), para(text('after')));
  const middle = doc(para(text('before')), brk(para(text('inside'))), para(text('after')));
  const twoBreaks = doc(brk(para(text('first'))), brk(para(text('second'))), para(text('tail')));
  // [document, text at the place, section]
  const cases: [string, PMNode, string, number][] = [
    ['no break', flowOnly, 'two', 0],
    ['leading break', leading, 'inside', 1],
    ['after a leading break', leading, 'after', 2],
    ['before a break', middle, 'before', 0],
    ['inside a break', middle, 'inside', 1],
    ['after a break', middle, 'after', 2],
    ['two breaks in a row', twoBreaks, 'second', 2],
    ['after two breaks', twoBreaks, 'tail', 3]
  ];
  it.each(cases)('%s', (_name, d, needle, section) => {
    expect(sectionAt(d, posOf(d, needle))).toBe(section);
  });

  it('counts a place outside the document as section 0', () => {
    expect(sectionAt(middle, -1)).toBe(0);
    expect(sectionAt(middle, middle.content.size + 5)).toBe(0);
    expect(sectionAt(middle, middle.content.size)).toBe(2);
  });
});

describe('story order', () => {
  const chapters = [
    { id: 10, sort_order: 1 },
    { id: 20, sort_order: 2 }
  ];
  it('takes a saved order and derives the rest from reading order', () => {
    const order = storyOrderer([{ chapter_id: 20, section_index: 1, label: '', story_order: 5 }], chapters);
    expect(order(20, 1)).toBe(5);
    expect(order(20, 0)).toBe(2000);
    expect(order(10, 3)).toBe(1003);
    expect(order(99, 2)).toBe(2); // a chapter that is not listed
  });
});

describe('state at a place', () => {
  const chapters = [
    { id: 1, sort_order: 1 },
    { id: 2, sort_order: 2 }
  ];
  const d = doc(para(text('start '), marker(11), text('middle '), marker(12), text('end')), brk(para(text('jump'))), para(text('tail')));
  const base = { order: [], chapters, sections: [], chapterId: 2, doc: d };

  it('counts earlier chapters at any place and later checkpoints of the chapter only once passed', () => {
    const checkpoints = [cp(1, 1, [fact(1, 1, 'hair', 'brown')]), cp(11, 2, [fact(2, 11, 'hair', 'red')]), cp(12, 2, [fact(3, 12, 'eyes', 'blue')])];
    const input = { ...base, checkpoints };
    expect([...stateAt(input, posOf(d, 'start')).facts]).toEqual([['hair', 'brown']]);
    expect([...stateAt(input, posOf(d, 'middle')).facts]).toEqual([['hair', 'red']]);
    expect(Object.fromEntries(stateAt(input, posOf(d, 'end')).facts)).toEqual({ hair: 'red', eyes: 'blue' });
  });

  it('leaves out a later chapter, and a checkpoint the document does not hold', () => {
    const input = { ...base, chapterId: 1, doc: doc(para(text('x'))), checkpoints: [cp(5, 1, [fact(1, 5, 'k', 'gone')]), cp(6, 2, [fact(2, 6, 'k', 'later')])] };
    expect(stateAt(input, 1).facts.size).toBe(0);
  });

  it('folds equal story orders by position, whatever the reply order', () => {
    const checkpoints = [cp(12, 2, [fact(1, 12, 'mood', 'calm')]), cp(11, 2, [fact(2, 11, 'mood', 'angry')])];
    expect(stateAt({ ...base, checkpoints }, posOf(d, 'end')).facts.get('mood')).toBe('calm');
  });

  it('follows a saved order that moves a section of an earlier chapter after the caret', () => {
    const checkpoints = [cp(1, 1, [fact(1, 1, 'hair', 'grey')])];
    const sections: [number, number, number][] = [[1, 1, 1]];
    const order = [
      { chapter_id: 1, section_index: 1, label: '', story_order: 9000 },
      { chapter_id: 2, section_index: 0, label: '', story_order: 10 }
    ];
    const input = { ...base, checkpoints, sections, order };
    expect(stateAt(input, posOf(d, 'end')).facts.size).toBe(0);
    // Section 2 of the open chapter has no saved order: 2 × 1000 + 2 comes before 9000.
    expect(stateAt(input, posOf(d, 'tail')).facts.size).toBe(0);
    expect(stateAt({ ...input, order: [] }, posOf(d, 'end')).facts.get('hair')).toBe('grey');
  });

  it('orders positions past 100,000 after every earlier section', () => {
    // A long first section: the marker lies past 100,000; the caret is in a later section.
    const long = doc(para(text('a'.repeat(100_050)), marker(21), text('b')), brk(para(text('later'))));
    const checkpoints = [cp(21, 2, [fact(1, 21, 'hair', 'first')]), cp(22, 1, [fact(2, 22, 'hair', 'earlier chapter')])];
    const sections: [number, number, number][] = [[22, 1, 0]];
    // The earlier chapter's section is moved into the open chapter's story time, after its section 0.
    const order = [{ chapter_id: 1, section_index: 0, label: '', story_order: 2001 }];
    const state = stateAt({ ...base, doc: long, checkpoints, sections, order }, posOf(long, 'later'));
    expect(state.facts.get('hair')).toBe('earlier chapter');
  });

  it('keeps the last reference per entity, names the deleted ones "Unknown", and sorts rows', () => {
    const checkpoints = [cp(11, 2, [ref(1, 11, 7, 'Zed', true), ref(2, 11, null, null, true), fact(3, 11, '', 'ignored'), fact(4, 11, 'b', '2')]), cp(12, 2, [ref(5, 12, 7, 'Zed', false), ref(6, 12, 8, null, true), fact(7, 12, 'A', '1')])];
    const rows = stateRows(stateAt({ ...base, checkpoints }, posOf(d, 'end')));
    expect(rows.facts).toEqual([
      ['A', '1'],
      ['b', '2']
    ]);
    expect(rows.refs).toEqual([
      { entityId: 8, name: 'Unknown', active: true },
      { entityId: 7, name: 'Zed', active: false }
    ]);
  });
});

describe('referenced by', () => {
  const chapters = [
    { id: 1, sort_order: 1 },
    { id: 2, sort_order: 2 },
    { id: 3, sort_order: 3 }
  ];
  const positions = new Map([
    [21, 5],
    [22, 50]
  ]);
  it('takes earlier chapters and the open chapter up to the caret, the last per entity winning', () => {
    const refs: IncomingRef[] = [
      [4, 'Ben', true, 2, 22],
      [4, 'Ben', false, 2, 21],
      [5, 'ada', false, 1, 30],
      [5, 'ada', true, 1, 31],
      [6, 'Cyd', true, 3, 40],
      [7, 'Dee', true, 2, 99] // not held by the document
    ];
    expect(referencedBy(refs, chapters, 2, positions, 10)).toEqual([
      { entityId: 5, name: 'ada', active: true },
      { entityId: 4, name: 'Ben', active: false }
    ]);
    expect(referencedBy(refs, chapters, 2, positions, 60).find((r) => r.entityId === 4)?.active).toBe(true);
    expect(referencedBy(refs, chapters, 2, positions, 0).map((r) => r.name)).toEqual(['ada']);
  });
});

describe('checkpoint editor rows and saving', () => {
  const before = { facts: new Map([['hair', 'brown']]), refs: new Map([[8, { entityId: 8, name: 'Ben', active: true }]]) };
  const own = cp(11, 2, [fact(1, 11, 'mood', 'calm'), ref(2, 11, 9, 'Cat', false)]);
  const other = cp(12, 2, [ref(3, 12, 8, 'Ben', true), ref(4, 12, 9, 'Cat', true)]);

  it('shows own values set, the other keys and references unset with what held before', () => {
    const rows = buildEditRows(own, ['hair', 'mood'], before, [own, other]);
    expect(rows.map((r) => [r.kind, r.kind === 'fact' ? r.key : r.name, r.set, r.kind === 'fact' ? r.before : r.active])).toEqual([
      ['ref', 'Ben', false, true],
      ['ref', 'Cat', true, false],
      ['fact', 'hair', false, 'brown'],
      ['fact', 'mood', true, '']
    ]);
  });

  it('stores nothing new for untouched rows', () => {
    expect(savePlan(own, buildEditRows(own, ['hair', 'mood'], before, [own, other]))).toEqual([]);
  });

  it('changes kept values in place, adds new ones, and deletes removed ones last', () => {
    const rows = buildEditRows(own, ['hair', 'mood'], before, [own, other]);
    const edit = (fn: (r: EditRow) => boolean, change: Partial<EditRow>) => rows.forEach((r, i) => fn(r) && (rows[i] = { ...r, ...change, set: true }));
    edit((r) => r.key === 'mood', { value: 'sad' });
    edit((r) => r.key === 'hair', { value: 'red' });
    edit((r) => r.name === 'Ben', { active: false });
    const withoutCat = rows.filter((r) => r.name !== 'Cat');
    withoutCat.push({ ...rows[0], kind: 'fact', valueId: null, key: '', value: '', set: true, isNew: true });
    expect(savePlan(own, withoutCat)).toEqual([
      { command: 'update_state_marker_value', id: 1, factKey: 'mood', factValue: 'sad' },
      { command: 'add_state_marker_entity_ref', markerId: 11, refEntityId: 8, refActive: false },
      { command: 'add_state_marker_value', markerId: 11, factKey: 'hair', factValue: 'red' },
      { command: 'delete_state_marker_value', id: 2 }
    ]);
  });

  it('deletes a kept fact emptied of key and value', () => {
    const rows = buildEditRows(own, [], before, [own]).map((r) => (r.key === 'mood' ? { ...r, key: '', value: '' } : r));
    expect(savePlan(own, rows)).toEqual([{ command: 'delete_state_marker_value', id: 1 }]);
  });
});

describe('time flow cards', () => {
  const long = 'word '.repeat(40);
  const reply = [
    { chapter_id: 2, chapter_title: 'Two', sort_order: 2, sections: [{ section_index: 0, label: '', is_flow: true, preview_text: 'Only', word_count: 1 }] },
    {
      chapter_id: 1,
      chapter_title: 'One',
      sort_order: 1,
      sections: [
        { section_index: 0, label: '', is_flow: true, preview_text: long, word_count: 40 },
        { section_index: 1, label: '', is_flow: false, preview_text: 'Then', word_count: 1 },
        { section_index: 2, label: '', is_flow: true, preview_text: 'Back', word_count: 1 },
        { section_index: 3, label: 'Years ago', is_flow: false, preview_text: '', word_count: 0 }
      ]
    }
  ];

  it('labels the cards and cuts long previews', () => {
    const cards = buildCards(reply);
    expect(cards.map((c) => [c.id, c.label])).toEqual([
      ['2-0', 'Flow'],
      ['1-0', 'Flow (1)'],
      ['1-1', 'Time break'],
      ['1-2', 'Flow (3)'],
      ['1-3', 'Years ago']
    ]);
    expect(cardPreview(long)).toBe('word '.repeat(24).trim() + '...');
    expect(cardPreview('x'.repeat(120))).toBe('x'.repeat(120));
    expect(cardPreview('😀'.repeat(121))).toBe('😀'.repeat(120) + '...');
    expect(buildCards(null)).toEqual([]);
  });

  it('orders by reading order without a saved order, else by the saved one', () => {
    const cards = buildCards(reply);
    expect(orderCards(cards, []).map((c) => c.id)).toEqual(['1-0', '1-1', '1-2', '1-3', '2-0']);
    const saved = [
      { chapter_id: 1, section_index: 3, label: 'Years ago', story_order: 0 },
      { chapter_id: 2, section_index: 0, label: '', story_order: 1 }
    ];
    // Cards without a saved entry fall back to sort_order × 1000 + section.
    expect(orderCards(cards, saved).map((c) => c.id)).toEqual(['1-3', '2-0', '1-0', '1-1', '1-2']);
    expect(orderEntries(orderCards(cards, saved)).slice(0, 2)).toEqual([
      [1, 3, 'Years ago', 0],
      [2, 0, '', 1]
    ]);
  });
});
