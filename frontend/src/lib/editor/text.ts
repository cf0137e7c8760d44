// The editor's own readings of its document: the word count it shows and
// reports, its mirror of the back end's plain text with a map back to editor
// positions, and the text of a selection. Unlike the back end they read the
// document as shown, tracked insertions included.
import type { Node as PMNode } from '@tiptap/pm/model';

const WORD = /[\p{L}\p{N}]+(?:[’'\-][\p{L}\p{N}]+)*/gu;

// The text of everything under a node, nested blocks joined with nothing
// between them; leaves (hard breaks, markers, rules) add nothing.
function nodeText(node: PMNode): string {
  if (node.isText) return node.text ?? '';
  let out = '';
  node.descendants((child) => {
    if (child.isText) out += child.text ?? '';
    return true;
  });
  return out;
}

/** Words in a text by the editor's rule: letter and number runs, one joiner between two runs. */
export function countTextWords(text: string): number {
  let n = 0;
  WORD.lastIndex = 0;
  while (WORD.exec(text) !== null) n++;
  return n;
}

/** The editor's word count of its document. */
export function countDocumentWords(doc: PMNode): number {
  let text = '';
  doc.forEach((node) => {
    text += nodeText(node) + '\n';
  });
  return countTextWords(text);
}

export interface TextWithPositions {
  text: string;
  /** One editor position per UTF-16 unit of `text`. */
  posMap: number[];
}

/**
 * The editor's mirror of the chapter plain text: top-level blocks with two
 * line feeds before every block after the first text, and for each unit the
 * editor position it came from (a separator maps to its block's offset).
 */
export function editorTextWithPositions(doc: PMNode): TextWithPositions {
  let text = '';
  const posMap: number[] = [];
  let index = 0;
  doc.forEach((node, offset) => {
    if (index > 0 && text !== '') {
      text += '\n\n';
      posMap.push(offset, offset);
    }
    index++;
    if (node.isText) {
      const t = node.text ?? '';
      text += t;
      for (let i = 0; i < t.length; i++) posMap.push(offset + i);
      return;
    }
    node.descendants((child, pos) => {
      if (!child.isText) return true;
      const t = child.text ?? '';
      text += t;
      for (let i = 0; i < t.length; i++) posMap.push(offset + 1 + pos + i);
      return false;
    });
  });
  return { text, posMap };
}

/** The text between two positions, blocks separated by one space, leaves adding nothing. */
export function selectedText(doc: PMNode, from: number, to: number): string {
  if (to <= from) return '';
  return doc.textBetween(from, to, ' ', () => '');
}
