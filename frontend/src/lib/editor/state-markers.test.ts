// @vitest-environment happy-dom
// State markers in a headless editor: every edit but "Delete checkpoint"
// keeps them (deleting the word that holds one, select-all and delete, cut,
// paste over, joining blocks, undo), Backspace and Delete step over them,
// their colours, and a click beside one.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { JSONContent } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import type { ChapterEditor } from './chapter-editor';
import { headlessEditor, p, pressKey, setDoc, t } from './testing';
import { markerBeside, stateMarkersOf } from './state-markers';

const marker = (id: number): JSONContent => ({ type: 'stateMarker', attrs: { stateId: id, stateType: 'fact' } });

describe('state markers in the editor', () => {
  const made: ChapterEditor[] = [];
  afterEach(() => {
    while (made.length) made.pop()!.destroy();
  });

  /** An editor opened from stored bytes, so the loaded text is no step of the history. */
  function open(content: JSONContent[], onStateMarkerClick?: (id: number) => void): ChapterEditor {
    const source = headlessEditor();
    made.push(source);
    setDoc(source, content);
    const ed = headlessEditor({ content: source.encode(), onStateMarkerClick });
    made.push(ed);
    return ed;
  }

  const ids = (ed: ChapterEditor) => stateMarkersOf(ed.editor.state.doc).map((m) => m.id);
  const text = (ed: ChapterEditor) => ed.editor.state.doc.textContent;
  const select = (ed: ChapterEditor, from: number, to: number) => ed.editor.view.dispatch(ed.editor.state.tr.setSelection(TextSelection.create(ed.editor.state.doc, from, to)));
  const posOf = (ed: ChapterEditor, id: number) => stateMarkersOf(ed.editor.state.doc).find((m) => m.id === id)!.pos;

  // [what the writer does, the text afterwards]; the document is "one ◆7two three" and "four ◆8five".
  const edits: [string, (ed: ChapterEditor) => void, string][] = [
    [
      'deletes the word holding a marker',
      (ed) => {
        select(ed, 5, 9); // "◆two"
        ed.editor.view.dispatch(ed.editor.state.tr.deleteSelection());
      },
      'one  threefour five'
    ],
    [
      'selects all and deletes',
      (ed) => {
        ed.editor.commands.selectAll();
        ed.editor.view.dispatch(ed.editor.state.tr.deleteSelection());
      },
      ''
    ],
    [
      'cuts across both blocks',
      (ed) => {
        select(ed, 3, posOf(ed, 8) + 2);
        ed.editor.view.dispatch(ed.editor.state.tr.deleteSelection().setMeta('uiEvent', 'cut'));
      },
      'onive'
    ],
    [
      'pastes over a selection',
      (ed) => {
        select(ed, 1, 9);
        ed.editor.view.pasteText('ONE TWO');
      },
      'ONE TWO threefour five'
    ],
    [
      'joins the blocks',
      (ed) => {
        select(ed, posOf(ed, 8) - 5, posOf(ed, 8) - 5);
        ed.editor.commands.joinBackward();
      },
      'one two threefour five'
    ]
  ];

  it.each(edits)('keeps every marker when the writer %s', (_name, edit, after) => {
    const ed = open([p(t('one '), marker(7), t('two three')), p(t('four '), marker(8), t('five'))]);
    edit(ed);
    expect(text(ed)).toBe(after);
    expect(ids(ed).sort()).toEqual([7, 8]);
    // each back inside text
    for (const m of stateMarkersOf(ed.editor.state.doc)) expect(ed.editor.state.doc.resolve(m.pos).parent.isTextblock).toBe(true);
  });

  it('puts a dropped marker back at its mapped place', () => {
    const ed = open([p(t('one '), marker(7), t('two'))]);
    select(ed, 5, 9);
    ed.editor.view.dispatch(ed.editor.state.tr.deleteSelection());
    expect(posOf(ed, 7)).toBe(5);
  });

  it('keeps markers through undo, without doubling them', () => {
    const ed = open([p(t('one '), marker(7), t('two'))]);
    select(ed, 1, 9);
    ed.editor.view.dispatch(ed.editor.state.tr.deleteSelection());
    expect(ids(ed)).toEqual([7]);
    expect(pressKey(ed, 'z', { ctrlKey: true, code: 'KeyZ', keyCode: 90 })).toBe(true);
    expect(text(ed)).toBe('one two');
    expect(ids(ed)).toEqual([7]);
    // Undoing the insertion of a new marker leaves it in place.
    ed.insertStateMarker(1, 9);
    pressKey(ed, 'z', { ctrlKey: true, code: 'KeyZ', keyCode: 90 });
    expect(ids(ed).sort()).toEqual([7, 9]);
  });

  it('removes a marker only for "Delete checkpoint"', () => {
    const ed = open([p(t('one '), marker(7), t('two '), marker(8))]);
    ed.removeStateMarker(7);
    expect(ids(ed)).toEqual([8]);
    expect(text(ed)).toBe('one two ');
  });

  it('steps over a marker with Backspace after it and Delete before it', () => {
    const ed = open([p(t('ab'), marker(7), t('cd'))]);
    const at = posOf(ed, 7);
    select(ed, at + 1, at + 1);
    expect(pressKey(ed, 'Backspace')).toBe(true);
    expect(ed.editor.state.selection.from).toBe(at);
    expect(pressKey(ed, 'Delete')).toBe(true);
    expect(ed.editor.state.selection.from).toBe(at + 1);
    expect(ids(ed)).toEqual([7]);
    expect(text(ed)).toBe('abcd');
    // elsewhere the keys edit as usual
    select(ed, 2, 2);
    expect(pressKey(ed, 'Backspace')).toBe(false);
  });

  it('colours the markers it knows, with hexadecimal colours only', () => {
    const ed = open([p(t('a'), marker(7), marker(8), marker(9))]);
    ed.setStateMarkerColours(
      new Map([
        [7, '#ff0000'],
        [8, 'red; background: url(x)']
      ])
    );
    const spans = [...ed.editor.view.dom.querySelectorAll<HTMLElement>('span.state-marker-anchor')];
    expect(spans.map((s) => s.style.getPropertyValue('--state-color').trim())).toEqual(['#ff0000', '', '']);
    ed.setStateMarkerColours(new Map());
    expect(ed.editor.view.dom.querySelector<HTMLElement>('span.state-marker-anchor')!.style.getPropertyValue('--state-color')).toBe('');
  });

  it('reports a click on or beside a marker, and the selected one', () => {
    const clicked = vi.fn();
    const ed = open([p(t('ab'), marker(7), t('cd'))], clicked);
    const at = posOf(ed, 7);
    expect([markerBeside(ed.editor.state, at), markerBeside(ed.editor.state, at + 1), markerBeside(ed.editor.state, 1)]).toEqual([7, 7, null]);
    ed.editor.view.someProp('handleClick', (f) => f(ed.editor.view, at + 1, new MouseEvent('click')));
    ed.editor.view.someProp('handleClick', (f) => f(ed.editor.view, 1, new MouseEvent('click')));
    expect(clicked.mock.calls).toEqual([[7]]);
    expect(ed.selectStateMarker(7, null)).toBe(true);
    expect(ed.selectedStateMarker).toBe(7);
    ed.clearStateMarkerSelection();
    expect(ed.selectedStateMarker).toBeNull();
    expect(ed.selectStateMarker(99, null)).toBe(false);
  });
});
