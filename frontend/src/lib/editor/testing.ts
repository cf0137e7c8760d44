// Helpers for driving a headless chapter editor in tests and scripted
// sessions: typing goes through the same text-input handlers as keystrokes.
import type { JSONContent } from '@tiptap/core';
import { ChapterEditor, type ChapterEditorOptions } from './chapter-editor';

export function headlessEditor(options: ChapterEditorOptions = {}): ChapterEditor {
  return new ChapterEditor({ element: document.createElement('div'), ...options });
}

/** Types each character at the selection, as the view does for keyboard input. */
export function typeText(ed: ChapterEditor, text: string): void {
  const view = ed.editor.view;
  for (const ch of text) {
    const { from, to } = view.state.selection;
    const deflt = () => view.state.tr.insertText(ch, from, to);
    const handled = view.someProp('handleTextInput', (f) => f(view, from, to, ch, deflt));
    if (!handled) view.dispatch(deflt());
  }
}

/** Presses a key through the editor's key handlers (Enter, Backspace …). */
export function pressKey(ed: ChapterEditor, key: string, init: KeyboardEventInit = {}): boolean {
  const view = ed.editor.view;
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  return view.someProp('handleKeyDown', (f) => f(view, event)) ?? false;
}

/** Replaces the whole document. */
export function setDoc(ed: ChapterEditor, content: JSONContent[]): void {
  ed.editor.commands.setContent({ type: 'doc', content });
}

export const p = (...content: JSONContent[]): JSONContent => ({ type: 'paragraph', content: content.length ? content : undefined });
export const t = (text: string, marks?: string[]): JSONContent => ({
  type: 'text',
  text,
  marks: marks?.map((type) => ({ type }))
});
