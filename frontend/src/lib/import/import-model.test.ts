// The import window's model: the title from the manuscript's path, editing
// breaks, the confirmation before detection runs again, the problem list, the
// zoom and the labels.
import { describe, expect, it } from 'vitest';

import {
  blockHeightEstimate,
  chapterCountLabel,
  cutUtf16,
  importButtonLabel,
  importProblems,
  insertBreak,
  manuscriptLineHeight,
  mustConfirmMethodChange,
  planChapters,
  problemsHeading,
  removeBreak,
  renameBreak,
  selectorValue,
  START_ZOOM,
  titleFromPath,
  zoomAfterWheel,
  zoomPercent,
  type ImportBlock,
  type ImportBreak
} from './import-model';

function block(text: string, extra: Partial<ImportBlock> = {}): ImportBlock {
  const runs = text.trim() === '' ? [] : [{ text, bold: false, italic: false, underline: false, strike: false, superscript: false, subscript: false }];
  return { text, runs, style: 'Normal', pageBreakBefore: false, isHeading: false, ...extra };
}

const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(' ');
const brk = (blockIndex: number, title: string, source = 'heading'): ImportBreak => ({ blockIndex, source, title });

describe('the title from the manuscript path', () => {
  const cases: [string, string][] = [
    ['/home/ann/Drafts/The Long Tide.docx', 'The Long Tide'],
    ['C:\\Users\\ann\\Drafts\\Winter Road.odt', 'Winter Road'],
    ['/mixed\\sep/Book.Epub', 'Book'],
    ['/home/ann/LOUD.DOCX', 'LOUD'],
    ['/home/ann/notes.docx.txt', 'notes.docx.txt'],
    ['/home/ann/two.docx.docx', 'two.docx'],
    ['/home/ann/Drafts/', 'Imported manuscript'],
    ['', 'Imported manuscript'],
    ['.odt', '']
  ];
  it.each(cases)('%j gives %j', (path, title) => expect(titleFromPath(path)).toBe(title));
});

describe('editing breaks', () => {
  const blocks = [block('Chapter One'), block('Text.'), block('   '), block('  Where the river bends  '), block('More.')];

  it('inserts a manual break titled by the trimmed block text, in block order', () => {
    const out = insertBreak([brk(0, 'Chapter One'), brk(4, 'Later')], blocks, 3);
    expect(out).toEqual([brk(0, 'Chapter One'), { blockIndex: 3, source: 'manual', title: 'Where the river bends' }, brk(4, 'Later')]);
  });

  it('titles a break before a blank block by the number of breaks, and adds none twice', () => {
    const once = insertBreak([brk(0, 'Chapter One')], blocks, 2);
    expect(once[1]).toEqual({ blockIndex: 2, source: 'manual', title: 'Chapter 2' });
    expect(insertBreak(once, blocks, 2)).toBe(once);
  });

  it('inserts before block 0 too', () => {
    expect(insertBreak([brk(3, 'x')], blocks, 0)[0]).toEqual({ blockIndex: 0, source: 'manual', title: 'Chapter One' });
  });

  // A title is cut at 80 UTF-16 units, but never between the halves of a pair.
  const cuts: [string, string, string][] = [
    ['emoji across units 79–80 stays out whole', 'a'.repeat(79) + '😀tail', 'a'.repeat(79)],
    ['emoji ending at unit 80 stays in', 'a'.repeat(78) + '😀tail', 'a'.repeat(78) + '😀'],
    ['80 plain units are kept', 'b'.repeat(80) + 'c', 'b'.repeat(80)],
    ['short text is unchanged', 'short', 'short']
  ];
  it.each(cuts)('%s', (_, text, title) => {
    expect(cutUtf16(text, 80)).toBe(title);
    expect(insertBreak([], [block(text)], 0)[0].title).toBe(title);
  });

  it('removes and renames only the break at the block', () => {
    const list = [brk(0, 'A'), brk(2, 'B')];
    expect(removeBreak(list, 2)).toEqual([brk(0, 'A')]);
    expect(renameBreak(list, 0, 'Prologue')).toEqual([brk(0, 'Prologue'), brk(2, 'B')]);
    expect(list).toEqual([brk(0, 'A'), brk(2, 'B')]);
  });
});

describe('asking before detection runs again', () => {
  const cases: [string, ImportBreak[], string, boolean][] = [
    ['a detection-made manual break under page_break', [brk(0, 'A', 'manual'), brk(4, 'B', 'page_break')], 'page_break', true],
    ['the fallback break after "none"', [brk(0, 'Chapter 1', 'manual')], 'none', true],
    ['a manual break under auto', [brk(0, 'A', 'manual')], 'auto', false],
    ['no manual break', [brk(0, 'A'), brk(3, 'B')], 'heading', false]
  ];
  it.each(cases)('%s', (_, breaks, method, ask) => expect(mustConfirmMethodChange(breaks, method)).toBe(ask));

  it('shows no choice for a method that is none of the five', () => {
    expect(selectorValue('none')).toBe('');
    expect(selectorValue('AUTO')).toBe('');
    expect(selectorValue('blank_lines')).toBe('blank_lines');
  });
});

describe('the problem list', () => {
  const grouped = (n: number) => n.toLocaleString('de-DE');

  // [case, chapter word counts, expected messages]
  const cases: [string, number[], string[]][] = [
    ['199 words is short', [199], ['“Ch 0” is unusually short (199 words)']],
    ['200 and 15,000 words are fine', [200, 15_000], []],
    ['15,001 words is long, with the locale grouping', [15_001], ['“Ch 0” is unusually long (15.001 words) — possibly missed a break']]
  ];
  it.each(cases)('%s', (_, counts, messages) => {
    const blocks: ImportBlock[] = [];
    const breaks: ImportBreak[] = [];
    counts.forEach((n, i) => {
      breaks.push(brk(blocks.length, `Ch ${i}`));
      // The break's own block counts too.
      blocks.push(block(words(1)), block(''), block(words(n - 1)));
    });
    expect(importProblems(breaks, blocks, grouped).map((p) => p.message)).toEqual(messages);
  });

  it('counts runs of characters between any white space', () => {
    const blocks = [block(`${words(150)}\u00a0x\u3000y`), block(`\t${words(47)}\n`)];
    expect(importProblems([brk(0, 'Short')], blocks).map((p) => p.message)).toEqual(['“Short” is unusually short (199 words)']);
  });

  it('lists titles that are empty or one unit long, with the short chapter first', () => {
    const blocks = [block(words(300)), block(words(300)), block(words(10)), block(words(300))];
    const breaks = [brk(0, ''), brk(1, 'Q'), brk(2, '😀'), brk(3, 'OK')];
    expect(importProblems(breaks, blocks).map((p) => [p.blockIndex, p.message])).toEqual([
      [0, 'Chapter at block 0 has no title'],
      [1, 'Chapter at block 1 has no title'],
      [2, '“😀” is unusually short (10 words)']
    ]);
  });

  it('warns about text before the first chapter', () => {
    const big = words(250);
    expect(importProblems([brk(1, 'One')], [block('Title page'), block(big)]).map((p) => p.message)).toEqual([
      '1 block before the first chapter will not be imported'
    ]);
    const two = importProblems([brk(2, 'One')], [block('a'), block(''), block(big)]);
    expect(two).toEqual([{ blockIndex: 0, message: '2 blocks before the first chapter will not be imported' }]);
  });

  it('is empty without breaks or blocks', () => {
    expect(importProblems([], [block('x')])).toEqual([]);
    expect(importProblems([brk(0, 'A')], [])).toEqual([]);
  });

  it('heads the list in the singular and the plural', () => {
    expect(problemsHeading(1)).toBe('⚠ 1 thing to check');
    expect(problemsHeading(2)).toBe('⚠ 2 things to check');
  });
});

describe('chapters from breaks', () => {
  const blocks = [block('Front matter'), block('Chapter One', { isHeading: true }), block('Text one.'), block('Chapter Two'), block('Text two.')];

  it('takes each break to the next, leaves out text before the first and a first block equal to the title', () => {
    const plans = planChapters([brk(3, ' Chapter Two '), brk(1, 'Chapter One')], blocks);
    expect(plans.map((p) => [p.title, p.blocks.map((b) => b.text)])).toEqual([
      ['Chapter One', ['Text one.']],
      [' Chapter Two ', ['Text two.']]
    ]);
  });

  it('keeps the heading after a rename and numbers an untitled chapter by its place', () => {
    const plans = planChapters([brk(1, 'The Start'), brk(3, '')], blocks);
    expect(plans.map((p) => [p.title, p.blocks.map((b) => b.text)])).toEqual([
      ['The Start', ['Chapter One', 'Text one.']],
      ['Chapter 2', ['Chapter Two', 'Text two.']]
    ]);
  });
});

describe('zoom and labels', () => {
  it('starts at 85 % and stops at 0.15 and 1.6', () => {
    expect(zoomPercent(START_ZOOM)).toBe('85%');
    let z = START_ZOOM;
    for (let i = 0; i < 40; i++) z = zoomAfterWheel(z, 120);
    expect(z).toBe(0.15);
    expect(zoomAfterWheel(z, 0)).toBe(0.2);
    for (let i = 0; i < 40; i++) z = zoomAfterWheel(z, -3);
    expect(z).toBe(1.6);
    expect(zoomPercent(z)).toBe('160%');
    expect(zoomAfterWheel(START_ZOOM, 1)).toBe(0.8);
    expect(manuscriptLineHeight(1)).toBeCloseTo(1.75);
  });

  it('guesses a block taller for more text, a larger zoom and a break bar above it', () => {
    // 100 % zoom: 16 px text, 77 characters a line, 1.75 line height.
    expect(blockHeightEstimate('', 1, false)).toBeCloseTo(16 * 1.75 + 6.4 + 14.4);
    expect(blockHeightEstimate('x'.repeat(77), 1, false)).toBeCloseTo(16 * 1.75 + 6.4 + 14.4);
    expect(blockHeightEstimate('x'.repeat(78), 1, false)).toBeCloseTo(2 * 16 * 1.75 + 6.4 + 14.4);
    expect(blockHeightEstimate('x', 1, true) - blockHeightEstimate('x', 1, false)).toBeCloseTo(3.2 * 13.6 - 14.4);
    // Half the zoom: half the text size and twice the characters a line.
    expect(blockHeightEstimate('x'.repeat(154), 0.5, false)).toBeCloseTo(8 * 1.6 + 3.2 + 14.4);
  });

  it('counts chapters in the singular and the plural', () => {
    expect(chapterCountLabel(1)).toBe('1 chapter');
    expect(chapterCountLabel(0)).toBe('0 chapters');
    expect(importButtonLabel(1, false)).toBe('Import 1 chapter');
    expect(importButtonLabel(3, false)).toBe('Import 3 chapters');
    expect(importButtonLabel(3, true)).toBe('Importing…');
  });
});
