// @vitest-environment happy-dom
// Rejecting every change joins a block created by a split back into the block
// before only where the two fit together; the back end's plain text reads the
// same documents the same way (its table uses the same cases).
import type { JSONContent } from '@tiptap/core';
import { expect, it } from 'vitest';
import { headlessEditor, setDoc } from './testing';
import { editorTextWithPositions } from './text';

const inserted = {
  dataTracked: { changeId: 'c1', authorId: 'author', authorName: 'You', authorColor: '#367d2b', timestamp: '2024-01-01T00:00:00.000Z', originalType: 'paragraphInserted' }
};
type MarkJSON = { type: string; attrs?: Record<string, unknown> };
const t = (text: string, ...marks: MarkJSON[]): JSONContent => ({ type: 'text', text, ...(marks.length ? { marks } : {}) });
const added = (text: string) => t(text, { type: 'insertion', attrs: { changeId: 'c2' } });
const p = (...content: JSONContent[]): JSONContent => ({ type: 'paragraph', content });
const ins = (block: JSONContent): JSONContent => ({ ...block, attrs: { ...block.attrs, ...inserted } });
const br: JSONContent = { type: 'hardBreak' };
const li = (...content: JSONContent[]): JSONContent => ({ type: 'listItem', content });
const bullet = (...content: JSONContent[]): JSONContent => ({ type: 'bulletList', content });
const ordered = (...content: JSONContent[]): JSONContent => ({ type: 'orderedList', content });
const code = (...content: JSONContent[]): JSONContent => ({ type: 'codeBlock', content });
const quote = (...content: JSONContent[]): JSONContent => ({ type: 'blockquote', content });

const cases: [string, string, JSONContent[]][] = [
  ['two splits of one paragraph', 'ABC', [p(t('A')), ins(p(t('B'))), ins(p(t('C')))]],
  ['a paragraph after a list', 'x\n\ny', [bullet(li(p(t('x')))), ins(p(t('y')))]],
  ['a paragraph after a heading', 'Title rest', [{ type: 'heading', attrs: { level: 1 }, content: [t('Title')] }, ins(p(t(' rest')))]],
  ['plain text into a code block', 'let xy\nz', [code(t('let x')), ins(p(t('y'), br, t('z')))]],
  ['bold text after a code block', 'let x\n\ny', [code(t('let x')), ins(p(t('y', { type: 'bold' })))]],
  ['inserted text after a code block', 'let x\n\ny', [code(t('let x')), ins(p(t('y'), added('new')))]],
  ['a code block into a paragraph', 'abc', [p(t('a')), ins(code(t('b\nc')))]],
  ['only inserted text, joining nothing', 'x\n\nz', [bullet(li(p(t('x')))), ins(p(added('new'), br)), p(t('z'))]],
  ["a note's anchor keeps the block", 'x\n\n', [bullet(li(p(t('x')))), ins(p(added('new'), { type: 'noteMarker', attrs: { commentId: 3 } }))]],
  ['lists and quotations', 'ab\n\ncd', [bullet(li(p(t('a')))), ins(ordered(li(p(t('b'))))), quote(p(t('c'))), ins(quote(p(t('d'))))]]
];

it.each(cases)('%s', (_name, text, content) => {
  const ed = headlessEditor();
  try {
    setDoc(ed, content);
    expect(ed.editor.commands.rejectAll()).toBe(true);
    expect(editorTextWithPositions(ed.editor.state.doc).text).toBe(text);
  } finally {
    // A live view's DOM observer would otherwise fire after the test's
    // document is gone.
    ed.destroy();
  }
});
