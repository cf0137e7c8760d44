// The word dialog's replacement: it changes the word it was opened on where
// that word now stands, and leaves the text alone when the word was edited
// meanwhile or another chapter is shown.
import { describe, expect, it, vi } from 'vitest';
import type { ChapterEditor } from '$lib/editor/chapter-editor';
import { EditorMenus, type EditorMenusHost } from './editor-menus.svelte';

/** An editor whose text moved on since the dialog opened: the word now stands at `now`. */
function editorWith(text: string, now: { from: number; to: number } | null) {
  return {
    resolveRelativePositions: vi.fn(() => now),
    textBetween: (from: number, to: number) => text.slice(from, to),
    replaceWord: vi.fn()
  };
}

describe('the word dialog', () => {
  it.each([
    { case: 'the word moved with the text', text: 'So, the colour faded.', now: { from: 8, to: 14 }, shown: true, replaced: [8, 14, 'hue'] },
    { case: 'the word was edited', text: 'So, the colours faded.', now: { from: 8, to: 15 }, shown: true, replaced: null },
    { case: 'its place is gone', text: 'So, faded.', now: null, shown: true, replaced: null },
    { case: 'another chapter is shown', text: 'So, the colour faded.', now: { from: 8, to: 14 }, shown: false, replaced: null }
  ])('replaces only the word it was opened on ($case)', ({ text, now, shown, replaced }) => {
    const ed = editorWith(text, now);
    const other = editorWith('Another chapter.', null);
    const menus = new EditorMenus({ editor: () => (shown ? ed : other) as unknown as ChapterEditor } as EditorMenusHost);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    menus.wordDialog = {
      word: 'colour',
      misspelled: false,
      suggestions: [],
      from: 4,
      to: 10,
      context: 'The colour faded.',
      editor: ed as unknown as ChapterEditor,
      place: { yStart: [1], yEnd: [2] },
      shown: 'colour'
    };
    menus.replaceFromDialog('hue');
    expect(menus.wordDialog).toBeNull();
    expect(ed.replaceWord.mock.calls).toEqual(replaced ? [replaced] : []);
    expect(other.replaceWord).not.toHaveBeenCalled();
    warn.mockRestore();
  });
});
