// @vitest-environment happy-dom
// Tracked changes over a headless chapter editor bound to a real Yjs
// document: how each keystroke is recorded in suggest mode, how changes are
// accepted and rejected one by one and all at once, and how they are listed.
// Documents are written in the short notation of ./testing.ts.
import { afterEach, describe, expect, it, vi } from 'vitest';

import { Editor, type JSONContent } from '@tiptap/core';

import { ChapterEditor, schemaExtensions } from './chapter-editor';
import { headlessEditor, loadNotation, notation, pasteText, pressKey, typeText, setDoc, p, t } from './testing';
import { useSegmenter, firstGraphemeLength, lastGraphemeLength } from './graphemes';
import { newChangeId } from './track-record';
import { TrackChanges } from './track-changes';
import { countTrackedChanges, listTrackedChanges } from './track-review';

const editors: ChapterEditor[] = [];
const plain: Editor[] = [];
function editor(options: ConstructorParameters<typeof ChapterEditor>[0] = {}): ChapterEditor {
  const ed = headlessEditor(options);
  editors.push(ed);
  return ed;
}
afterEach(() => {
  while (editors.length) editors.pop()!.destroy();
  while (plain.length) plain.pop()!.destroy();
  useSegmenter(undefined);
});

function suggesting(start: string): ChapterEditor {
  const ed = editor();
  loadNotation(ed, start);
  ed.editor.commands.setSuggestMode();
  return ed;
}

type Action = string | ((ed: ChapterEditor) => unknown);

/** "type:…", "key:Name", "shift:Enter", "ctrl:Name", "alt:Name", "meta:Name", "paste:…" or a function. */
function run(ed: ChapterEditor, action: Action): unknown {
  if (typeof action === 'function') return action(ed);
  const [verb, ...rest] = action.split(':');
  const arg = rest.join(':');
  if (verb === 'type') return typeText(ed, arg);
  if (verb === 'input') return inputText(ed, arg);
  if (verb === 'key') return pressKey(ed, arg);
  if (verb === 'shift') return pressKey(ed, arg, { shiftKey: true });
  if (verb === 'ctrl') return pressKey(ed, arg, { ctrlKey: true });
  if (verb === 'alt') return pressKey(ed, arg, { altKey: true });
  if (verb === 'meta') return pressKey(ed, arg, { metaKey: true });
  if (verb === 'paste') return pasteText(ed, arg.replace(/\\n/g, '\n'));
  throw new Error(`unknown action ${action}`);
}

/** Text arriving as one input event (an input method's commit, say). */
function inputText(ed: ChapterEditor, text: string): void {
  const view = ed.editor.view;
  const { from, to } = view.state.selection;
  const deflt = () => view.state.tr.insertText(text, from, to);
  if (!view.someProp('handleTextInput', (f) => f(view, from, to, text, deflt))) view.dispatch(deflt());
}

const caretTo = (pos: number) => (ed: ChapterEditor) => ed.editor.commands.setTextSelection(pos);

describe('recording in suggest mode', () => {
  // [what is checked, document before, actions, document after, distinct changes after]
  const cases: [string, string, Action[], string, number][] = [
    // typed text
    ['typing at a caret inserts a marked run', 'Hello ^', ['type:big'], 'Hello [+big]^', 1],
    ['three words typed without moving stay one change (typing helpers included)', '^', ['type:one two three'], '[+One two three]^', 1],
    ['typing after moving the caret is a second change', 'Hello world^', ['type: big', caretTo(6), 'type:so '], 'Hello[+so ]^ world[+ big]', 2],
    ['typing right after another author’s insertion starts a new change', 'a[o+bc]^', ['type:d'], 'a[o+bc][+d]^', 2],
    ['typing over a selection deletes it and inserts after it, one change', 'Hello {world}', ['type:there'], 'Hello [-world][+there]^', 1],
    ['typing over own inserted text marks it deleted too', 'a{[+bc]}d', ['type:x'], 'a[+-bc][+x]^d', 2],
    ['typed text is normalised to NFC', 'a^', ['input:e\u0301'], 'a[+\u00e9]^', 1],
    // Backspace
    ['Backspace over own inserted text removes it', 'ab[+cd]^', ['key:Backspace'], 'ab[+c]^', 1],
    ['Backspace over main text marks the grapheme and leaves the caret before it', 'abc^', ['key:Backspace'], 'ab^[-c]', 1],
    ['a second Backspace marks the grapheme before, as its own change', 'abc^', ['key:Backspace', 'key:Backspace'], 'a^[-b][-c]', 2],
    ['Backspace right after deleted text only moves to the start of the run', 'ab[-cd]^e', ['key:Backspace'], 'ab^[-cd]e', 1],
    ['Backspace at the start of a block marks the boundary', 'One|^Two', ['key:Backspace'], 'One|~^Two', 1],
    ['Backspace at the start of a tracked block does nothing', 'One|~^Two', ['key:Backspace'], 'One|~^Two', 1],
    ['Backspace takes a whole combining grapheme', 'cafe\u0301^', ['key:Backspace'], 'caf^[-e\u0301]', 1],
    ['Backspace takes a whole emoji sequence', 'a👩‍👩‍👧^', ['key:Backspace'], 'a^[-👩‍👩‍👧]', 1],
    ['Backspace over a line break moves over it; only text carries marks', 'ab⏎^cd', ['key:Backspace'], 'ab^⏎cd', 0],
    ['Backspace over a selection across blocks marks the text and the boundary', 'O{ne|Tw}o', ['key:Backspace'], 'O^[-ne]|~[-Tw]o', 2],
    ['Backspace over a selection removes own insertions and marks the rest', 'a{b[+cd]e}f', ['key:Backspace'], 'a^[-be]f', 1],
    // With a modifier the browser would take a whole word out, untracked.
    ['Ctrl+Backspace is recorded like Backspace', 'ab cd^', ['ctrl:Backspace'], 'ab c^[-d]', 1],
    ['Alt+Backspace over own inserted text removes it', 'ab[+cd]^', ['alt:Backspace'], 'ab[+c]^', 1],
    // Delete
    ['Delete on main text marks the next grapheme and keeps the caret', 'a^bc', ['key:Delete'], 'a^[-b]c', 1],
    ['a second Delete moves past the deleted run', 'a^bc', ['key:Delete', 'key:Delete'], 'a[-b]^c', 1],
    ['a third Delete marks the grapheme after it', 'a^bc', ['key:Delete', 'key:Delete', 'key:Delete'], 'a[-b]^[-c]', 2],
    ['Delete before own inserted text removes it', 'a^[+bc]d', ['key:Delete'], 'a^[+c]d', 1],
    ['Ctrl+Delete is recorded like Delete', '^ab cd', ['ctrl:Delete'], '^[-a]b cd', 1],
    ['Delete before a line break moves past it', 'ab^⏎cd', ['key:Delete'], 'ab⏎^cd', 0],
    ['Delete at the end of a block marks the boundary of the next', 'One^|Two', ['key:Delete'], 'One^|~Two', 1],
    ['Delete at the end of a block before a tracked one does nothing', 'One^|~Two', ['key:Delete'], 'One^|~Two', 1],
    ['Delete before a scene break is taken and changes nothing', 'One^|---|Two', ['key:Delete'], 'One^|---|Two', 0],
    // Enter
    ['Enter in the middle splits; the second part is an inserted block', 'ab^cd', ['key:Enter'], 'ab|+^cd', 1],
    ['Enter at the start inserts an empty block before', 'One|^Two', ['key:Enter'], 'One|+|^Two', 1],
    ['Enter at the start of a tracked block keeps its value on the new block', 'One|~^Two', ['key:Enter'], 'One|~|~^Two', 1],
    ['Enter over a selection marks it deleted and splits at its start', 'a{bc}d', ['key:Enter'], 'a|+^[-bc]d', 2],
    ['Enter at the end, then typing, is an inserted block with inserted text', 'ab^', ['key:Enter', 'type:New'], 'ab|+[+New]^', 2],
    ['Shift+Enter is left to the editor: an untracked line break', 'ab^cd', ['shift:Enter'], 'ab⏎^cd', 0],
    // paste
    ['a one-line paste is typed text', 'Hello ^', ['paste:big'], 'Hello [+big]^', 1],
    ['a two-line paste over a selection: deletion, insertion, inserted block', 'Hello {world}', ['paste:one\\ntwo'], 'Hello [-world][+one]|+[+two]^', 4],
    ['a paste with an empty line gives an empty inserted block', 'a^b', ['paste:x\\n\\ny'], 'a[+x]|+|+[+y]^b', 4]
  ];
  it.each(cases)('%s', (_, start, actions, expected, changes) => {
    const ed = suggesting(start);
    for (const a of actions) run(ed, a);
    expect(notation(ed)).toBe(expected);
    expect(ed.countChanges()).toBe(changes);
  });

  it('a typed replacement shares one change id between its deletion and insertion', () => {
    const ed = suggesting('Hello {world}');
    typeText(ed, 'there');
    const entries = ed.listChanges();
    expect(entries.map((e) => [e.type, e.text])).toEqual([
      ['deletion', 'world'],
      ['insertion', 'there']
    ]);
    expect(new Set(entries.map((e) => e.changeId)).size).toBe(1);
  });

  it('replacing several ranges records each as a replacement of its own, in one step', () => {
    const ed = suggesting('Anna met anna^. [-Anna] gone');
    // "Anna" at 1–5 and "anna" at 10–14; the deleted one is no target.
    expect(ed.deletedRanges()).toEqual([[16, 20]]);
    expect(ed.replaceRanges([[1, 5], [10, 14]], 'Bea')).toBe(true);
    expect(notation(ed)).toBe('[-Anna][+Bea] met [-anna][+Bea]^. [-Anna] gone');
    const entries = ed.listChanges();
    expect(entries.filter((e) => e.type === 'insertion').map((e) => e.text)).toEqual(['Bea', 'Bea']);
    expect(ed.countChanges()).toBe(3);
    // Rejecting one replacement brings back only its own text.
    ed.editor.commands.rejectChange(entries[0].changeId);
    expect(notation(ed)).toContain('Anna met [-anna][+Bea]');
  });

  it('replacing the selection in suggest mode is tracked like typing over it', () => {
    const ed = suggesting('Hello {world}');
    expect(ed.replaceCurrentSelection('there')).toBe(true);
    expect(notation(ed)).toBe('Hello [-world][+there]^');
  });

  it('the keys it leaves to the editor', () => {
    // Backspace in the first block of the document, Delete at the end of the last.
    expect(pressKey(suggesting('^One'), 'Backspace')).toBe(false);
    expect(pressKey(suggesting('One^'), 'Delete')).toBe(false);
    // Typed keys while composing are the input method's.
    const ed = suggesting('a^');
    Object.defineProperty(ed.editor.view, 'composing', { get: () => true, configurable: true });
    expect(pressKey(ed, 'Backspace')).toBe(false);
  });

  it('a paste without text is the editor’s own, and what it inserts is marked', () => {
    const ed = suggesting('a^');
    expect(pasteText(ed, '', '')).toBe(false);
    // The editor inserts the clipboard's content itself, as a user interface event.
    ed.editor.view.dispatch(ed.editor.state.tr.insertText('xy').setMeta('uiEvent', 'paste'));
    expect(notation(ed)).toBe('a[+xy]^');
  });

  it('the text content of pasted HTML when there is no plain text', () => {
    const ed = suggesting('a^');
    pasteText(ed, '', '<p>from <b>html</b></p>');
    expect(notation(ed)).toBe('a[+from html]^');
  });

  it('making a word bold records a format change that rejecting undoes', () => {
    const ed = suggesting('a {word} b');
    ed.editor.commands.toggleBold();
    const [entry] = ed.listChanges();
    expect(entry).toMatchObject({ type: 'formatChange', text: 'word', formatAdded: 'bold', formatRemoved: null });
    expect(ed.editor.isActive('bold')).toBe(true);
    ed.editor.commands.rejectChange(entry.changeId);
    expect(ed.countChanges()).toBe(0);
    ed.editor.commands.setTextSelection({ from: 3, to: 7 });
    expect(ed.editor.isActive('bold')).toBe(false);
  });

  it('a format change lies on the text of its range, not on line breaks', () => {
    const ed = suggesting('a{b⏎c}d');
    ed.editor.commands.toggleBold();
    const entries = ed.listChanges();
    expect(entries.map((e) => [e.type, e.text])).toEqual([
      ['formatChange', 'b'],
      ['formatChange', 'c']
    ]);
    expect(new Set(entries.map((e) => e.changeId)).size).toBe(1);
  });

  it('removing bold records formatRemoved; rejecting puts it back', () => {
    const ed = editor();
    setDoc(ed, [p(t('a '), t('word', ['bold']), t(' b'))]);
    ed.editor.commands.setSuggestMode();
    ed.editor.chain().setTextSelection({ from: 3, to: 7 }).unsetBold().run();
    const [entry] = ed.listChanges();
    expect(entry).toMatchObject({ type: 'formatChange', formatAdded: null, formatRemoved: 'bold' });
    ed.editor.commands.rejectChange(entry.changeId);
    ed.editor.commands.setTextSelection({ from: 3, to: 7 });
    expect(ed.editor.isActive('bold')).toBe(true);
    expect(ed.countChanges()).toBe(0);
  });

  it('block type and alignment changes by commands are applied untracked', () => {
    const ed = suggesting('Title^');
    ed.editor.chain().toggleHeading({ level: 2 }).setTextAlign('center').run();
    expect(ed.editor.state.doc.firstChild!.type.name).toBe('heading');
    expect(ed.countChanges()).toBe(0);
  });

  it('edit mode applies edits directly', () => {
    const ed = suggesting('a{b}c');
    ed.editor.commands.setEditMode();
    pressKey(ed, 'Backspace');
    typeText(ed, 'x');
    pressKey(ed, 'Enter');
    expect(notation(ed)).toBe('ax|^c');
    expect(ed.countChanges()).toBe(0);
  });

  it('a cut in suggest mode marks the selection deleted instead of removing it', async () => {
    const ed = suggesting('a{bc}d');
    ed.editor.view.dispatch(ed.editor.state.tr.deleteSelection().setMeta('uiEvent', 'cut'));
    expect(notation(ed)).toBe('a{bc}d');
    await Promise.resolve();
    expect(notation(ed)).toBe('a^[-bc]d');
  });
});

describe('typing helpers and keys with modifiers in suggest mode', () => {
  // [what is checked, document before, actions, document after, distinct
  // changes after, the text once every change is rejected]
  const cases: [string, string, Action[], string, number, string][] = [
    ['the pronoun in main text: the i is kept as deleted, the I inserted after it', 'so i^', ['type: '], 'so [-i][+I ]^', 1, 'so i'],
    ['the pronoun in own inserted text is rewritten in place', 'so ^', ['type:i '], 'so [+I ]^', 1, 'so '],
    ['the pronoun before an apostrophe in main text', "so i'm^", ['type:,'], "so [-i][+I]'m[+,]^", 1, "so i'm"],
    ['a quote typed over a selected word', 'say {word} now', ['type:"'], 'say [-word][+“]^ now', 1, 'say word now'],
    ['a closing quote typed over a selection after a letter', 'a{b}', ['type:\''], 'a[-b][+’]^', 1, 'ab'],
    ['a second hyphen after a main-text hyphen', 'well-^', ['type:-'], 'well[--][+—]^', 1, 'well-'],
    ['two hyphens typed: one inserted em dash', 'well^', ['type:--'], 'well[+—]^', 1, 'well'],
    ['a hyphen typed over a selection after a main-text hyphen', 'a-{xy}', ['type:-'], 'a[--xy][+—]^', 1, 'a-xy'],
    ['a capital after a sentence end, typing on stays one change', 'It ends. ^', ['type:so i am here'], 'It ends. [+So I am here]^', 1, 'It ends. '],
    ['"so i am here" in the middle of a sentence is one change', 'and ^', ['type:so i am here'], 'and [+so I am here]^', 1, 'and '],
    ['typing on after a rewritten main-text pronoun stays one change', 'so i^', ['type: am here'], 'so [-i][+I am here]^', 1, 'so i'],
    ['deleted text is not read by the helpers', 'so i[-x]^', ['type: '], 'so [-i][-x][+I ]^', 2, 'so ix'],
    ['a sentence end under a deletion starts no sentence', 'and[-. ]^', ['type:so'], 'and[-. ][+so]^', 2, 'and. '],
    ['Ctrl+Enter is recorded like Enter', 'ab^cd', ['ctrl:Enter'], 'ab|+^cd', 1, 'abcd'],
    ['Alt+Enter is recorded like Enter', 'ab^cd', ['alt:Enter'], 'ab|+^cd', 1, 'abcd'],
    ['Cmd+Enter is recorded like Enter', 'ab^cd', ['meta:Enter'], 'ab|+^cd', 1, 'abcd'],
    ['Ctrl+Enter over a selection', 'a{bc}d', ['ctrl:Enter'], 'a|+^[-bc]d', 2, 'abcd']
  ];
  it.each(cases)('%s', (_, start, actions, expected, changes, main) => {
    const ed = suggesting(start);
    for (const a of actions) run(ed, a);
    expect(notation(ed)).toBe(expected);
    expect(ed.countChanges()).toBe(changes);
    ed.editor.commands.rejectAll();
    expect(ed.countChanges()).toBe(0);
    expect(ed.editor.getText()).toBe(main);
  });

  it('a rewrite and the text typed with it share one change id', () => {
    const ed = suggesting('so i^');
    typeText(ed, ' am');
    const entries = ed.listChanges();
    expect(entries.map((e) => [e.type, e.text])).toEqual([
      ['deletion', 'i'],
      ['insertion', 'I am']
    ]);
    expect(new Set(entries.map((e) => e.changeId)).size).toBe(1);
    // accepting it leaves the rewritten text as edit mode would have made it
    ed.editor.commands.acceptAll();
    expect(ed.editor.getText()).toBe('so I am');
  });

  it('with the helpers switched off, typed text is recorded as typed', () => {
    const ed = editor({ typing: () => ({ smartQuotes: false, autoCapitalize: false }) });
    loadNotation(ed, 'so i{x}');
    ed.editor.commands.setSuggestMode();
    typeText(ed, ' "a--b"');
    expect(notation(ed)).toBe('so i[-x][+ "a--b"]^');
  });
});

describe('graphemes', () => {
  // [text, last grapheme length, first grapheme length]
  const cases: [string, number, number][] = [
    ['abc', 1, 1],
    ['e\u0301x', 1, 2],
    ['xe\u0301', 2, 1],
    ['😀a', 1, 2],
    ['a😀', 2, 1],
    ['a\u0915\u093f', 2, 1]
  ];
  it.each(cases)('%j with the platform segmenter', (text, last, first) => {
    expect(lastGraphemeLength(text)).toBe(last);
    expect(firstGraphemeLength(text)).toBe(first);
  });
  it.each(cases)('%j with the fallback rule', (text, last, first) => {
    useSegmenter(null);
    expect(lastGraphemeLength(text)).toBe(last);
    expect(firstGraphemeLength(text)).toBe(first);
  });
  it('the fallback takes the base before a run of combining marks, and never less than one unit', () => {
    useSegmenter(null);
    expect(lastGraphemeLength('a\u0301\u0302\u0303')).toBe(4);
    expect(firstGraphemeLength('\u0301b')).toBe(1);
    expect(lastGraphemeLength('')).toBe(0);
  });
  it('Backspace with the fallback still takes a base and its marks', () => {
    useSegmenter(null);
    const ed = suggesting('cafe\u0301^');
    pressKey(ed, 'Backspace');
    expect(notation(ed)).toBe('caf^[-e\u0301]');
  });
});

describe('change ids', () => {
  it('are "ch_", the time, a counter that rises, and six base-36 characters', () => {
    const a = newChangeId(1700000000000, 0.5);
    const b = newChangeId(1700000000000, 0);
    const ma = /^ch_1700000000000_(\d+)_([0-9a-z]{6})$/.exec(a);
    const mb = /^ch_1700000000000_(\d+)_([0-9a-z]{6})$/.exec(b);
    expect(ma && mb).toBeTruthy();
    expect(Number(mb![1])).toBe(Number(ma![1]) + 1);
    expect(mb![2]).toBe('000000');
  });
});

describe('accepting and rejecting', () => {
  // [what, document, actions in suggest mode, after accepting every change one
  // by one, after rejecting every change one by one]
  const cases: [string, string, Action[], string, string][] = [
    ['a typed word', 'Hello ^', ['type:big'], 'Hello big^', 'Hello ^'],
    ['a typed replacement', 'Hello {world}', ['type:there'], 'Hello there^', 'Hello world^'],
    ['a marked grapheme', 'abc^', ['key:Backspace'], 'ab^', 'ab^c'],
    ['a split in the middle: kept, or joined back', 'ab^cd', ['key:Enter'], 'ab|^cd', 'ab^cd'],
    ['a removed boundary: joined, or kept', 'One|^Two', ['key:Backspace'], 'One^Two', 'One|^Two'],
    ['an empty block inserted before the first: kept, or taken out', '^One', ['key:Enter'], '|^One', '^One'],
    ['a paste of two lines over a selection', 'Hello {world}', ['paste:one\\ntwo'], 'Hello one|two^', 'Hello world^'],
    ['a new paragraph typed after a scene break', '---|a^', ['key:Enter', 'type:Next'], '---|a|Next^', '---|a^']
  ];
  const ids = (ed: ChapterEditor) => [...new Set(listTrackedChanges(ed.editor.state.doc).map((e) => e.changeId))];

  /** An editor of the chapter schema alone, with its own status listener. */
  function plainEditor(onStatusChange: (id: string, status: string) => void): ChapterEditor {
    const ed = new Editor({ element: document.createElement('div'), extensions: schemaExtensions({ onStatusChange }) });
    plain.push(ed);
    return { editor: ed } as ChapterEditor;
  }

  it.each(cases)('%s', (_, start, actions, accepted, rejected) => {
    const a = suggesting(start);
    for (const act of actions) run(a, act);
    const changes = ids(a);
    expect(changes.length).toBeGreaterThan(0);
    for (const id of changes) a.editor.commands.acceptChange(id);
    expect(notation(a)).toBe(accepted);
    expect(a.countChanges()).toBe(0);

    const r = suggesting(start);
    for (const act of actions) run(r, act);
    for (const id of ids(r)) r.editor.commands.rejectChange(id);
    expect(notation(r)).toBe(rejected);
    expect(r.countChanges()).toBe(0);
  });

  it.each(cases)('all at once: %s', (_, start, actions, accepted, rejected) => {
    const a = suggesting(start);
    for (const act of actions) run(a, act);
    a.editor.commands.acceptAll();
    expect(notation(a).replace('^', '')).toBe(accepted.replace('^', ''));
    const r = suggesting(start);
    for (const act of actions) run(r, act);
    r.editor.commands.rejectAll();
    expect(notation(r).replace('^', '')).toBe(rejected.replace('^', ''));
  });

  it('one change leaves the others alone, and reports its status', () => {
    const status = vi.fn();
    const ed = plainEditor(status);
    loadNotation(ed, 'a[+bc]d[-ef]g');
    const [ins, del] = ids(ed);
    ed.editor.commands.acceptChange(ins);
    expect(notation(ed)).toBe('^abcd[-ef]g');
    expect(status).toHaveBeenLastCalledWith(ins, 'accepted');
    ed.editor.commands.rejectChange(del);
    expect(notation(ed)).toBe('^abcdefg');
    expect(status).toHaveBeenLastCalledWith(del, 'rejected');
    expect(status).toHaveBeenCalledTimes(2);
  });

  it('an id that is not in the document changes nothing and reports nothing', () => {
    const status = vi.fn();
    const ed = plainEditor(status);
    loadNotation(ed, 'a[+bc]^d');
    const before = ed.editor.state.doc;
    ed.editor.commands.acceptChange('ch_missing');
    ed.editor.commands.rejectChange('ch_missing');
    expect(ed.editor.state.doc.eq(before)).toBe(true);
    expect(status).not.toHaveBeenCalled();
  });

  it('asked whether they can run, all four answer yes', () => {
    const ed = editor();
    loadNotation(ed, 'plain^');
    const can = ed.editor.can();
    expect([can.acceptChange('x'), can.rejectChange('x'), can.acceptAll(), can.rejectAll()]).toEqual([true, true, true, true]);
  });

  it('all at once over a document of every kind, caret kept in the document', () => {
    const start = 'Keep [+new ]words [-old] here|~joined|+split off^';
    const a = editor();
    loadNotation(a, start);
    a.editor.commands.acceptAll();
    expect(notation(a)).toBe('Keep new words  herejoined|split off^');
    const r = editor();
    loadNotation(r, start);
    r.editor.commands.rejectAll();
    expect(notation(r)).toBe('Keep words old here|joinedsplit off^');
  });

  it('a block of an earlier type is restored on rejection and cleared on acceptance', () => {
    const tracked = { changeId: 'n1', authorId: 'author', originalType: 'paragraph', originalAttrs: { textAlign: 'right' } };
    const content = [{ type: 'heading', attrs: { level: 2, dataTracked: tracked }, content: [t('Was a paragraph')] }];
    const r = editor();
    setDoc(r, content);
    expect(r.listChanges()[0]).toMatchObject({ type: 'nodeChange', text: 'Was a paragraph' });
    r.editor.commands.rejectChange('n1');
    expect(r.editor.state.doc.firstChild!.type.name).toBe('paragraph');
    expect(r.editor.state.doc.firstChild!.attrs).toMatchObject({ textAlign: 'right', dataTracked: null });
    const a = editor();
    setDoc(a, content);
    a.editor.commands.acceptChange('n1');
    expect(a.editor.state.doc.firstChild!.type.name).toBe('heading');
    expect(a.countChanges()).toBe(0);
  });
});

describe('listing', () => {
  it('one entry per run and per block, grouped by change id in order of first appearance', () => {
    const ed = editor();
    const mark = (type: string, changeId: string, extra: Record<string, unknown> = {}) => ({ type, attrs: { changeId, authorId: 'author', ...extra } });
    setDoc(ed, [
      p({ type: 'text', text: 'ab', marks: [mark('insertion', 'A')] }, t('-'), { type: 'text', text: 'cd', marks: [mark('deletion', 'B')] }, { type: 'text', text: 'ef', marks: [mark('insertion', 'A')] }),
      { type: 'paragraph', attrs: { dataTracked: { changeId: 'C', originalType: 'paragraphInserted' } }, content: [t('block')] },
      p({ type: 'text', text: 'b', marks: [mark('formatChange', 'D', { formatAdded: 'bold' }), { type: 'bold' }] }, { type: 'text', text: 'x', marks: [mark('insertion', 'B')] })
    ]);
    const entries = listTrackedChanges(ed.editor.state.doc);
    expect(entries.map((e) => [e.changeId, e.type, e.text, e.from, e.to])).toEqual([
      ['A', 'insertion', 'ab', 1, 3],
      ['A', 'insertion', 'ef', 6, 8],
      ['B', 'deletion', 'cd', 4, 6],
      ['B', 'insertion', 'x', 18, 19],
      ['C', 'insertion', 'block', 9, 16],
      ['D', 'formatChange', 'b', 17, 18]
    ]);
    expect(entries.at(-1)).toMatchObject({ formatAdded: 'bold', formatRemoved: null });
    expect(countTrackedChanges(ed.editor.state.doc)).toBe(4);
  });

  it('adjacent runs of one mark are one entry, whatever other marks split them', () => {
    const ed = editor();
    const ins = { type: 'insertion', attrs: { changeId: 'A', authorId: 'author' } };
    setDoc(ed, [p({ type: 'text', text: 'ab', marks: [ins] }, { type: 'text', text: 'cd', marks: [{ type: 'bold' }, ins] })]);
    expect(listTrackedChanges(ed.editor.state.doc).map((e) => e.text)).toEqual(['abcd']);
  });

  it('a block value that is no object, or without a change id, is no change', () => {
    const ed = editor();
    setDoc(ed, [{ type: 'paragraph', attrs: { dataTracked: { originalType: 'paragraphInserted' } }, content: [t('x')] }]);
    expect(countTrackedChanges(ed.editor.state.doc)).toBe(0);
    // An HTML value that does not parse reads as none.
    ed.editor.commands.setContent('<p data-tracked="{not json">y</p>');
    expect(ed.editor.state.doc.firstChild!.attrs.dataTracked).toBeNull();
  });
});

describe('marks and block values in HTML', () => {
  const who = { changeId: 'c1', authorId: 'author', authorName: 'You', timestamp: null };
  const text = (marks: { type: string; attrs?: Record<string, unknown> }[]): JSONContent[] => [
    { type: 'paragraph', content: [{ type: 'text', text: 'w', marks }] }
  ];
  // [what, document, its HTML, what reading that HTML back gives: the first
  // text's marks, or the first block's attributes]
  const rendered: [string, JSONContent[], string, unknown][] = [
    [
      'an insertion with a usable colour',
      text([{ type: 'insertion', attrs: { ...who, authorColor: '#367d2b' } }]),
      '<p><ins data-change-id="c1" data-author-id="author" data-author-name="You" style="--author-color: #367d2b;">w</ins></p>',
      [{ type: 'insertion', attrs: { changeId: 'c1', authorId: 'author', authorName: 'You', authorColor: '#367d2b' } }]
    ],
    [
      'a colour is cleaned of ; { } ( ) < > and trimmed',
      text([{ type: 'deletion', attrs: { ...who, authorColor: ' red;} ' } }]),
      '<p><del data-change-id="c1" data-author-id="author" data-author-name="You" style="--author-color: red;">w</del></p>',
      [{ type: 'deletion', attrs: { changeId: 'c1', authorId: 'author', authorName: 'You', authorColor: 'red' } }]
    ],
    [
      'a colour that is nothing once cleaned gives no style',
      text([{ type: 'insertion', attrs: { ...who, authorColor: '();' } }]),
      '<p><ins data-change-id="c1" data-author-id="author" data-author-name="You">w</ins></p>',
      [{ type: 'insertion', attrs: { changeId: 'c1', authorColor: null } }]
    ],
    [
      'a format change names what it added and removed',
      text([{ type: 'formatChange', attrs: { ...who, authorColor: '#367d2b', formatAdded: 'bold', formatRemoved: 'italic' } }]),
      '<p><span data-format-change="true" data-change-id="c1" data-author-id="author" data-format-added="bold" data-format-removed="italic" title="Added: bold, Removed: italic" style="border-bottom: 2px dotted #367d2b;">w</span></p>',
      [{ type: 'formatChange', attrs: { changeId: 'c1', authorId: 'author', formatAdded: 'bold', formatRemoved: 'italic' } }]
    ],
    [
      'a tracked block carries its value as JSON',
      [{ type: 'paragraph', attrs: { dataTracked: { changeId: 'b1', originalType: 'paragraphInserted' } }, content: [t('w')] }],
      '<p data-tracked="{&quot;changeId&quot;:&quot;b1&quot;,&quot;originalType&quot;:&quot;paragraphInserted&quot;}">w</p>',
      { dataTracked: { changeId: 'b1', originalType: 'paragraphInserted' } }
    ]
  ];
  it.each(rendered)('%s', (_, content, html, readBack) => {
    const ed = editor();
    setDoc(ed, content);
    // The DOM spells style values in its own way; compare them as declarations.
    const norm = (h: string) => {
      const host = document.createElement('div');
      host.innerHTML = h;
      host.querySelectorAll<HTMLElement>('[style]').forEach((el) => el.setAttribute('style', el.style.cssText));
      return host.innerHTML;
    };
    expect(norm(ed.editor.getHTML())).toBe(norm(html));
    const again = editor();
    again.editor.commands.setContent(html);
    const block = again.editor.getJSON().content![0];
    if (Array.isArray(readBack)) expect(block.content![0].marks).toMatchObject(readBack);
    else expect(block.attrs).toMatchObject(readBack as object);
  });

  it('a tracked deletion is read as a deletion, a plain del as strike', () => {
    const ed = editor();
    ed.editor.commands.setContent('<p><del data-change-id="d1" data-author-id="a">gone</del> and <del>struck</del></p>');
    const marks = (ed.editor.getJSON().content![0].content ?? []).map((n) => (n.marks ?? []).map((m) => m.type).join(','));
    expect(marks).toEqual(['deletion', '', 'strike']);
    expect(ed.countChanges()).toBe(1);
  });

  it('the extension’s own author is "Anonymous"; the chapter editor records as "You"', () => {
    const own = new Editor({ element: document.createElement('div'), extensions: [...schemaExtensions().slice(0, -1), TrackChanges] });
    plain.push(own);
    expect(own.storage.trackChanges).toEqual({ mode: 'edit', author: { id: 'anonymous', name: 'Anonymous', color: '#6b7280' } });
    const ed = suggesting('a^');
    typeText(ed, 'b');
    expect(ed.listChanges()[0]).toMatchObject({ authorId: 'author', authorName: 'You', authorColor: '#367d2b' });
    expect(ed.listChanges()[0].timestamp).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });
});
