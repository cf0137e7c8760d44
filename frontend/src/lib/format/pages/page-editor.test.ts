// @vitest-environment happy-dom
// The rich-text page editor over a real editor: what it opens, what it
// saves, and how a paste arrives.
import { afterEach, describe, expect, it } from 'vitest';
import { Slice } from '@tiptap/pm/model';
import type { Editor } from '@tiptap/core';
import { richTextStartDoc } from './content';
import { createPageEditor, pageContentReadable, pageDocumentText } from './page-editor';

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

function open(content: string): Editor {
  editor = createPageEditor(document.createElement('div'), richTextStartDoc(content), () => {});
  return editor;
}

const p = (text?: string, attrs: Record<string, unknown> = { textAlign: null }) =>
  text === undefined ? { type: 'paragraph', attrs } : { type: 'paragraph', attrs, content: [{ type: 'text', text }] };

function paste(e: Editor, data: Record<string, string>): boolean {
  const event = { clipboardData: { getData: (type: string) => data[type] ?? '' } } as unknown as ClipboardEvent;
  return Boolean(e.view.someProp('handlePaste', (handle) => handle(e.view, event, Slice.empty)));
}

describe('the rich-text page editor', () => {
  it('an old plain-text page opens as paragraphs and is saved as a JSON document', () => {
    const saved = JSON.parse(pageDocumentText(open('To my mother\n\nand father')));
    expect(saved).toEqual({ type: 'doc', content: [p('To my mother'), p('and father')] });
  });

  it('a stored document keeps its images, widths, marks, fonts and alignment', () => {
    const stored = {
      type: 'doc',
      content: [
        {
          type: 'paragraph',
          attrs: { textAlign: 'center' },
          content: [{ type: 'text', text: 'Big', marks: [{ type: 'bold' }, { type: 'textStyle', attrs: { fontFamily: 'Gentium', fontSize: '24pt', color: null, lineHeight: null, backgroundColor: null } }] }]
        },
        { type: 'image', attrs: { imageId: 12, alt: 'map.png', width: '320px' } }
      ]
    };
    const saved = JSON.parse(pageDocumentText(open(JSON.stringify(stored))));
    expect(saved.content[0].attrs).toEqual({ textAlign: 'center' });
    expect(saved.content[0].content[0].marks).toEqual(
      expect.arrayContaining([{ type: 'bold' }, { type: 'textStyle', attrs: expect.objectContaining({ fontFamily: 'Gentium', fontSize: '24pt' }) }])
    );
    expect(saved.content[1]).toEqual({ type: 'image', attrs: { imageId: 12, alt: 'map.png', width: '320px' } });
  });

  it.each([
    ['plain lines become paragraphs', { 'text/plain': 'one\r\ntwo\n\nfour' }, [p('one'), p('two'), p(), p('four')]],
    ['formatting of the pasted content is dropped', { 'text/plain': 'bold words', 'text/html': '<b>bold words</b>' }, [p('bold words')]]
  ])('a paste: %s', (_name, data, content) => {
    const e = open('');
    expect(paste(e, data)).toBe(true);
    const saved = JSON.parse(pageDocumentText(e));
    expect(saved.content).toEqual(content);
  });

  it('a paste without plain text is left to the editor', () => {
    expect(paste(open(''), { 'text/html': '<img src="x">' })).toBe(false);
  });
});

describe('a stored page the editor cannot show', () => {
  it('is told apart, so it is never opened empty and saved over', () => {
    const cases: [string, unknown, boolean][] = [
      ['plain paragraphs', richTextStartDoc('One.\n\nTwo.'), true],
      ['an empty page', richTextStartDoc(''), true],
      ['a heading, which pages do not have', { type: 'doc', content: [{ type: 'heading', attrs: { level: 1 }, content: [{ type: 'text', text: 'Title' }] }] }, false],
      ['an unknown mark', { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'x', marks: [{ type: 'glow' }] }] }] }, false],
      ['text straight in the document', { type: 'doc', content: [{ type: 'text', text: 'loose' }] }, false]
    ];
    for (const [name, doc, readable] of cases) expect(pageContentReadable(doc as never), name).toBe(readable);
  });
});
