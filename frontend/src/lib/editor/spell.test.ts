// @vitest-environment happy-dom
// The spelling layer: its pure rules as tables, then its passes in a
// headless editor against a fake host with fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  entityRanges,
  placeMenu,
  sentenceWindow,
  spellMarks,
  spellOccurrences,
  synonymLookup,
  visibleSynonyms,
  wordRuns,
  currentSpellMarks
} from './spell';
import { ChapterEditor, SCAN_DELAY_MS, SPELL_DELAY_MS, type MentionOptions } from './chapter-editor';
import { headlessEditor, setDoc, p, t, typeText } from './testing';
import { FakeHost } from '$lib/testing/fake-host';
import { Decoration } from '@tiptap/pm/view';
import { checkSpelling, scanText } from '$lib/api';

describe('word runs and their forms', () => {
  it.each([
    ['Teh teh', [['Teh', 'teh', 0, 3], ['teh', 'teh', 4, 7]]],
    ["'tis", [['tis', 'tis', 0, 4]]],
    ["dogs'", [['dogs', 'dogs', 0, 5]]],
    ['don’t', [['don’t', 'don’t', 0, 5]]],
    ['x2y', []],
    ["a ' '' b", []],
    ['Ĳssel×Straße', [['Ĳssel×Straße', 'ĳssel×straße', 0, 12]]],
    ['well-known αβγ ok', [['well', 'well', 0, 4], ['known', 'known', 5, 10], ['ok', 'ok', 15, 17]]],
    // Words wholly in capitals (acronyms, shouting, their possessives) are
    // never sent; a capital that starts a word or one inside it is.
    ['NASA and the FBI’s ÉCOLE', [['and', 'and', 5, 8], ['the', 'the', 9, 12]]],
    ["NASA's Nasa McDonald OK", [['Nasa', 'nasa', 7, 11], ['McDonald', 'mcdonald', 12, 20]]],
    ['café naïve déjà', [['café', 'café', 0, 4], ['naïve', 'naïve', 5, 10], ['déjà', 'déjà', 11, 15]]]
  ])('%s', (text, expected) => {
    expect(wordRuns(text).map((r) => [r.word, r.lower, r.start, r.end])).toEqual(expected);
  });
});

describe('the sentence window', () => {
  const text = 'First one. I deposited money at the bank! And more?\nNext line';
  it.each([
    ['bank', 'I deposited money at the bank!'],
    ['First', 'First one.'],
    ['Next', 'Next line'],
    ['more', 'And more?']
  ])('around %s', (word, expected) => {
    const i = text.indexOf(word);
    expect(sentenceWindow(text, i, i + word.length)).toBe(expected);
  });
});

describe('menu placement', () => {
  it.each([
    // x, y, width, height, window width, window height → left, top
    [100, 100, 200, 300, 1000, 800, 100, 100],
    [100, 600, 200, 300, 1000, 800, 100, 300],
    [100, 200, 200, 300, 1000, 400, 100, 92],
    [100, 100, 200, 700, 1000, 600, 100, 8],
    [900, 100, 200, 300, 1000, 800, 700, 100],
    [150, 100, 200, 300, 300, 800, 8, 100],
    [792, 492, 200, 300, 1000, 800, 792, 492]
  ])('(%i, %i) %i×%i in %i×%i', (x, y, w, h, winW, winH, left, top) => {
    expect(placeMenu(x, y, w, h, winW, winH)).toEqual({ left, top });
  });
});

describe('the synonym list', () => {
  const many = Array.from({ length: 120 }, (_, i) => `word${i}`);
  it.each([
    ['', false, 50, 120, 'word0'],
    ['  ', true, 120, 120, 'word0'],
    ['WORD1', false, 31, 31, 'word1'],
    ['word11', false, 11, 11, 'word11'],
    ['zz', false, 0, 0, undefined]
  ])('filter %j, all %s', (filter, all, shown, passing, first) => {
    const v = visibleSynonyms(many, filter, all);
    expect([v.shown.length, v.passing, v.shown[0]]).toEqual([shown, passing, first]);
  });

  it.each([
    ['recieved', true, ['received', 'relieved'], 'It was recieved.', 'received', null],
    ['bank', false, [], 'At the bank.', 'bank', 'At the bank.'],
    ['Teh', true, ['the'], 'Teh cat.', 'the', null],
    ['Ohio', true, ['ohio'], 'In Ohio.', 'ohio', 'In Ohio.'],
    ['zzxq', true, [], 'A zzxq.', 'zzxq', 'A zzxq.'],
    ['bank', false, [], '   ', 'bank', null]
  ])('%s looks up', (subject, misspelled, suggestions, context, word, sent) => {
    expect(synonymLookup(subject, misspelled, suggestions, context)).toEqual({ word, context: sent });
  });
});

// ---- in a headless editor ---------------------------------------------------------------

describe('spell passes', () => {
  let host: FakeHost;
  let scanReply: (text: string) => unknown;
  const editors: ChapterEditor[] = [];

  beforeEach(() => {
    vi.useFakeTimers();
    host = new FakeHost().install();
    scanReply = () => [];
    host.on('scan_text', (a) => scanReply(a.text as string));
    host.on('check_spelling', (a) => (a.words as string[]).filter((w) => ['teh', 'colour'].includes(w)));
  });
  afterEach(() => {
    while (editors.length) editors.pop()!.destroy();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  function make(extra: Partial<MentionOptions> = {}, onTransaction?: () => void, onChange?: () => void) {
    const mentions: MentionOptions = {
      scan: (text) => scanText(text),
      viewed: () => new Set(),
      firstScanDelay: 50,
      checkSpelling: (words) => checkSpelling(words),
      ...extra
    };
    const ed = headlessEditor({ mentions, onTransaction, onChange });
    editors.push(ed);
    return ed;
  }

  const marked = (ed: ChapterEditor) => currentSpellMarks(ed.editor.state).map((m) => ed.editor.state.doc.textBetween(m.from, m.to));
  const words = () => host.callsOf('check_spelling').map((c) => c.words);
  const caretAt = (ed: ChapterEditor, pos: number) => ed.editor.commands.setTextSelection(pos);
  /** Lets the edit's scan run and answer, then the spell timer. */
  const settle = async () => {
    await vi.advanceTimersByTimeAsync(SCAN_DELAY_MS);
    await vi.advanceTimersByTimeAsync(SPELL_DELAY_MS);
  };

  it('sends one check 1,200 ms after the scan reply, and marks the misspelled word', async () => {
    const ed = make();
    setDoc(ed, [p(t('Teh cat sat.'))]);
    caretAt(ed, 9);
    await vi.advanceTimersByTimeAsync(SCAN_DELAY_MS);
    expect(host.callsOf('scan_text')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(SPELL_DELAY_MS - 5);
    expect(words()).toEqual([]);
    await vi.advanceTimersByTimeAsync(10);
    expect(words()).toEqual([['teh', 'cat', 'sat']]);
    expect(marked(ed)).toEqual(['Teh']);
    expect(ed.editor.view.dom.querySelector('.spell-error')?.textContent).toBe('Teh');
    expect(ed.editor.view.dom.getAttribute('spellcheck')).toBe('false');
  });

  it('spares the word the caret ends, and marks every form of a word judged once', async () => {
    const ed = make();
    setDoc(ed, [p(t('teh cat and Teh')), p(t("dogs' teh"))]);
    caretAt(ed, 16);
    await settle();
    expect(words()).toEqual([['teh', 'cat', 'and', 'dogs']]);
    expect(marked(ed)).toEqual(['teh', 'teh']);
    // The next pass over an unchanged text redraws without asking, now with the caret elsewhere.
    caretAt(ed, 6);
    await ed.rescan();
    await vi.advanceTimersByTimeAsync(SPELL_DELAY_MS);
    expect(words()).toHaveLength(1);
    expect(marked(ed)).toEqual(['teh', 'Teh', 'teh']);
  });

  it('installs marks without changing the document or telling the page, and drops the edited word at once', async () => {
    const onTransaction = vi.fn();
    const onChange = vi.fn();
    const ed = make({}, onTransaction, onChange);
    setDoc(ed, [p(t('Teh cat sat. Colour'))]);
    caretAt(ed, 9);
    await vi.advanceTimersByTimeAsync(SCAN_DELAY_MS);
    const [transactions, changes] = [onTransaction.mock.calls.length, onChange.mock.calls.length];
    await vi.advanceTimersByTimeAsync(SPELL_DELAY_MS);
    expect(marked(ed)).toEqual(['Teh', 'Colour']);
    expect([onTransaction.mock.calls.length, onChange.mock.calls.length]).toEqual([transactions, changes]);
    // An edit away from a marked word moves its mark along; one touching it removes it.
    typeText(ed, 'x');
    expect(marked(ed)).toEqual(['Teh', 'Colour']);
    caretAt(ed, 4);
    typeText(ed, 's');
    expect(marked(ed)).toEqual(['Colour']);
    expect(host.callsOf('scan_text')).toHaveLength(1);
  });

  it('judges again only the edited paragraph and keeps the marks elsewhere', async () => {
    host.on('check_spelling', (a) => (a.words as string[]).filter((w) => ['teh', 'colour', 'zorb'].includes(w)));
    const ed = make();
    setDoc(ed, [p(t('Teh cat.')), p(t('A dog ran.')), p(t('Colour and teh.'))]);
    caretAt(ed, 6);
    await settle();
    expect(marked(ed)).toEqual(['Teh', 'Colour', 'teh']);
    const built = vi.spyOn(Decoration, 'inline');
    // "dog" becomes "zorb teh" in the second paragraph.
    ed.editor.view.dispatch(ed.editor.state.tr.insertText('zorb teh', 13, 16));
    caretAt(ed, 6);
    expect(marked(ed)).toEqual(['Teh', 'Colour', 'teh']);
    await settle();
    expect(words()).toEqual([
      ['teh', 'cat', 'dog', 'ran', 'colour', 'and'],
      ['zorb']
    ]);
    expect(marked(ed)).toEqual(['Teh', 'zorb', 'teh', 'Colour', 'teh']);
    // Only the edited paragraph's marks were made anew; the others moved with the edit.
    expect(built.mock.calls.map(([from, to]) => ed.editor.state.doc.textBetween(from, to))).toEqual(['zorb', 'teh']);
    // A split and a join judge the blocks on both sides of the edge.
    ed.editor.view.dispatch(ed.editor.state.tr.split(17));
    await settle();
    expect(marked(ed)).toEqual(['Teh', 'zorb', 'teh', 'Colour', 'teh']);
    ed.editor.view.dispatch(ed.editor.state.tr.join(18));
    await settle();
    expect(marked(ed)).toEqual(['Teh', 'zorb', 'teh', 'Colour', 'teh']);
    expect(words()).toHaveLength(2);
  });

  it('stores nothing from a reply of an older cache epoch', async () => {
    const answers: ((v: unknown) => void)[] = [];
    host.on('check_spelling', () => new Promise((resolve) => answers.push(resolve)));
    const ed = make();
    setDoc(ed, [p(t('Teh cat'))]);
    caretAt(ed, 8);
    await settle();
    expect(answers).toHaveLength(1);
    // The writer adds the word while the check is on its way.
    ed.clearSpellCache();
    answers.shift()!(['teh']);
    await vi.advanceTimersByTimeAsync(0);
    expect(marked(ed)).toEqual([]);
    await ed.rescan();
    await vi.advanceTimersByTimeAsync(SPELL_DELAY_MS);
    expect(words()).toEqual([
      ['teh', 'cat'],
      ['teh', 'cat']
    ]);
    answers.shift()!([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(marked(ed)).toEqual([]);
  });

  it('asks again after a failed check, and logs it', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.fail('check_spelling', 'No project open');
    const ed = make();
    setDoc(ed, [p(t('Teh cat'))]);
    caretAt(ed, 8);
    await settle();
    expect(errors).toHaveBeenCalledWith('[spell] error:', 'No project open');
    host.on('check_spelling', () => ['teh']);
    await ed.rescan();
    await vi.advanceTimersByTimeAsync(SPELL_DELAY_MS);
    expect(words()).toEqual([
      ['teh', 'cat'],
      ['teh', 'cat']
    ]);
    expect(marked(ed)).toEqual(['Teh']);
  });

  it('sends neither scan nor check for a blank chapter', async () => {
    const ed = make();
    setDoc(ed, [p(t('   ')), p()]);
    await settle();
    await vi.advanceTimersByTimeAsync(5000);
    expect([host.callsOf('scan_text'), words()]).toEqual([[], []]);
  });

  it('leaves entity mentions unmarked, with positions counted past an emoji', async () => {
    // "Kethra" starts at character 2 but at UTF-16 index 3.
    scanReply = (text) => {
      const i = [...text].indexOf('K');
      return [{ entity_id: 1, entity_name: 'Kethra', entity_type: 'character', color: '', matched_text: 'Kethra', start: i, end: i + 6, context: '' }];
    };
    host.on('check_spelling', (a) => (a.words as string[]).filter((w) => w !== 'the'));
    const ed = make();
    setDoc(ed, [p(t('😀 Kethra’s Vorn the'))]);
    caretAt(ed, ed.editor.state.doc.content.size);
    await settle();
    expect(words()).toEqual([['vorn', 'the']]);
    expect(marked(ed)).toEqual(['Vorn']);
  });
});

describe('occurrences in a document', () => {
  it('sees a half-bold word as two runs, and underlines the trailing apostrophe', () => {
    const ed = headlessEditor();
    try {
      setDoc(ed, [p(t('Hel'), t('lo', ['bold']), t(" dogs' x2y"))]);
      const { text, posMap } = ed.textWithPositions();
      const groups = spellOccurrences(ed.editor.state.doc, posMap, []);
      expect([...groups.keys()]).toEqual(['hel', 'lo', 'dogs']);
      const marks = spellMarks(groups.get('dogs')!, text.length, posMap, [], null);
      expect(marks.map((m) => ed.editor.state.doc.textBetween(m.from, m.to))).toEqual(["dogs'"]);
    } finally {
      ed.destroy();
    }
  });

  it('converts scalar offsets after an emoji to UTF-16 ranges', () => {
    expect(entityRanges([{ start: 2, end: 8 }, { start: 'x', end: 3 }], '😀 Kethra')).toEqual([{ start: 3, end: 9 }]);
    expect(entityRanges([{ start: 0, end: 4 }], 'Anna')).toEqual([{ start: 0, end: 4 }]);
  });
});
