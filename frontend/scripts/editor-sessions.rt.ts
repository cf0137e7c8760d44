// Scripted editing sessions over the real chapter editor. Each ends in
// encodeYDoc; the bytes and the editor's own readings (its mirror of the
// plain text and its word count) are written to $QWL_ROUNDTRIP_OUT for the
// back end's reader to compare. Sessions reopen their document as a new
// editor (a new Yjs client) part of the way through, type with the typing
// helpers on, format, restructure, undo and delete.
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { it } from 'vitest';
import { getSchema } from '@tiptap/core';

import { ChapterEditor, schemaExtensions } from '../src/lib/editor/chapter-editor';
import { encodeYDoc } from '../src/lib/editor/ydoc';
import { headlessEditor, typeText, pressKey } from '../src/lib/editor/testing';
import { LEAF } from '../src/lib/editor/smart-typing';
// @ts-expect-error plain JavaScript shared with the oracle tools
import { schemaShape } from '../../tools/editor-roundtrip/schema-shape.mjs';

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
    writeFileSync(path.join(out, `session-${s}.json`), JSON.stringify({ text, words: ed.countWords() }));
    ed.destroy();
  }
});
