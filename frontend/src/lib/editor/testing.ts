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

// ---- a short notation for documents with tracked changes -----------------------------
//
// Blocks are separated by "|"; a block starting with "+" was inserted by a
// split ("paragraphInserted"), one starting with "~" had its boundary with
// the block before removed ("boundaryDeleted"). In the text, [+…] is an
// insertion of the editor's author, [o+…] one of another author, [-…] a
// deletion, [+-…] inserted text marked deleted, [f:…] a format change;
// "^" is the caret, "{" and "}" the ends of a selection, "⏎" a line break;
// a block "---" is a scene break.
// Each bracket of the input is its own change; the output starts a new
// bracket wherever the change id changes.

const AUTHOR = { authorId: 'author', authorName: 'You', authorColor: '#367d2b', timestamp: '2024-01-01T00:00:00.000Z' };
const OTHER = { authorId: 'other', authorName: 'Other', authorColor: '#123456', timestamp: '2024-01-01T00:00:00.000Z' };

export interface Notated {
  content: JSONContent[];
  anchor: number;
  head: number;
}

let notationIds = 0;

/** Builds the document and selection a notation describes. */
export function parseNotation(source: string): Notated {
  const content: JSONContent[] = [];
  let offset = 0;
  let anchor = -1;
  let head = -1;
  for (const raw of source.split('|')) {
    if (raw === '---') {
      content.push({ type: 'horizontalRule' });
      offset += 1;
      continue;
    }
    let block = raw;
    const attrs: Record<string, unknown> = {};
    if (block.startsWith('+') || block.startsWith('~')) {
      attrs.dataTracked = { changeId: `blk${++notationIds}`, ...AUTHOR, originalType: block[0] === '+' ? 'paragraphInserted' : 'boundaryDeleted' };
      block = block.slice(1);
    }
    const inline: JSONContent[] = [];
    let pos = offset + 1;
    let i = 0;
    const pushText = (text: string, marks?: JSONContent['marks']) => {
      if (text === '') return;
      inline.push({ type: 'text', text, marks });
      pos += text.length;
    };
    while (i < block.length) {
      const ch = block[i];
      if (ch === '^') {
        anchor = head = pos;
        i++;
      } else if (ch === '{') {
        anchor = pos;
        i++;
      } else if (ch === '}') {
        head = pos;
        i++;
      } else if (ch === '⏎') {
        inline.push({ type: 'hardBreak' });
        pos += 1;
        i++;
      } else if (ch === '[') {
        const close = block.indexOf(']', i);
        let kind: string;
        let text: string;
        if (block.startsWith('[f:', i)) {
          kind = 'f';
          text = block.slice(i + 3, close);
        } else {
          const m = /^\[(o?)(\+-|\+|-)/.exec(block.slice(i))!;
          kind = m[1] + m[2];
          text = block.slice(i + m[0].length, close);
        }
        const id = `c${++notationIds}`;
        const who = kind.startsWith('o') ? OTHER : AUTHOR;
        const marks: JSONContent['marks'] = [];
        if (kind.includes('+')) marks.push({ type: 'insertion', attrs: { changeId: id, ...who } });
        if (kind.includes('-')) marks.push({ type: 'deletion', attrs: { changeId: id, ...who } });
        if (kind === 'f') marks.push({ type: 'formatChange', attrs: { changeId: id, ...who, formatAdded: 'bold' } }, { type: 'bold' });
        pushText(text, marks);
        i = close + 1;
      } else {
        let j = i;
        while (j < block.length && !'^{}[⏎'.includes(block[j])) j++;
        pushText(block.slice(i, j));
        i = j;
      }
    }
    content.push({ type: 'paragraph', attrs, content: inline.length ? inline : undefined });
    offset = pos + 1;
  }
  if (anchor < 0) anchor = head = 1;
  if (head < 0) head = anchor;
  return { content, anchor, head };
}

/** Loads a notation into the editor, selection included. */
export function loadNotation(ed: ChapterEditor, source: string): void {
  const { content, anchor, head } = parseNotation(source);
  setDoc(ed, content);
  ed.editor.commands.setTextSelection({ from: anchor, to: head });
}

function markCode(marks: readonly { type: { name: string }; attrs: Record<string, unknown> }[]): { code: string; id: string } {
  const has = (n: string) => marks.find((m) => m.type.name === n);
  const ins = has('insertion');
  const del = has('deletion');
  const fmt = has('formatChange');
  const owner = ins ?? del ?? fmt;
  if (!owner) return { code: '', id: '' };
  const other = owner.attrs.authorId !== 'author' ? 'o' : '';
  const code = fmt && !ins && !del ? 'f:' : `${other}${ins ? '+' : ''}${del ? '-' : ''}`;
  const id = [ins, del, fmt].map((m) => (m ? String(m.attrs.changeId) : '')).join('/');
  return { code, id };
}

/** Writes the editor's document and selection in the notation. */
export function notation(ed: ChapterEditor): string {
  const state = ed.editor.state;
  const { from, to, empty } = state.selection;
  const blocks: string[] = [];
  state.doc.forEach((block, offset) => {
    if (block.type.name === 'horizontalRule') {
      blocks.push('---');
      return;
    }
    const tracked = block.attrs.dataTracked as { originalType?: string } | null;
    let out = tracked?.originalType === 'paragraphInserted' ? '+' : tracked?.originalType === 'boundaryDeleted' ? '~' : '';
    let open: { code: string; id: string } | null = null;
    const at = (pos: number) => {
      if (empty && pos === from) return '^';
      return (pos === from ? '{' : '') + (pos === to ? '}' : '');
    };
    const close = () => {
      if (open) out += ']';
      open = null;
    };
    block.forEach((child, childOffset) => {
      const start = offset + 1 + childOffset;
      const m = markCode(child.marks);
      const text = child.isText ? child.text! : child.type.name === 'hardBreak' ? '⏎' : '◆';
      const units = child.isText ? [...text].reduce<string[]>((acc, c) => (acc.push(c), acc), []) : [text];
      let pos = start;
      for (const unit of units) {
        const mark = at(pos);
        if (mark) {
          close();
          out += mark;
        }
        if (m.code && (!open || open.id !== m.id)) {
          close();
          out += `[${m.code}`;
          open = m;
        } else if (!m.code) close();
        out += unit;
        pos += child.isText ? unit.length : 1;
      }
    });
    close();
    out += at(offset + 1 + block.content.size);
    blocks.push(out);
  });
  return blocks.join('|');
}

/** Pastes text through the editor's paste handlers, as a clipboard event carrying it would. */
export function pasteText(ed: ChapterEditor, text: string, html = ''): boolean {
  const view = ed.editor.view;
  const data = { getData: (type: string) => (type === 'text/plain' ? text : type === 'text/html' ? html : '') };
  const event = { clipboardData: data, preventDefault() {} } as unknown as ClipboardEvent;
  const slice = view.state.doc.slice(0, 0);
  return view.someProp('handlePaste', (f) => f(view, event, slice)) ?? false;
}
