// @vitest-environment happy-dom
// The chapter editor hands every key-down to the typing-sound hook first,
// with a reader of the caret's top edge, and the hook never takes the key.
import { afterEach, describe, expect, it, vi } from 'vitest';

const sounds = vi.hoisted(() => ({ keydown: vi.fn(), caretTop: vi.fn(() => 42) }));
vi.mock('../sounds/key-sounds', async (original) => ({
  ...(await original<typeof import('../sounds/key-sounds')>()),
  keySoundOnKeydown: sounds.keydown,
  editorCaretTop: sounds.caretTop
}));

import type { ChapterEditor } from './chapter-editor';
import { headlessEditor, loadNotation, notation, pressKey } from './testing';

const editors: ChapterEditor[] = [];
afterEach(() => {
  while (editors.length) editors.pop()!.destroy();
  sounds.keydown.mockClear();
  sounds.caretTop.mockClear();
});

describe('typing sounds in the editor', () => {
  // [key, whether the editor itself takes it, the document after]
  const cases: [string, boolean, string][] = [
    ['a', false, 'ab^c'],
    ['Enter', true, 'ab|^c'],
    ['ArrowLeft', false, 'ab^c']
  ];
  it.each(cases)('%s reaches the hook and the editor alike', (key, taken, after) => {
    const ed = headlessEditor();
    editors.push(ed);
    loadNotation(ed, 'ab^c');
    expect(pressKey(ed, key)).toBe(taken);
    expect(notation(ed)).toBe(after);
    expect(sounds.keydown).toHaveBeenCalledTimes(1);
    const [event, readCaretTop] = sounds.keydown.mock.calls[0] as [KeyboardEvent, () => number | null];
    expect(event.key).toBe(key);
    expect(readCaretTop()).toBe(42);
    expect(sounds.caretTop).toHaveBeenCalledWith(ed.editor.view);
  });

  it('a hook that throws does not stop the key', () => {
    sounds.keydown.mockImplementationOnce(() => {
      throw new Error('no audio');
    });
    const ed = headlessEditor();
    editors.push(ed);
    loadNotation(ed, 'ab^c');
    expect(pressKey(ed, 'Enter')).toBe(true);
    expect(notation(ed)).toBe('ab|^c');
  });
});
