// What a right-click in the editor points at: the selection when the click
// falls inside it (ends included), else the word run under the pointer,
// without the apostrophes at its ends (see `wordAt`).
import type { ChapterEditor } from './chapter-editor';
import { LEAF } from './smart-typing';
import { wordAt } from './view-helpers';

export interface MenuTarget {
  from: number;
  to: number;
  text: string;
}

/** The target at a document position, or null (no menu opens then). */
export function targetAtPos(ed: ChapterEditor, pos: number): MenuTarget | null {
  const state = ed.editor.state;
  const { from, to, empty } = state.selection;
  // The selected blocks are joined with nothing between them.
  if (!empty && pos >= from && pos <= to) return { from, to, text: state.doc.textBetween(from, to, '', '') };
  const resolved = state.doc.resolve(pos);
  if (!resolved.parent.isTextblock) return null;
  // Every leaf counts one character that belongs to no word, so offsets stay positions.
  const text = resolved.parent.textBetween(0, resolved.parent.content.size, undefined, LEAF);
  const word = wordAt(text, resolved.parentOffset);
  if (!word) return null;
  const start = resolved.start();
  return { from: start + word.start, to: start + word.end, text: text.slice(word.start, word.end) };
}

/** The target under the pointer of a mouse event. */
export function targetAt(event: MouseEvent, ed: ChapterEditor): MenuTarget | null {
  const hit = ed.editor.view.posAtCoords({ left: event.clientX, top: event.clientY });
  return hit ? targetAtPos(ed, hit.pos) : null;
}
