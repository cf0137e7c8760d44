// Scripted editing sessions over the real chapter editor. Each ends in
// encodeYDoc; the bytes, the editor's own readings (its mirror of the plain
// text and its word count) and the chapter's EPUB body are written to
// $QWL_ROUNDTRIP_OUT for the back end's reader to compare. Sessions reopen their document as a new
// editor (a new Yjs client) part of the way through, type with the typing
// helpers on, format, restructure, undo and delete.
//
// Tracked sessions edit in suggest mode (typing, Backspace, Delete, new
// paragraphs, replacements, pastes, formatting, accepting and rejecting
// single changes) and are saved with their changes open. The back end reads
// main, so what they are compared with is the editor's own readings of the
// same bytes after rejecting every change.
//
// A split inside a paragraph's text (Enter or a pasted line break with text
// after the caret) puts main text into an inserted block; the reader joins
// that text to the block before wherever rejecting the split joins it, and
// keeps it a block of its own where it does not (after a list, say). Such
// splits, and pushing the join of a paragraph into an inserted one, are made
// unless QWL_ROUNDTRIP_MIDSPLIT=0.
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { it } from 'vitest';
import { getSchema } from '@tiptap/core';

import { ChapterEditor, schemaExtensions } from '../src/lib/editor/chapter-editor';
import { encodeYDoc } from '../src/lib/editor/ydoc';
import { headlessEditor, typeText, pressKey, pasteText } from '../src/lib/editor/testing';
import { buildBranchChangeList } from '../src/lib/editor/branch';
import { acceptChangeSteps, rejectChangeSteps } from '../src/lib/editor/track-review';
import type { Node as PMNode } from '@tiptap/pm/model';
import type { Transaction } from '@tiptap/pm/state';
import { LEAF } from '../src/lib/editor/smart-typing';
import { chapterToHtml } from '../src/lib/export/epub-html';
// @ts-expect-error plain JavaScript shared with the oracle tools
import { schemaShape } from '../../tools/oracles/editor-roundtrip/schema-shape.mjs';

const out = process.env.QWL_ROUNDTRIP_OUT ?? path.join(tmpdir(), 'qwl-editor-sessions');
mkdirSync(out, { recursive: true });

// A small seeded generator, so every run writes the same sessions.
function rng(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { next, int: (n: number) => Math.floor(next() * n), pick: <T>(xs: T[]) => xs[Math.floor(next() * xs.length)] };
}

// Words both counts agree on (no doubled joiners, no joiner at a word's end).
const WORDS = [
  'the', 'night', 'was', 'cold', 'and', 'she', 'walked', 'home', 'alone', "don't", 'well-known', 'it’s', 'café',
  'naïve', 'Zürich', 'straße', 'Ωμέγα', 'Москва', '東京', 'مرحبا', '١٢٣', '1984', '3.14', 'x_y', '😀', '👩‍👩‍👧',
  '𝒜𝒷𝒸', 'i', "i'm", 'said', '"quoted"', "'single'", 'well,', 'then.', 'Why?', 'No!', '(aside)', '…'
];

// A position the writer could put the caret at: never between the two
// halves of a surrogate pair.
function caretPos(ed: ChapterEditor, pos: number): number {
  const doc = ed.editor.state.doc;
  const at = Math.max(0, Math.min(pos, doc.content.size));
  const resolved = doc.resolve(at);
  if (!resolved.parent.isTextblock) return at;
  const text = resolved.parent.textBetween(0, resolved.parent.content.size, undefined, LEAF);
  const code = text.charCodeAt(resolved.parentOffset - 1);
  return code >= 0xd800 && code <= 0xdbff ? at - 1 : at;
}

function phrase(r: ReturnType<typeof rng>, n: number): string {
  const words: string[] = [];
  for (let i = 0; i < n; i++) words.push(r.pick(WORDS));
  return words.join(' ');
}

function reopen(ed: ChapterEditor): ChapterEditor {
  const bytes = encodeYDoc(ed.ydoc);
  ed.destroy();
  return headlessEditor({ content: bytes });
}

function endOfDoc(ed: ChapterEditor) {
  ed.editor.commands.focus('end');
}

type Step = (ed: ChapterEditor, r: ReturnType<typeof rng>) => void;

const STEPS: Step[] = [
  (ed, r) => typeText(ed, phrase(r, 1 + r.int(8)) + ' '),
  (ed, r) => {
    pressKey(ed, 'Enter');
    typeText(ed, phrase(r, 1 + r.int(6)));
  },
  (ed) => ed.editor.chain().setTextSelection({ from: 1, to: caretPos(ed, Math.min(6, ed.editor.state.doc.content.size - 1)) }).toggleBold().run(),
  // typed, the two hyphens become an em dash that both counts agree on
  (ed) => typeText(ed, ' a--b '),
  (ed, r) => ed.editor.chain().setTextAlign(r.pick(['left', 'center', 'right', 'justify'])).run(),
  (ed, r) => ed.editor.chain().toggleHeading({ level: (1 + r.int(4)) as 1 | 2 | 3 | 4 }).run(),
  (ed) => ed.editor.chain().toggleBulletList().run(),
  (ed) => ed.editor.chain().toggleOrderedList().run(),
  (ed) => ed.editor.chain().toggleBlockquote().run(),
  (ed) => {
    endOfDoc(ed);
    ed.editor.commands.setHorizontalRule();
  },
  (ed, r) => {
    endOfDoc(ed);
    if (ed.editor.commands.insertTimeBreak(r.pick([null, 'Ten years later', '  ']))) typeText(ed, phrase(r, 3));
  },
  (ed) => ed.editor.commands.setHardBreak(),
  (ed, r) => {
    const size = ed.editor.state.doc.content.size;
    const pos = caretPos(ed, 1 + r.int(Math.max(1, size - 2)));
    try {
      ed.insertNoteMarker(pos, 1 + r.int(50), r.int(6));
    } catch {
      // not a place for an inline node
    }
  },
  (ed, r) => {
    ed.editor.commands.insertContent({ type: 'stateMarker', attrs: { stateId: 1 + r.int(9), stateType: 'fact' } });
  },
  (ed, r) => {
    const size = ed.editor.state.doc.content.size;
    if (size < 6) return;
    const from = caretPos(ed, 1 + r.int(size - 4));
    const to = caretPos(ed, Math.min(size - 1, from + 1 + r.int(8)));
    ed.editor.chain().setTextSelection({ from, to }).deleteSelection().run();
  },
  (ed) => ed.editor.commands.undo(),
  (ed, r) => {
    endOfDoc(ed);
    ed.editor.commands.insertContent(`<p>Pasted <em>${phrase(r, 3)}</em> and <s>struck</s> <sup>2</sup><sub>x</sub></p>`);
  },
  (ed, r) => {
    // a tracked deletion keeps its text in both readings
    const size = ed.editor.state.doc.content.size;
    if (size < 4) return;
    const from = caretPos(ed, 1 + r.int(size - 3));
    ed.editor
      .chain()
      .setTextSelection({ from, to: caretPos(ed, from + 2) })
      .setMark('deletion', { changeId: `ch_${r.int(1e6)}`, authorId: 'author', authorName: 'You', authorColor: '#367d2b', timestamp: '2024-01-01T00:00:00.000Z' })
      .run();
  },
  (ed) => endOfDoc(ed)
];

// ---- tracked sessions ----------------------------------------------------------------

function suggest(ed: ChapterEditor): ChapterEditor {
  ed.editor.commands.setSuggestMode();
  return ed;
}

/** Caret at the start or the end of the textblock it is in. */
function toBlockEdge(ed: ChapterEditor, end: boolean): boolean {
  const $pos = ed.editor.state.selection.$from;
  if (!$pos.parent.isTextblock) return false;
  ed.editor.commands.setTextSelection(end ? $pos.end() : $pos.start());
  return true;
}

function randomCaret(ed: ChapterEditor, r: ReturnType<typeof rng>) {
  const size = ed.editor.state.doc.content.size;
  ed.editor.commands.setTextSelection(caretPos(ed, 1 + r.int(Math.max(1, size - 1))));
}

function randomRange(ed: ChapterEditor, r: ReturnType<typeof rng>): boolean {
  const size = ed.editor.state.doc.content.size;
  if (size < 6) return false;
  const from = caretPos(ed, 1 + r.int(size - 4));
  const to = caretPos(ed, Math.min(size - 1, from + 1 + r.int(14)));
  if (to <= from) return false;
  ed.editor.commands.setTextSelection({ from, to });
  return !ed.editor.state.selection.empty;
}

/** The change ids of one row of the Branch panel: what the writer pushes or discards at once. */
function randomRow(ed: ChapterEditor, r: ReturnType<typeof rng>): string[] | null {
  const rows = buildBranchChangeList(ed.editor.state.doc);
  return rows.length ? r.pick(rows).changeIds : null;
}

const MIDSPLIT = process.env.QWL_ROUNDTRIP_MIDSPLIT !== '0';

/** Whether an inserted block holds text that is not itself inserted (main text). */
function mainTextInInsertedBlock(doc: PMNode): boolean {
  let found = false;
  doc.descendants((node) => {
    if (found || node.isInline) return false;
    const tracked = node.attrs.dataTracked as { originalType?: string } | null;
    if (tracked?.originalType === 'paragraphInserted') {
      node.descendants((child) => {
        if (child.isText && !child.marks.some((m) => m.type.name === 'insertion')) found = true;
        return !found;
      });
    }
    return !found;
  });
  return found;
}

/**
 * Pushes or discards one panel row. Accepting the join of a paragraph into
 * an inserted one moves main text into an inserted block too; with
 * QWL_ROUNDTRIP_MIDSPLIT=0 such a row is left as it is.
 */
function review(ed: ChapterEditor, ids: string[] | null, steps: (tr: Transaction, id: string) => boolean): void {
  if (!ids) return;
  const tr = ed.editor.state.tr;
  for (const id of ids) steps(tr, id);
  if (!MIDSPLIT && mainTextInInsertedBlock(tr.doc)) return;
  const accept = steps === acceptChangeSteps;
  for (const id of ids) (accept ? ed.editor.commands.acceptChange(id) : ed.editor.commands.rejectChange(id));
}

const TRACKED_STEPS: Step[] = [
  (ed, r) => typeText(ed, phrase(r, 1 + r.int(6)) + ' '),
  (ed, r) => {
    for (let i = 1 + r.int(4); i > 0; i--) pressKey(ed, 'Backspace');
  },
  (ed, r) => {
    for (let i = 1 + r.int(4); i > 0; i--) pressKey(ed, 'Delete');
  },
  (ed, r) => {
    // A new paragraph after the current one.
    if (!toBlockEdge(ed, true)) return;
    pressKey(ed, 'Enter');
    typeText(ed, phrase(r, 1 + r.int(5)));
  },
  (ed) => {
    // An empty paragraph before the current one.
    if (toBlockEdge(ed, false)) pressKey(ed, 'Enter');
  },
  (ed, r) => {
    if (randomRange(ed, r)) typeText(ed, phrase(r, 1 + r.int(3)));
  },
  (ed, r) => {
    if (randomRange(ed, r)) pressKey(ed, r.pick(['Backspace', 'Delete']));
  },
  (ed, r) => {
    if (randomRange(ed, r)) ed.editor.chain().toggleBold().run();
  },
  (ed, r) => {
    if (!toBlockEdge(ed, true)) return;
    pasteText(ed, `${phrase(r, 2)}\n${phrase(r, 1 + r.int(3))}${r.int(3) === 0 ? '\n' : ''}`);
  },
  (ed, r) => pasteText(ed, phrase(r, 1 + r.int(3))),
  (ed, r) => review(ed, randomRow(ed, r), acceptChangeSteps),
  (ed, r) => review(ed, randomRow(ed, r), rejectChangeSteps),
  (ed) => ed.editor.commands.undo(),
  (ed, r) => randomCaret(ed, r),
  (ed, r) => randomCaret(ed, r),
  (ed) => pressKey(ed, 'Enter', { shiftKey: true }),
  (ed, r) => ed.editor.chain().toggleHeading({ level: (1 + r.int(4)) as 1 | 2 | 3 | 4 }).run(),
  (ed) => ed.editor.chain().toggleBulletList().run(),
  ...(MIDSPLIT
    ? [
        (ed: ChapterEditor, r: ReturnType<typeof rng>) => {
          randomCaret(ed, r);
          pressKey(ed, 'Enter');
        },
        (ed: ChapterEditor, r: ReturnType<typeof rng>) => {
          randomCaret(ed, r);
          pasteText(ed, `${phrase(r, 1)}\n${phrase(r, 1)}`);
        },
        (ed: ChapterEditor, r: ReturnType<typeof rng>) => {
          if (randomRange(ed, r)) pressKey(ed, 'Enter');
        }
      ]
    : [])
];

it('writes the tracked sessions', () => {
  const SESSIONS = Number(process.env.QWL_ROUNDTRIP_TRACKED ?? process.env.QWL_ROUNDTRIP_SESSIONS ?? 40);
  for (let s = 0; s < SESSIONS; s++) {
    const r = rng(5000 + s);
    let ed = headlessEditor();
    // Main text first, untracked.
    for (let i = 3 + r.int(6); i > 0; i--) {
      try {
        r.pick(STEPS.slice(0, 3))(ed, r);
      } catch {
        // a step that does not apply where the cursor is changes nothing
      }
    }
    suggest(ed);
    const steps = 15 + r.int(40);
    for (let i = 0; i < steps; i++) {
      if (r.int(12) === 0) ed = suggest(reopen(ed));
      try {
        r.pick(TRACKED_STEPS)(ed, r);
      } catch {
        // a step that does not apply where the cursor is changes nothing
      }
    }
    const bytes = encodeYDoc(ed.ydoc);
    ed.destroy();
    // The editor's readings of main: the same bytes with every change rejected.
    const main = headlessEditor({ content: bytes });
    main.editor.commands.rejectAll();
    const { text } = main.textWithPositions();
    writeFileSync(path.join(out, `tracked-${s}.ydoc`), bytes);
    const html = chapterToHtml({ id: -1 - s, updated_at: 'tracked', content: bytes });
    writeFileSync(path.join(out, `tracked-${s}.json`), JSON.stringify({ text, words: main.countWords(), html }));
    main.destroy();
  }
});

it('writes the sessions', () => {
  writeFileSync(path.join(out, 'editor-schema.json'), JSON.stringify(schemaShape(getSchema(schemaExtensions())), null, 1) + '\n');
  const SESSIONS = Number(process.env.QWL_ROUNDTRIP_SESSIONS ?? 40);
  for (let s = 0; s < SESSIONS; s++) {
    const r = rng(1000 + s);
    let ed = headlessEditor();
    const steps = 10 + r.int(40);
    for (let i = 0; i < steps; i++) {
      if (r.int(12) === 0) ed = reopen(ed);
      try {
        r.pick(STEPS)(ed, r);
      } catch {
        // a step that does not apply where the cursor is changes nothing
      }
    }
    const bytes = encodeYDoc(ed.ydoc);
    const { text } = ed.textWithPositions();
    writeFileSync(path.join(out, `session-${s}.ydoc`), bytes);
    const html = chapterToHtml({ id: s, updated_at: 'session', content: bytes });
    writeFileSync(path.join(out, `session-${s}.json`), JSON.stringify({ text, words: ed.countWords(), html }));
    ed.destroy();
  }
});
