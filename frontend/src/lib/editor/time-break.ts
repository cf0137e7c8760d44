// The time break: a labelled wrapper around a run of blocks that happen at
// another time. Its label is edited in place, it can be removed while keeping
// its writing, it never nests, and Enter on its empty last paragraph steps
// out below it.
import { Node } from '@tiptap/core';
import type { EditorState, Transaction } from '@tiptap/pm/state';
import { TextSelection } from '@tiptap/pm/state';

export const DEFAULT_TIME_LABEL = 'Time jump';

/** The label to store for what the writer typed: blank becomes the default. */
export function normaliseTimeLabel(text: string | null | undefined): string {
  const trimmed = (text ?? '').trim();
  return trimmed === '' ? DEFAULT_TIME_LABEL : trimmed;
}

/** True when the selection's start lies inside a time break. */
export function insideTimeBreak(state: EditorState): boolean {
  const { $from } = state.selection;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === 'timeBreak') return true;
  return false;
}

/**
 * Inserts a time break holding one empty paragraph after the block at the
 * cursor (in place of that block when it is an empty paragraph), with the
 * caret inside. Null when refused: inside another time break.
 */
export function insertTimeBreakTr(state: EditorState, label?: string | null): Transaction | null {
  if (insideTimeBreak(state)) return null;
  const schema = state.schema;
  const wrapper = schema.nodes.timeBreak.create({ label: normaliseTimeLabel(label) }, schema.nodes.paragraph.create());
  const { $from } = state.selection;
  const tr = state.tr;
  let pos: number;
  if ($from.depth === 0) {
    pos = $from.pos;
    tr.insert(pos, wrapper);
  } else {
    const block = $from.node($from.depth);
    const start = $from.before($from.depth);
    const end = $from.after($from.depth);
    if (block.type.name === 'paragraph' && block.content.size === 0) {
      tr.replaceWith(start, end, wrapper);
      pos = start;
    } else {
      tr.insert(end, wrapper);
      pos = end;
    }
  }
  tr.setSelection(TextSelection.create(tr.doc, pos + 2));
  return tr.scrollIntoView();
}

/** Replaces the time break at `pos` by its content. */
export function removeTimeBreakTr(state: EditorState, pos: number): Transaction | null {
  const node = state.doc.nodeAt(pos);
  if (!node || node.type.name !== 'timeBreak') return null;
  return state.tr.replaceWith(pos, pos + node.nodeSize, node.content);
}

/** Enter on the empty last paragraph of a time break moves it out, below the break. */
export function exitTimeBreakTr(state: EditorState): Transaction | null {
  const { $from, empty } = state.selection;
  if (!empty || $from.depth < 2) return null;
  const para = $from.parent;
  if (para.type.name !== 'paragraph' || para.content.size !== 0) return null;
  const wd = $from.depth - 1;
  const wrapper = $from.node(wd);
  if (wrapper.type.name !== 'timeBreak') return null;
  if ($from.index(wd) !== wrapper.childCount - 1) return null;
  const tr = state.tr;
  // A break must keep one block: its only paragraph stays, and the caret
  // still leaves it (the toolkit would lift the paragraph and drop the break).
  if (wrapper.childCount > 1) tr.delete($from.before(), $from.after());
  const after = tr.mapping.map($from.after(wd));
  tr.insert(after, state.schema.nodes.paragraph.create());
  tr.setSelection(TextSelection.create(tr.doc, after + 1));
  return tr.scrollIntoView();
}

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    timeBreak: {
      insertTimeBreak: (label?: string | null) => ReturnType;
      removeTimeBreak: (pos: number) => ReturnType;
    };
  }
}

export const TimeBreak = Node.create({
  name: 'timeBreak',
  group: 'block',
  content: 'block+',
  defining: true,
  addAttributes: () => ({
    label: {
      default: DEFAULT_TIME_LABEL,
      parseHTML: (el: HTMLElement) => el.getAttribute('data-label') || DEFAULT_TIME_LABEL,
      rendered: false
    }
  }),
  parseHTML: () => [{ tag: 'div[data-time-break]' }],
  renderHTML: ({ node }) => [
    'div',
    { 'data-time-break': '', 'data-label': String(node.attrs.label ?? DEFAULT_TIME_LABEL), class: 'time-break-wrapper' },
    0
  ],
  addCommands() {
    return {
      insertTimeBreak:
        (label) =>
        ({ state, dispatch }) => {
          const tr = insertTimeBreakTr(state, label);
          if (!tr) return false;
          if (dispatch) dispatch(tr);
          return true;
        },
      removeTimeBreak:
        (pos) =>
        ({ state, dispatch }) => {
          const tr = removeTimeBreakTr(state, pos);
          if (!tr) return false;
          if (dispatch) dispatch(tr);
          return true;
        }
    };
  },
  addKeyboardShortcuts() {
    return {
      Enter: () => {
        const tr = exitTimeBreakTr(this.editor.state);
        if (!tr) return false;
        this.editor.view.dispatch(tr);
        return true;
      }
    };
  },
  addNodeView() {
    return ({ node, getPos, editor }) => {
      let current = node;
      const dom = document.createElement('div');
      dom.className = 'time-break-wrapper';
      dom.setAttribute('data-time-break', '');
      dom.setAttribute('data-label', String(node.attrs.label));

      const head = document.createElement('div');
      head.className = 'time-break-head';
      head.contentEditable = 'false';
      const icon = document.createElement('i');
      icon.className = 'bi bi-clock-history';
      icon.setAttribute('aria-hidden', 'true');
      const input = document.createElement('input');
      input.className = 'time-break-label';
      input.type = 'text';
      input.value = String(node.attrs.label);
      input.setAttribute('aria-label', 'Time break label');
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'time-break-remove';
      remove.title = 'Remove time jump (keeps the writing)';
      remove.setAttribute('aria-label', 'Remove time jump (keeps the writing)');
      remove.innerHTML = '<i class="bi bi-x-lg" aria-hidden="true"></i>';
      head.append(icon, input, remove);

      const content = document.createElement('div');
      content.className = 'time-break-content';
      const foot = document.createElement('div');
      foot.className = 'time-break-end';
      foot.contentEditable = 'false';
      foot.textContent = 'End time jump';
      dom.append(head, content, foot);

      const position = () => (typeof getPos === 'function' ? getPos() : undefined);
      const commit = () => {
        const pos = position();
        const label = normaliseTimeLabel(input.value);
        input.value = label;
        if (pos === undefined || label === current.attrs.label) return;
        editor.view.dispatch(editor.state.tr.setNodeMarkup(pos, undefined, { ...current.attrs, label }));
      };
      input.addEventListener('keydown', (event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          input.blur();
        } else if (event.key === 'Escape') {
          event.preventDefault();
          input.value = String(current.attrs.label);
          input.blur();
        }
      });
      input.addEventListener('blur', commit);
      remove.addEventListener('click', (event) => {
        event.preventDefault();
        const pos = position();
        if (pos !== undefined) editor.commands.removeTimeBreak(pos);
        editor.commands.focus();
      });

      return {
        dom,
        contentDOM: content,
        update(updated) {
          if (updated.type !== current.type) return false;
          current = updated;
          dom.setAttribute('data-label', String(updated.attrs.label));
          if (document.activeElement !== input) input.value = String(updated.attrs.label);
          return true;
        },
        stopEvent: (event) => head.contains(event.target as globalThis.Node),
        // Changes inside the label row and the end line are the view's own.
        ignoreMutation: (mutation) => !content.contains(mutation.target as globalThis.Node)
      };
    };
  }
});
