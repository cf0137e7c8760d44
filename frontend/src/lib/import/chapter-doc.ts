// Chapter documents made from imported blocks. The schema names the nodes
// and marks exactly as the editor's content documents do, so the editor and
// the back end's document readers read an imported chapter like any other.
// A document exists only while its bytes are made: the caller stores them and
// nothing keeps the Yjs document alive.
import { Schema, type Mark, type Node as PMNode } from '@tiptap/pm/model';
import { prosemirrorToYDoc } from '@tiptap/y-tiptap';
import * as Y from 'yjs';

import { FRAGMENT } from '$lib/editor/ydoc';
import type { ImportBlock, ImportRun } from './import-model';

/** The run flags in the order their marks are written. */
export const MARK_ORDER = ['bold', 'italic', 'underline', 'strike', 'superscript', 'subscript'] as const;

export const importSchema = new Schema({
  nodes: {
    doc: { content: 'block+' },
    paragraph: { group: 'block', content: 'inline*', toDOM: () => ['p', 0] },
    heading: {
      group: 'block',
      attrs: { level: { default: 1 } },
      content: 'inline*',
      toDOM: (node) => [`h${node.attrs.level}`, 0]
    },
    text: { group: 'inline' }
  },
  marks: {
    bold: { toDOM: () => ['strong', 0] },
    italic: { toDOM: () => ['em', 0] },
    underline: { toDOM: () => ['u', 0] },
    strike: { toDOM: () => ['s', 0] },
    superscript: { toDOM: () => ['sup', 0] },
    subscript: { toDOM: () => ['sub', 0] }
  }
});

const HEADING_STYLES = new Set(['Heading1', 'Heading2', 'Heading3']);

function isHeadingBlock(block: ImportBlock): boolean {
  return block.isHeading || HEADING_STYLES.has(block.style);
}

function runMarks(run: ImportRun): Mark[] {
  return MARK_ORDER.filter((flag) => run[flag]).map((flag) => importSchema.marks[flag].create());
}

function blockNode(block: ImportBlock): PMNode {
  // A heading keeps its words only: the chapter's headings are one plain line.
  if (isHeadingBlock(block)) return importSchema.nodes.heading.create({ level: 1 }, importSchema.text(block.text));
  const texts = block.runs.filter((run) => run.text !== '').map((run) => importSchema.text(run.text, runMarks(run)));
  return importSchema.nodes.paragraph.create(null, texts.length > 0 ? texts : importSchema.text(block.text));
}

/** The ProseMirror document of one chapter's blocks; blank blocks are left out. */
export function chapterDocument(blocks: ImportBlock[]): PMNode {
  const nodes = blocks.filter((b) => b.text.trim() !== '').map(blockNode);
  if (nodes.length === 0) nodes.push(importSchema.nodes.paragraph.create());
  return importSchema.nodes.doc.create(null, nodes);
}

/** The stored form of a chapter's blocks: one version-1 update of a fresh document's whole state. */
export function chapterContentBytes(blocks: ImportBlock[]): Uint8Array {
  const ydoc = prosemirrorToYDoc(chapterDocument(blocks), FRAGMENT);
  try {
    return Y.encodeStateAsUpdate(ydoc);
  } finally {
    ydoc.destroy();
  }
}
