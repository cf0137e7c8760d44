// @vitest-environment happy-dom
// The chapter editor's document functions and typing rules over a headless
// editor bound to a real Yjs document.
import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import type { JSONContent } from '@tiptap/core';

import { ChapterEditor } from './chapter-editor';
import { createYDoc, encodeYDoc, destroyYDoc, remapChapterMarkers, extractExcerptText, FRAGMENT } from './ydoc';
import { typingEdits, LEAF } from './smart-typing';
import { countTextWords } from './text';
import { normaliseTimeLabel } from './time-break';
import { highlightRanges } from './comments';
import { headlessEditor, typeText, pressKey, setDoc, p, t } from './testing';
import { findOccurrences } from './mentions';

interface J {
  type?: string;
  text?: string;
  attrs?: Record<string, unknown>;
  content?: J[];
}
const json = (ed: ChapterEditor) => ed.editor.getJSON() as J;

const editors: ChapterEditor[] = [];
function editor(options: ConstructorParameters<typeof ChapterEditor>[0] = {}): ChapterEditor {
  const ed = headlessEditor(options);
  editors.push(ed);
  return ed;
}
afterEach(() => {
  while (editors.length) editors.pop()!.destroy();
});

const ON = { smartQuotes: true, autoCapitalize: true };

describe('typing rules (pure)', () => {
  // [text before the cursor, typed, expected edits or null]
  const cases: [string, string, { smartQuotes: boolean; autoCapitalize: boolean }, unknown][] = [
    ['a-', '-', ON, [{ from: -1, to: 0, text: '—' }]],
    ['a', '-', ON, null],
    ['', '"', ON, [{ from: 0, to: 0, text: '“' }]],
    ['said ', '"', ON, [{ from: 0, to: 0, text: '“' }]],
    ['(', "'", ON, [{ from: 0, to: 0, text: '‘' }]],
    ['“', "'", ON, [{ from: 0, to: 0, text: '‘' }]],
    ['word', '"', ON, [{ from: 0, to: 0, text: '”' }]],
    ['don', "'", ON, [{ from: 0, to: 0, text: '’' }]],
    ['end.', '"', ON, [{ from: 0, to: 0, text: '”' }]],
    ['a-', '-', { smartQuotes: false, autoCapitalize: true }, null],
    ['word', '"', { smartQuotes: false, autoCapitalize: true }, null],
    // capitals at the start of a block and of a sentence
    ['', 'h', ON, [{ from: 0, to: 0, text: 'H' }]],
    ['   ', 'h', ON, [{ from: 0, to: 0, text: 'H' }]],
    ['It ends. ', 's', ON, [{ from: 0, to: 0, text: 'S' }]],
    ['Really?  ', 'n', ON, [{ from: 0, to: 0, text: 'N' }]],
    ['“Stop!” ', 's', ON, [{ from: 0, to: 0, text: 'S' }]],
    ['(Done.) ', 'w', ON, [{ from: 0, to: 0, text: 'W' }]],
    ['It ends.', 's', ON, null],
    ['e.g ', 's', ON, null],
    ['mid sentence ', 'w', ON, null],
    ['', 'H', ON, null],
    ['', 'é', ON, null],
    ['', 'h', { smartQuotes: true, autoCapitalize: false }, null],
    // a block longer than the window is no block start, however blank its end
    [' '.repeat(65), 'h', ON, null],
    ['x' + ' '.repeat(64), 'h', ON, null],
    ['x'.repeat(100) + '. ', 'h', ON, [{ from: 0, to: 0, text: 'H' }]],
    // the pronoun
    ['and i', ' ', ON, [{ from: -1, to: 0, text: 'I' }, { from: 0, to: 0, text: ' ' }]],
    ["so i'm", ',', ON, [{ from: -3, to: -2, text: 'I' }, { from: 0, to: 0, text: ',' }]],
    ['so i’ll', '.', ON, [{ from: -4, to: -3, text: 'I' }, { from: 0, to: 0, text: '.' }]],
    ['and i ', '?', ON, [{ from: -2, to: -1, text: 'I' }, { from: 0, to: 0, text: '?' }]],
    ['hi', ' ', ON, null],
    ['ice', ' ', ON, null],
    ['and i', 'x', ON, null],
    [`a ${LEAF}i`, ' ', ON, null],
    ['and i', ' ', { smartQuotes: true, autoCapitalize: false }, null]
  ];
  it.each(cases)('before %j typing %j', (before, typed, options, expected) => {
    expect(typingEdits(before, typed, options)).toEqual(expected);
  });
});

describe('typing in the editor', () => {
  // [typed from an empty paragraph, text that results]
  const cases: [string, string][] = [
    ['well--known', 'Well—known'],
    ['he said "hello" and left', 'He said “hello” and left'],
    ["'tis the man's", '‘tis the man’s'],
    ['stop. go on! yes', 'Stop. Go on! Yes'],
    ['then i said i am', 'Then I said I am'],
    ["so i'm, fine", 'So I’m, fine'],
    ['a (b "c") d', 'A (b “c”) d']
  ];
  it.each(cases)('%j becomes %j', (typed, expected) => {
    const ed = editor();
    typeText(ed, typed);
    expect(ed.editor.getText()).toBe(expected);
  });

  it('the settings switch both helpers off', () => {
    const ed = editor({ typing: () => ({ smartQuotes: false, autoCapitalize: false }) });
    typeText(ed, 'then i said "a--b". i\'m');
    expect(ed.editor.getText()).toBe('then i said "a--b". i\'m');
  });

  it('a placeholder leaf before the pronoun blocks the capital', () => {
    const ed = editor();
    setDoc(ed, [p(t('Then '), { type: 'stateMarker', attrs: { stateId: 4 } }, t('i'))]);
    ed.editor.commands.setTextSelection(ed.editor.state.doc.content.size - 1);
    typeText(ed, ' ');
    expect(ed.editor.getText()).toBe('Then ◆i '.replace('◆', ''));
  });

  // A word is committed by a space or an Enter typed with an empty selection
  // right after a non-white-space character of a text node.
  type Step = string | { key: string; shift?: boolean } | { paste: string };
  const commitCases: [string, JSONContent[], ((ed: ChapterEditor) => void) | null, Step[], number][] = [
    ['two words, one at each space', [p()], null, ['one two '], 2],
    ['a second space commits nothing', [p()], null, ['one  '], 1],
    ['space at the start of a paragraph', [p()], null, [' '], 0],
    ['space at the start of a second paragraph', [p(t('one')), p()], null, [' '], 0],
    ['space right after a hard break', [p(t('One'), { type: 'hardBreak' })], null, [' '], 0],
    ['space over a selection', [p(t('one two'))], (ed) => ed.editor.commands.setTextSelection({ from: 5, to: 8 }), [' '], 0],
    ['Enter right after a word', [p()], null, ['one', { key: 'Enter' }], 1],
    ['Shift+Enter right after a word', [p()], null, ['one', { key: 'Enter', shift: true }], 1],
    ['Enter on an empty paragraph', [p()], null, [{ key: 'Enter' }], 0],
    ['Enter over a selection', [p(t('one two'))], (ed) => ed.editor.commands.setTextSelection({ from: 2, to: 4 }), [{ key: 'Enter' }], 0],
    ['punctuation is part of the word', [p()], null, ['end. '], 1],
    ['punctuation alone does not commit', [p()], null, ['one,two.three'], 0],
    ['a zero-width no-break space counts as white space', [p(t('one\ufeff'))], null, [' '], 0],
    ['a no-break space counts as white space', [p(t('one\u00a0'))], null, [' '], 0],
    ['pasted text commits nothing', [p(t('one'))], null, [{ paste: ' two three ' }], 0]
  ];
  it.each(commitCases)('word commits: %s', (_name, content, prepare, steps, expected) => {
    let words = 0;
    const ed = editor({ onWordCommit: () => words++ });
    setDoc(ed, content);
    ed.editor.commands.setTextSelection(ed.editor.state.doc.content.size - 1);
    prepare?.(ed);
    for (const step of steps) {
      if (typeof step === 'string') typeText(ed, step);
      else if ('key' in step) {
        const handled = pressKey(ed, step.key, { shiftKey: step.shift ?? false });
        if (!handled) ed.editor.commands.splitBlock();
      } else ed.editor.view.pasteText(step.paste);
    }
    expect(words).toBe(expected);
  });

  it('Enter keeps its normal effect after a commit', () => {
    let words = 0;
    const ed = editor({ onWordCommit: () => words++ });
    setDoc(ed, [p()]);
    ed.editor.commands.setTextSelection(1);
    typeText(ed, 'one');
    pressKey(ed, 'Enter');
    expect(words).toBe(1);
    expect(json(ed).content?.length).toBe(2);
  });
});

describe('countDocumentWords', () => {
  const doc = (...content: JSONContent[]) => content;
  const cases: [string, JSONContent[], number][] = [
    ['empty', doc(p()), 0],
    ['two words', doc(p(t('Hello world'))), 2],
    ['joiners', doc(p(t("don't well-known it’s"))), 3],
    ['joiners side by side split', doc(p(t("rock-'n'-roll"))), 3],
    ['doubled joiner splits', doc(p(t('a--b'))), 2],
    ['trailing joiner', doc(p(t("dogs' tails-"))), 2],
    ['numbers and letters', doc(p(t('3.14 x_y ١٢٣ ångström'))), 6],
    ['list items join', doc({ type: 'bulletList', content: [{ type: 'listItem', content: [p(t('one'))] }, { type: 'listItem', content: [p(t('two'))] }] }), 1],
    ['blocks separate', doc(p(t('one')), p(t('two'))), 2],
    ['hard break joins', doc(p(t('One'), { type: 'hardBreak' }, t('two'))), 1],
    ['marks do not split', doc(p(t('some'), t('thing', ['bold']))), 1],
    ['tracked insertion counts', doc(p(t('kept '), { type: 'text', text: 'added', marks: [{ type: 'insertion', attrs: { changeId: 'c1' } }] })), 2],
    ['time break content', doc({ type: 'timeBreak', attrs: { label: 'Later' }, content: [p(t('B')), p(t('C'))] }), 1]
  ];
  it.each(cases)('%s', (_, content, expected) => {
    const ed = editor();
    setDoc(ed, content);
    expect(ed.countWords()).toBe(expected);
  });

  it('the rule on plain text', () => {
    expect(countTextWords('')).toBe(0);
    expect(countTextWords("- ' ’")).toBe(0);
    expect(countTextWords('word—word')).toBe(2);
  });
});

describe('editorTextWithPositions', () => {
  it('separates blocks as the plain text does and maps every unit', () => {
    const ed = editor();
    setDoc(ed, [p(), p(t('A')), p(), p(t('B')), { type: 'horizontalRule' }]);
    const { text, posMap } = ed.textWithPositions();
    expect(text).toBe('A\n\n\n\nB\n\n');
    expect(posMap.length).toBe(text.length);
    const doc = ed.editor.state.doc;
    // every text unit maps to the position of that character
    for (let i = 0; i < text.length; i++) {
      if (text[i] !== '\n') expect(doc.textBetween(posMap[i], posMap[i] + 1)).toBe(text[i]);
    }
  });

  it('gives an emoji two entries and nests blocks without separators', () => {
    const ed = editor();
    setDoc(ed, [p(t('a😀b')), { type: 'blockquote', content: [p(t('x')), p(t('y'))] }]);
    const { text, posMap } = ed.textWithPositions();
    expect(text).toBe('a😀b\n\nxy');
    expect(posMap.slice(0, 4)).toEqual([1, 2, 3, 4]);
    expect(posMap[4]).toBe(posMap[5]);
    expect(ed.editor.state.doc.textBetween(posMap[6], posMap[6] + 1)).toBe('x');
    expect(ed.editor.state.doc.textBetween(posMap[7], posMap[7] + 1)).toBe('y');
  });

  it('leaves leaves out and keeps positions after them right', () => {
    const ed = editor();
    setDoc(ed, [p(t('One'), { type: 'hardBreak' }, { type: 'noteMarker', attrs: { commentId: 3 } }, t('two'))]);
    const { text, posMap } = ed.textWithPositions();
    expect(text).toBe('Onetwo');
    expect(posMap[3]).toBe(6);
  });
});

describe('documents', () => {
  it('createYDoc without bytes gives an empty prosemirror fragment', () => {
    for (const bytes of [undefined, null, [], new Uint8Array(0)]) {
      const { ydoc, fragment } = createYDoc(bytes as never);
      expect(fragment.length).toBe(0);
      expect(ydoc.share.has(FRAGMENT)).toBe(true);
      destroyYDoc(ydoc);
    }
    destroyYDoc(null);
  });

  it('createYDoc throws on bytes Yjs cannot read', () => {
    expect(() => createYDoc([97, 98, 99])).toThrow();
  });

  it('a document round-trips through its bytes with every node and mark', () => {
    const ed = editor();
    const content: JSONContent[] = [
      { type: 'heading', attrs: { level: 3, textAlign: 'center' }, content: [t('Title')] },
      p(t('b', ['bold']), t('i', ['italic']), t('u', ['underline']), t('s', ['strike']), t('c', ['code']), t('sup', ['superscript']), t('sub', ['subscript'])),
      p({ type: 'text', text: 'link', marks: [{ type: 'link', attrs: { href: 'https://example.org/' } }] }),
      p({ type: 'text', text: 'styled', marks: [{ type: 'textStyle', attrs: { fontSize: '14pt', fontFamily: 'Liberation Serif' } }] }),
      { type: 'blockquote', content: [p(t('quoted'))] },
      { type: 'orderedList', attrs: { start: 3 }, content: [{ type: 'listItem', content: [p(t('item'))] }] },
      { type: 'codeBlock', attrs: { language: 'txt' }, content: [t('code')] },
      { type: 'horizontalRule' },
      { type: 'timeBreak', attrs: { label: 'Ten years later' }, content: [p(t('then'))] },
      p(t('a'), { type: 'hardBreak' }, { type: 'noteMarker', attrs: { commentId: 7, highlightLen: 2 } }, t('bc'), { type: 'stateMarker', attrs: { stateId: 9, stateType: 'fact' } }),
      {
        type: 'paragraph',
        attrs: { dataTracked: { changeId: 'ch_1', authorId: 'author', authorName: 'You', authorColor: '#367d2b', timestamp: '2024-01-01T00:00:00.000Z', originalType: 'paragraphInserted' } },
        content: [
          { type: 'text', text: 'ins', marks: [{ type: 'insertion', attrs: { changeId: 'ch_2', authorId: 'author', authorName: 'You', authorColor: '#367d2b', timestamp: 't' } }] },
          { type: 'text', text: 'del', marks: [{ type: 'deletion', attrs: { changeId: 'ch_3' } }] },
          { type: 'text', text: 'fmt', marks: [{ type: 'formatChange', attrs: { changeId: 'ch_4', formatAdded: 'bold' } }, { type: 'bold' }] }
        ]
      }
    ];
    setDoc(ed, content);
    const before = json(ed);
    const again = editor({ content: ed.encode() });
    expect(json(again)).toEqual(before);
  });

  it('an empty chapter invites writing', () => {
    const ed = editor();
    expect(ed.editor.view.dom.querySelector('p.is-editor-empty')?.getAttribute('data-placeholder')).toBe('Begin writing...');
    typeText(ed, 'x');
    expect(ed.editor.view.dom.querySelector('p.is-editor-empty')).toBeNull();
  });

  it('opening a document does not change it', () => {
    const ed = editor();
    setDoc(ed, [p(t('Text')), { type: 'horizontalRule' }]);
    let changes = 0;
    const again = editor({ content: ed.encode(), onChange: () => changes++ });
    expect(again.editor.getText()).toContain('Text');
    expect(changes).toBe(0);
  });

  it('encodeYDoc of a fresh document applies to an equal one', () => {
    const { ydoc, fragment } = createYDoc();
    fragment.insert(0, [new Y.XmlElement('paragraph')]);
    const copy = createYDoc(encodeYDoc(ydoc));
    expect(copy.fragment.toString()).toBe('<paragraph></paragraph>');
    destroyYDoc(ydoc);
    destroyYDoc(copy.ydoc);
  });
});

describe('remapChapterMarkers', () => {
  function withMarkers(): Uint8Array {
    const ed = editor();
    setDoc(ed, [
      p(t('a'), { type: 'noteMarker', attrs: { commentId: 1, highlightLen: 1 } }, t('b'), { type: 'stateMarker', attrs: { stateId: 5 } }),
      { type: 'blockquote', content: [p({ type: 'noteMarker', attrs: { commentId: 2 } }, t('c'))] },
      p({ type: 'noteMarker', attrs: { commentId: 3 } })
    ]);
    return ed.encode();
  }
  const markersOf = (bytes: Uint8Array) => {
    const ed = editor({ content: bytes });
    const out: string[] = [];
    ed.editor.state.doc.descendants((n) => {
      if (n.type.name === 'noteMarker') out.push(`c${n.attrs.commentId}/${n.attrs.highlightLen}`);
      if (n.type.name === 'stateMarker') out.push(`s${n.attrs.stateId}`);
    });
    return out;
  };

  it('rewrites comment and state-marker ids, nested ones included', () => {
    const bytes = withMarkers();
    const out = remapChapterMarkers(bytes, [{ old_id: 1, new_id: 11 }, { old_id: 2, new_id: 12 }], [{ old_id: 5, new_id: 15 }]);
    expect(out).not.toBeNull();
    expect(markersOf(out!)).toEqual(['c11/1', 's15', 'c12/0', 'c3/0']);
    // the input is untouched
    expect(markersOf(bytes)).toEqual(['c1/1', 's5', 'c2/0', 'c3/0']);
  });

  const nothing: [string, unknown, unknown, unknown][] = [
    ['empty bytes', [], [{ old_id: 1, new_id: 2 }], []],
    ['missing bytes', null, [{ old_id: 1, new_id: 2 }], []],
    ['no remaps', 'doc', [], []],
    ['no id found', 'doc', [{ old_id: 99, new_id: 100 }], [{ old_id: 1, new_id: 2 }]],
    ['unreadable bytes', [97, 98, 99], [{ old_id: 1, new_id: 2 }], []]
  ];
  it.each(nothing)('gives null for %s', (_, bytes, comments, markers) => {
    const data = bytes === 'doc' ? withMarkers() : bytes;
    expect(remapChapterMarkers(data as never, comments as never, markers as never)).toBeNull();
  });
});

describe('extractExcerptText', () => {
  function positions(ed: ChapterEditor, fromIndex: [number, number], toIndex: [number, number]) {
    // [top-level block, offset in its first XML text]
    const blocks = ed.fragment.toArray() as Y.XmlElement[];
    const textOf = (i: number) => blocks[i].toArray().find((c) => c instanceof Y.XmlText) as Y.XmlText;
    const enc = ([b, o]: [number, number]) => Y.encodeRelativePosition(Y.createRelativePositionFromTypeIndex(textOf(b), o));
    return [enc(fromIndex), enc(toIndex)];
  }

  it('slices one paragraph exactly and joins blocks with one space', () => {
    const ed = editor();
    setDoc(ed, [p(t('The quick brown fox')), p(t('jumps over')), p(), p(t('the lazy dog'))]);
    const bytes = ed.encode();
    const [a, b] = positions(ed, [0, 4], [0, 9]);
    expect(extractExcerptText(bytes, a, b)).toBe('quick');
    const [c, d] = positions(ed, [0, 10], [3, 3]);
    expect(extractExcerptText(bytes, c, d)).toBe('brown fox jumps over the');
  });

  it('gives null for missing arguments and unresolvable positions', () => {
    const ed = editor();
    setDoc(ed, [p(t('text'))]);
    const [a, b] = positions(ed, [0, 0], [0, 2]);
    expect(extractExcerptText(ed.encode(), a, null)).toBeNull();
    expect(extractExcerptText(null, a, b)).toBeNull();
    // positions of another document's types cannot be resolved here
    const other = editor();
    setDoc(other, [p(t('other'))]);
    expect(extractExcerptText(other.encode(), a, b)).toBeNull();
  });
});

describe('time breaks', () => {
  it('inserts a wrapper with the default label around a new empty paragraph', () => {
    const ed = editor();
    setDoc(ed, [p(t('Before'))]);
    ed.editor.commands.setTextSelection(3);
    expect(ed.editor.commands.insertTimeBreak()).toBe(true);
    const doc = json(ed);
    expect(doc.content![1]).toMatchObject({ type: 'timeBreak', attrs: { label: 'Time jump' }, content: [{ type: 'paragraph' }] });
    typeText(ed, 'inside');
    expect(json(ed).content![1].content![0].content![0].text).toBe('Inside');
  });

  it('is refused inside another time break', () => {
    const ed = editor();
    setDoc(ed, [{ type: 'timeBreak', attrs: { label: 'Later' }, content: [p(t('x'))] }]);
    ed.editor.commands.setTextSelection(3);
    expect(ed.editor.commands.insertTimeBreak('Again')).toBe(false);
    expect(json(ed).content!.length).toBe(1);
  });

  it('Enter on the empty last paragraph steps out below the break', () => {
    const ed = editor();
    setDoc(ed, [{ type: 'timeBreak', attrs: { label: 'Later' }, content: [p(t('x')), p()] }]);
    // inside the empty second paragraph: 1 (wrapper) + 3 (first paragraph) + 1
    ed.editor.commands.setTextSelection(5);
    expect(pressKey(ed, 'Enter')).toBe(true);
    const doc = json(ed);
    expect(doc.content!.map((n) => n.type)).toEqual(['timeBreak', 'paragraph']);
    expect(doc.content![0].content!.length).toBe(1);
    typeText(ed, 'out');
    expect(json(ed).content![1].content![0].text).toBe('Out');
  });

  it('Enter in the only, empty paragraph keeps the break and steps out', () => {
    const ed = editor();
    setDoc(ed, [{ type: 'timeBreak', content: [p()] }]);
    ed.editor.commands.setTextSelection(2);
    expect(pressKey(ed, 'Enter')).toBe(true);
    expect(json(ed).content!.map((n) => n.type)).toEqual(['timeBreak', 'paragraph']);
  });

  it('Enter in a paragraph with text splits as usual', () => {
    const ed = editor();
    setDoc(ed, [{ type: 'timeBreak', content: [p(t('ab'))] }]);
    ed.editor.commands.setTextSelection(3);
    pressKey(ed, 'Enter');
    expect(json(ed).content![0].content!.length).toBe(2);
  });

  it('removing keeps the writing', () => {
    const ed = editor();
    setDoc(ed, [p(t('a')), { type: 'timeBreak', content: [p(t('b')), p(t('c'))] }]);
    expect(ed.editor.commands.removeTimeBreak(3)).toBe(true);
    expect(json(ed).content!.map((n) => n.content![0].text)).toEqual(['a', 'b', 'c']);
  });

  it.each([
    ['', 'Time jump'],
    ['   ', 'Time jump'],
    [' Next morning ', 'Next morning']
  ])('label %j is stored as %j', (typed, stored) => {
    expect(normaliseTimeLabel(typed)).toBe(stored);
  });
});

describe('comment anchors', () => {
  it('inserts, moves and removes anchors; highlights stop at the end', () => {
    const ed = editor();
    setDoc(ed, [p(t('Hello brave world'))]);
    ed.insertNoteMarker(7, 4, 5); // before "brave"
    expect(ed.getNoteMarkerPositions()).toEqual([{ commentId: 4, highlightLen: 5, pos: 7 }]);
    const doc = ed.editor.state.doc;
    const [range] = highlightRanges(doc);
    expect(doc.textBetween(range.from, range.to)).toBe('brave');
    // move onto "world" (positions measured with the anchor still in place)
    expect(ed.moveNoteMarker(4, 14, 5)).toBe(true);
    const moved = ed.editor.state.doc;
    const [r2] = highlightRanges(moved);
    expect(moved.textBetween(r2.from, r2.to)).toBe('world');
    // a length past the end is cut at the end
    ed.moveNoteMarker(4, 14, 50);
    const [r3] = highlightRanges(ed.editor.state.doc);
    expect(r3.to).toBe(ed.editor.state.doc.content.size);
    // copies made by paste are all removed, and nothing else
    ed.insertNoteMarker(1, 4, 0);
    ed.removeNoteMarker(4);
    expect(ed.getNoteMarkerPositions()).toEqual([]);
    expect(ed.editor.getText()).toBe('Hello brave world');
    expect(ed.moveNoteMarker(4, 2)).toBe(false);
  });

  it('an anchor of length 0 draws nothing', () => {
    const ed = editor();
    setDoc(ed, [p(t('x'), { type: 'noteMarker', attrs: { commentId: 1, highlightLen: 0 } }, t('y'))]);
    expect(highlightRanges(ed.editor.state.doc)).toEqual([]);
  });
});

describe('shortcuts', () => {
  // The editor's own keys besides the toolkit's usual ones, as a browser
  // sends them (key, modifiers and key code).
  const key = (k: string, keyCode: number, shift = false) => ({ key: shift ? k.toUpperCase() : k, keyCode, ctrlKey: true, shiftKey: shift });
  // [keys, block type, expected attrs of the block or marks of "Hello"]
  const cases: [string, ReturnType<typeof key>, 'paragraph' | 'heading', Record<string, unknown>][] = [
    ['Ctrl+Shift+L', key('l', 76, true), 'paragraph', { textAlign: 'left' }],
    ['Ctrl+Shift+E', key('e', 69, true), 'paragraph', { textAlign: 'center' }],
    ['Ctrl+Shift+R', key('r', 82, true), 'heading', { textAlign: 'right' }],
    ['Ctrl+Shift+J', key('j', 74, true), 'heading', { textAlign: 'justify' }],
    ['Ctrl+.', key('.', 190), 'paragraph', { marks: ['superscript'] }],
    ['Ctrl+,', key(',', 188), 'paragraph', { marks: ['subscript'] }],
    ['Ctrl+B', key('b', 66), 'paragraph', { marks: ['bold'] }],
    ['Ctrl+I', key('i', 73), 'heading', { marks: ['italic'] }],
    ['Ctrl+U', key('u', 85), 'paragraph', { marks: ['underline'] }]
  ];
  it.each(cases)('%s', (_, init, type, expected) => {
    const ed = editor();
    setDoc(ed, [type === 'heading' ? { type: 'heading', attrs: { level: 2 }, content: [t('Hello world')] } : p(t('Hello world'))]);
    ed.editor.commands.setTextSelection({ from: 1, to: 6 });
    expect(pressKey(ed, init.key, init)).toBe(true);
    const block = json(ed).content![0];
    expect(block.type).toBe(type);
    if ('textAlign' in expected) expect(block.attrs!.textAlign).toBe(expected.textAlign);
    else expect((block.content![0] as J & { marks?: { type: string }[] }).marks?.map((m) => m.type)).toEqual(expected.marks);
  });

  it('Ctrl+Z undoes through the binding; Ctrl+Y and Ctrl+Shift+Z redo', () => {
    // Opened from stored bytes, so the loaded text is no step of the history.
    const source = editor();
    setDoc(source, [p(t('Kept'))]);
    const ed = editor({ content: source.encode() });
    ed.editor.commands.setTextSelection(5);
    typeText(ed, ' more');
    expect(ed.editor.getText()).toBe('Kept more');
    expect(pressKey(ed, 'z', key('z', 90))).toBe(true);
    expect(ed.editor.getText()).toBe('Kept');
    expect(pressKey(ed, 'y', key('y', 89))).toBe(true);
    expect(ed.editor.getText()).toBe('Kept more');
    pressKey(ed, 'z', key('z', 90));
    expect(pressKey(ed, 'Z', key('z', 90, true))).toBe(true);
    expect(ed.editor.getText()).toBe('Kept more');
  });
});

describe('replacing ranges (Find & Replace)', () => {
  const ctrlZ = { key: 'z', keyCode: 90, ctrlKey: true };
  const ranges = (ed: ChapterEditor, needle: string) => {
    const { text, posMap } = ed.textWithPositions();
    return findOccurrences(text, needle, { caseSensitive: false }).map(([s, e]) => [posMap[s], posMap[e - 1] + 1] as [number, number]);
  };

  it('replaces every range in one change of the document: one save, one Ctrl+Z takes all back', () => {
    const source = editor();
    setDoc(source, [p(t('Anna met '), t('anna', ['bold']), t('.')), p(t('Then ANNA left; İzmir, Anna.'))]);
    let changes = 0;
    const ed = editor({ content: source.encode(), onChange: () => changes++ });
    const before = ed.textWithPositions().text;
    expect(ed.replaceRanges(ranges(ed, 'anna'), 'Bea')).toBe(true);
    expect(ed.textWithPositions().text).toBe('Bea met Bea.\n\nThen Bea left; İzmir, Bea.');
    // The bold word stays bold: the replacement takes the marks of what it replaces.
    expect(json(ed).content![0].content!.map((n) => n.text)).toEqual(['Bea met ', 'Bea', '.']);
    expect(changes).toBe(1);
    expect(pressKey(ed, 'z', ctrlZ)).toBe(true);
    expect(ed.textWithPositions().text).toBe(before);
  });

  it('leaves out empty, overlapping and outside ranges; deletes for an empty text', () => {
    const ed = editor();
    setDoc(ed, [p(t('abcdef'))]);
    expect(ed.replaceRanges([], 'x')).toBe(false);
    expect(ed.replaceRanges([[3, 3], [0, 99]], 'x')).toBe(false);
    expect(ed.replaceRanges([[4, 6], [1, 3], [2, 4]], '')).toBe(true);
    expect(ed.textWithPositions().text).toBe('cf');
  });

  it('a read-only editor keeps its text', () => {
    const ed = editor({ editable: false });
    setDoc(ed, [p(t('Anna'))]);
    expect(ed.replaceRanges([[1, 5]], 'Bea')).toBe(false);
    expect(ed.replaceCurrentSelection('Bea')).toBe(false);
    expect(ed.textWithPositions().text).toBe('Anna');
  });
});

describe('HTML forms of the chapter nodes (copy and paste)', () => {
  // [pasted HTML, the node it gives]
  const cases: [string, J][] = [
    ['<p>a<span data-note-marker data-comment-id="12" data-highlight-len="3"></span>b</p>', { type: 'noteMarker', attrs: { commentId: 12, highlightLen: 3 } }],
    ['<p>a<span data-note-marker data-comment-id="x" data-highlight-len="y"></span>b</p>', { type: 'noteMarker', attrs: { commentId: null, highlightLen: 0 } }],
    ['<p>a<span data-note-marker data-comment-id="0"></span>b</p>', { type: 'noteMarker', attrs: { commentId: null, highlightLen: 0 } }],
    ['<p>a<span data-state-marker data-state-id="5" data-state-type="ref">◆</span>b</p>', { type: 'stateMarker', attrs: { stateId: 5, stateType: 'ref' } }],
    ['<p>a<span data-state-marker data-state-id="?">◆</span>b</p>', { type: 'stateMarker', attrs: { stateId: null, stateType: 'fact' } }],
    ['<div data-time-break data-label="Ten years on"><p>x</p></div>', { type: 'timeBreak', attrs: { label: 'Ten years on' } }],
    ['<div data-time-break><p>x</p></div>', { type: 'timeBreak', attrs: { label: 'Time jump' } }]
  ];
  const find = (node: J, type: string): J | undefined =>
    node.type === type ? node : (node.content ?? []).map((c) => find(c, type)).find(Boolean);

  it.each(cases)('%s', (html, expected) => {
    const ed = editor();
    ed.editor.commands.setContent(html);
    const node = find(json(ed), expected.type!);
    expect(node).toMatchObject(expected);
    // and the node is written out in the same form
    const again = editor();
    again.editor.commands.setContent(ed.editor.getHTML());
    expect(find(json(again), expected.type!)).toMatchObject(expected);
  });

  it('writes the classes and the marker view', () => {
    const ed = editor();
    setDoc(ed, [
      { type: 'timeBreak', attrs: { label: 'Later' }, content: [p(t('a'), { type: 'noteMarker', attrs: { commentId: 2, highlightLen: 1 } }, { type: 'stateMarker', attrs: { stateId: 3 } })] }
    ]);
    const box = document.createElement('div');
    box.innerHTML = ed.editor.getHTML();
    expect(box.querySelector('div.time-break-wrapper[data-time-break]')?.getAttribute('data-label')).toBe('Later');
    expect(box.querySelector('span.note-marker-anchor[data-note-marker]')?.getAttribute('data-comment-id')).toBe('2');
    const state = box.querySelector('span.state-marker-anchor[data-state-marker]');
    expect([state?.textContent, state?.getAttribute('title'), state?.getAttribute('data-state-type')]).toEqual(['◆', 'State Marker', 'fact']);
  });
});

describe('selected text', () => {
  // [document, selection from, to, text]
  const cases: [string, JSONContent[], number, number, string][] = [
    ['within a block', [p(t('Hello world'))], 1, 6, 'Hello'],
    ['blocks joined by one space', [p(t('One')), p(t('two')), { type: 'blockquote', content: [p(t('three'))] }], 1, 18, 'One two three'],
    ['leaves add nothing', [p(t('a'), { type: 'hardBreak' }, t('b'), { type: 'noteMarker', attrs: { commentId: 1 } }, t('c'))], 1, 7, 'abc'],
    ['an empty selection', [p(t('abc'))], 2, 2, '']
  ];
  it.each(cases)('%s', (_, content, from, to, expected) => {
    const ed = editor();
    setDoc(ed, content);
    ed.editor.commands.setTextSelection({ from, to });
    expect(ed.selectedText()).toBe(expected);
  });
});
