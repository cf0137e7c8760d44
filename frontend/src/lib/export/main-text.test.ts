import { describe, expect, it } from 'vitest';

import { isInsertedBlock, mainTextDoc, type PMJson } from './main-text';

const INS = { dataTracked: { changeId: 'b', originalType: 'paragraphInserted' } };
const ins = (text: string): PMJson => ({ type: 'text', text, marks: [{ type: 'insertion', attrs: { changeId: 'c' } }] });
const t = (text: string, ...marks: string[]): PMJson => ({ type: 'text', text, ...(marks.length ? { marks: marks.map((type) => ({ type })) } : {}) });
const block = (type: string, content: PMJson[], inserted = false): PMJson => ({ type, ...(inserted ? { attrs: INS } : {}), content });
const br: PMJson = { type: 'hardBreak' };
const item = (text: string): PMJson => block('listItem', [block('paragraph', [t(text)])]);

// The document written back as a short text: blocks by "|", a block's
// type first, its inline content after ":".
function shape(doc: PMJson): string {
  const inline = (n: PMJson): string =>
    n.type === 'text' ? `${n.text}${n.marks ? `<${n.marks.map((m) => m.type).join(',')}>` : ''}` : n.type === 'hardBreak' ? '⏎' : `[${n.type}${n.content ? `:${n.content.map(inline).join('')}` : ''}]`;
  return (doc.content ?? []).map((b) => `${b.type}:${(b.content ?? []).map(inline).join('')}`).join('|');
}

describe('mainTextDoc', () => {
  it.each<[string, PMJson[], string]>([
    ['untracked text is left alone', [block('paragraph', [t('a', 'bold'), t('b')])], 'paragraph:a<bold>b'],
    ['deletions and format changes lose their marks', [block('paragraph', [{ type: 'text', text: 'd', marks: [{ type: 'deletion' }, { type: 'italic' }] }, { type: 'text', text: 'f', marks: [{ type: 'formatChange', attrs: { formatAdded: 'bold' } }, { type: 'bold' }] }])], 'paragraph:d<italic>f<bold>'],
    ['split text joins a paragraph', [block('paragraph', [t('one '), ins('new')]), block('paragraph', [t('two')], true)], 'paragraph:one two'],
    ['split text joins a heading', [block('heading', [t('H')]), block('paragraph', [t('x')], true)], 'heading:Hx'],
    ['plain split text joins a code block, breaks as line feeds', [block('codeBlock', [t('a')]), block('paragraph', [t('b'), br, t('c')], true)], 'codeBlock:ab\nc'],
    ['inserted text keeps a split out of a code block', [block('codeBlock', [t('a')]), block('paragraph', [t('b'), ins('z')], true)], 'codeBlock:a|paragraph:b'],
    ['formatted split text stays out of a code block', [block('codeBlock', [t('a')]), block('paragraph', [t('b', 'bold')], true)], 'codeBlock:a|paragraph:b<bold>'],
    ['an undone format counts as plain', [block('codeBlock', [t('a')]), block('paragraph', [{ type: 'text', text: 'b', marks: [{ type: 'formatChange', attrs: { formatAdded: 'bold' } }, { type: 'bold' }] }], true)], 'codeBlock:ab'],
    ['a code block joins a paragraph without its line feeds', [block('paragraph', [t('p')]), block('codeBlock', [t('x\ny')], true)], 'paragraph:pxy'],
    ['lists join lists', [block('bulletList', [item('a')]), block('orderedList', [item('b')], true)], 'bulletList:[listItem:[paragraph:a]][listItem:[paragraph:b]]'],
    ['a quotation joins a time break', [block('timeBreak', [block('paragraph', [t('a')])]), block('blockquote', [block('paragraph', [t('q')])], true)], 'timeBreak:[paragraph:a][paragraph:q]'],
    ['an empty inserted block after a list goes', [block('bulletList', [item('a')]), block('paragraph', [ins('all new'), br], true)], 'bulletList:[listItem:[paragraph:a]]'],
    ['main text after a list stays its own block', [block('bulletList', [item('a')]), block('paragraph', [t('m')], true)], 'bulletList:[listItem:[paragraph:a]]|paragraph:m'],
    ['a marker keeps an inserted block', [block('bulletList', [item('a')]), block('paragraph', [ins('n'), { type: 'noteMarker' }], true)], 'bulletList:[listItem:[paragraph:a]]|paragraph:[noteMarker]'],
    ['the only block stays', [block('paragraph', [ins('n')], true)], 'paragraph:'],
    ['splits undo last first', [block('paragraph', [t('a')]), block('paragraph', [t('b')], true), block('paragraph', [t('c')], true)], 'paragraph:abc'],
    ['what joined a dropped block goes with it', [block('bulletList', [item('a')]), block('paragraph', [ins('x')], true), block('paragraph', [ins('y')], true)], 'bulletList:[listItem:[paragraph:a]]'],
    ['a removed boundary is not joined', [block('paragraph', [t('a')]), { type: 'paragraph', attrs: { dataTracked: { originalType: 'boundaryDeleted' } }, content: [t('b')] }], 'paragraph:a|paragraph:b']
  ])('%s', (_name, content, expected) => {
    const doc = { type: 'doc', content };
    const before = JSON.stringify(doc);
    expect(shape(mainTextDoc(doc))).toBe(expected);
    expect(JSON.stringify(doc)).toBe(before);
  });

  it.each<[unknown, boolean]>([
    [{ originalType: 'paragraphInserted' }, true],
    ['{"originalType":"paragraphInserted"}', true],
    [[{ paragraphInserted: 1 }], true],
    [{ originalType: 'boundaryDeleted' }, false],
    [null, false],
    [undefined, false]
  ])('dataTracked %j marks an inserted block: %s', (value, inserted) => {
    expect(isInsertedBlock({ type: 'paragraph', attrs: { dataTracked: value } })).toBe(inserted);
  });
});
