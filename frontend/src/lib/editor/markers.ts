// The two inline anchors a chapter document carries: the comment anchor
// (invisible, one position wide, never selected on its own) and the story
// bible's state-marker checkpoint (a small diamond that can be selected and
// dragged). Ids pasted from HTML are whole numbers; anything else is none.
import { Node } from '@tiptap/core';

/** A pasted id: a whole number other than 0, else null. */
export function parseId(value: string | null): number | null {
  if (value === null) return null;
  const n = parseInt(value, 10);
  return Number.isFinite(n) && n !== 0 ? n : null;
}

/** A pasted highlight length: a whole number, else 0. */
export function parseLength(value: string | null): number {
  if (value === null) return 0;
  const n = parseInt(value, 10);
  return Number.isFinite(n) ? n : 0;
}

export const NoteMarker = Node.create({
  name: 'noteMarker',
  group: 'inline',
  inline: true,
  atom: true,
  selectable: false,
  addAttributes: () => ({
    commentId: { default: null, parseHTML: (el: HTMLElement) => parseId(el.getAttribute('data-comment-id')), rendered: false },
    highlightLen: { default: 0, parseHTML: (el: HTMLElement) => parseLength(el.getAttribute('data-highlight-len')), rendered: false }
  }),
  parseHTML: () => [{ tag: 'span[data-note-marker]' }],
  renderHTML: ({ node }) => [
    'span',
    {
      'data-note-marker': '',
      'data-comment-id': node.attrs.commentId == null ? '' : String(node.attrs.commentId),
      'data-highlight-len': String(node.attrs.highlightLen ?? 0),
      class: 'note-marker-anchor',
      contenteditable: 'false'
    }
  ]
});

export const StateMarker = Node.create({
  name: 'stateMarker',
  group: 'inline',
  inline: true,
  atom: true,
  selectable: true,
  draggable: true,
  addAttributes: () => ({
    stateId: { default: null, parseHTML: (el: HTMLElement) => parseId(el.getAttribute('data-state-id')), rendered: false },
    stateType: { default: 'fact', parseHTML: (el: HTMLElement) => el.getAttribute('data-state-type') || 'fact', rendered: false }
  }),
  parseHTML: () => [{ tag: 'span[data-state-marker]' }],
  renderHTML: ({ node }) => [
    'span',
    {
      'data-state-marker': '',
      'data-state-id': node.attrs.stateId == null ? '' : String(node.attrs.stateId),
      'data-state-type': String(node.attrs.stateType ?? 'fact'),
      class: 'state-marker-anchor',
      title: 'State Marker',
      contenteditable: 'false'
    },
    '◆'
  ]
});
