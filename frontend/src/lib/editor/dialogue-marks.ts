// The Dialogue Detection marks: every span the back end takes for quoted
// dialogue, drawn over the open chapter as decorations. Like the mention
// marks they never touch the document: a new set replaces the old one in a
// transaction that changes neither text nor selection and stays out of the
// undo history; between two sets the marks follow the edits.
import { Extension } from '@tiptap/core';
import type { Node as PMNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import type { TextWithPositions } from './text';
import './dialogue-marks.css';

export const QUOTE_CLASS = 'debug-highlight-quote';
export const INNER_CLASS = 'debug-highlight-inner';

export interface DialogueRange {
  from: number;
  to: number;
  className: string;
}

/**
 * The editor text with one table entry per Unicode scalar value, the unit
 * the back end counts positions in: a character beyond U+FFFF (an emoji)
 * takes one entry, so every later mark lands on its own character. Each
 * entry is the editor position of the scalar's first code unit.
 */
export function scalarTextMap(map: TextWithPositions): { text: string; table: number[] } {
  const table: number[] = [];
  const { text, posMap } = map;
  for (let i = 0; i < text.length; ) {
    table.push(posMap[i]);
    const cp = text.codePointAt(i) ?? 0;
    i += cp > 0xffff ? 2 : 1;
  }
  return { text, table };
}

/** The marks of the spans: each quotation mark, and the text between them. */
export function dialogueRanges(spans: unknown, table: readonly number[]): DialogueRange[] {
  if (!Array.isArray(spans)) return [];
  const out: DialogueRange[] = [];
  for (const span of spans) {
    if (typeof span !== 'object' || span === null) continue;
    const s = (span as { char_start?: unknown }).char_start;
    const end = (span as { char_end?: unknown }).char_end;
    if (typeof s !== 'number' || typeof end !== 'number') continue;
    const l = end - 1;
    if (!(s >= 0 && s < table.length) || !(l >= 0 && l < table.length) || !Number.isInteger(s) || !Number.isInteger(l)) continue;
    out.push({ from: table[s], to: table[s] + 1, className: QUOTE_CLASS });
    if (s + 1 < l) out.push({ from: table[s + 1], to: table[l - 1] + 1, className: INNER_CLASS });
    out.push({ from: table[l], to: table[l] + 1, className: QUOTE_CLASS });
  }
  return out;
}

export const dialogueMarksKey = new PluginKey<DecorationSet>('dialogueMarks');

export function buildDialogueSet(doc: PMNode, ranges: readonly DialogueRange[]): DecorationSet {
  const size = doc.content.size;
  const decorations = ranges
    .filter((r) => r.from >= 0 && r.to <= size && r.to > r.from)
    .map((r) => Decoration.inline(r.from, r.to, { class: r.className }));
  return DecorationSet.create(doc, decorations);
}

/** The transaction that replaces every dialogue mark with `ranges` (an empty list removes them all). */
export function dialogueMarksTr(state: EditorState, ranges: readonly DialogueRange[]): Transaction {
  return state.tr.setMeta(dialogueMarksKey, buildDialogueSet(state.doc, ranges)).setMeta('addToHistory', false);
}

export const DialogueMarks = Extension.create({
  name: 'dialogueMarks',
  addProseMirrorPlugins() {
    return [
      new Plugin<DecorationSet>({
        key: dialogueMarksKey,
        state: {
          init: () => DecorationSet.empty,
          apply(tr, set) {
            const next = tr.getMeta(dialogueMarksKey) as DecorationSet | undefined;
            if (next) return next;
            return tr.docChanged ? set.map(tr.mapping, tr.doc) : set;
          }
        },
        props: {
          decorations: (state) => dialogueMarksKey.getState(state)
        }
      })
    ];
  }
});
