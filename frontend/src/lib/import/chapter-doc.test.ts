// Chapter documents from imported blocks, read back the way the editor reads
// them: the stored bytes applied to a fresh Yjs document by the real `yjs`,
// and its fragment bound back to ProseMirror JSON.
import { yXmlFragmentToProsemirrorJSON } from '@tiptap/y-tiptap';
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';

import { chapterContentBytes } from './chapter-doc';
import { planChapters, type ImportBlock, type ImportRun } from './import-model';

type Flags = Partial<Omit<ImportRun, 'text'>>;
const run = (text: string, flags: Flags = {}): ImportRun => ({
  text,
  bold: false,
  italic: false,
  underline: false,
  strike: false,
  superscript: false,
  subscript: false,
  ...flags
});
const block = (runs: ImportRun[], extra: Partial<ImportBlock> = {}): ImportBlock => ({
  text: runs.map((r) => r.text).join(''),
  runs,
  style: 'Normal',
  pageBreakBefore: false,
  isHeading: false,
  ...extra
});

function readBack(bytes: Uint8Array) {
  const ydoc = new Y.Doc();
  try {
    Y.applyUpdate(ydoc, bytes);
    return yXmlFragmentToProsemirrorJSON(ydoc.getXmlFragment('prosemirror'));
  } finally {
    ydoc.destroy();
  }
}

const paragraph = (...content: object[]) => ({ type: 'paragraph', content });
const text = (t: string, ...marks: string[]) => (marks.length ? { type: 'text', text: t, marks: marks.map((type) => ({ type })) } : { type: 'text', text: t });

describe('the chapter builder', () => {
  it('writes runs with their marks in a fixed order and drops blank blocks', () => {
    const blocks = [
      block([run('Plain '), run('all', { subscript: true, superscript: true, strike: true, underline: true, italic: true, bold: true }), run(''), run(' end', { italic: true })]),
      block([], { text: '' }),
      block([run('   ')], { text: '   ' }),
      block([], { text: 'From text only' }),
      block([run('Quoted', { bold: true })], { style: 'Quote' })
    ];
    expect(readBack(chapterContentBytes(blocks))).toEqual({
      type: 'doc',
      content: [
        paragraph(text('Plain '), text('all', 'bold', 'italic', 'underline', 'strike', 'superscript', 'subscript'), text(' end', 'italic')),
        paragraph(text('From text only')),
        paragraph(text('Quoted', 'bold'))
      ]
    });
  });

  // Any heading, by flag or by style name, is one plain line at level 1.
  const headings: [string, ImportBlock][] = [
    ['a Heading3 style', block([run('Deep', { bold: true })], { style: 'Heading3' })],
    ['a heading flag with formatted runs', block([run('Big '), run('Title', { italic: true })], { style: 'Title', isHeading: true })]
  ];
  it.each(headings)('writes %s as a level-1 heading of plain text', (_, b) => {
    expect(readBack(chapterContentBytes([b]))).toEqual({
      type: 'doc',
      content: [{ type: 'heading', attrs: { level: 1 }, content: [text(b.text)] }]
    });
  });

  it('stores a chapter without text as one empty paragraph', () => {
    const empty = { type: 'doc', content: [{ type: 'paragraph' }] };
    expect(readBack(chapterContentBytes([]))).toEqual(empty);
    expect(readBack(chapterContentBytes([block([], { text: ' \t' })]))).toEqual(empty);
  });

  it('leaves a first block equal to the title out, and keeps it after a rename', () => {
    const blocks = [block([run('Chapter One')], { isHeading: true }), block([run('It began.')])];
    const [kept] = planChapters([{ blockIndex: 0, source: 'heading', title: 'Chapter One' }], blocks);
    expect(readBack(chapterContentBytes(kept.blocks)).content).toEqual([paragraph(text('It began.'))]);
    const [renamed] = planChapters([{ blockIndex: 0, source: 'heading', title: 'Beginnings' }], blocks);
    expect(readBack(chapterContentBytes(renamed.blocks)).content).toEqual([
      { type: 'heading', attrs: { level: 1 }, content: [text('Chapter One')] },
      paragraph(text('It began.'))
    ]);
  });

  it('writes one update that a fresh document applies whole', () => {
    const bytes = chapterContentBytes([block([run('One')]), block([run('Two')])]);
    const ydoc = new Y.Doc();
    Y.applyUpdate(ydoc, bytes);
    expect(ydoc.getXmlFragment('prosemirror').length).toBe(2);
    // Applying it again changes nothing: the bytes are a whole state.
    Y.applyUpdate(ydoc, bytes);
    expect(ydoc.getXmlFragment('prosemirror').length).toBe(2);
    ydoc.destroy();
  });
});
