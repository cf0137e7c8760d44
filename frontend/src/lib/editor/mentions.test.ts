// @vitest-environment happy-dom
// Mention marks and go-to-text: the pure rules (positions, looks, nearest
// occurrence) and the scan loop of a headless editor against a fake host.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { findNearestOccurrence, findOccurrences, foldNeedle, mentionMarks, scalarToIndex, type EntityMatch, type FindOptions } from './mentions';
import { currentMarks } from './entity-highlight';
import { ChapterEditor, SCAN_DELAY_MS, SPELL_DELAY_MS, type MentionOptions } from './chapter-editor';
import { headlessEditor, setDoc, p, t, typeText } from './testing';
import { editorTextWithPositions } from './text';
import { FakeHost } from '$lib/testing/fake-host';
import { scanText } from '$lib/api';

describe('findNearestOccurrence', () => {
  // [text, needle, hint, options, expected]
  const cases: [string, string, unknown, Parameters<typeof findNearestOccurrence>[3], [number, number] | null][] = [
    ['', 'a', 0, {}, null],
    ['abc', '', 0, {}, null],
    // equal distance before and after the hint: the earlier one
    ['cat..cat..cat', 'cat', 5, {}, [5, 8]],
    ['cat....cat', 'cat', 2, {}, [0, 3]], // distances 2 and 5
    ['xcat..cat', 'cat', 5, {}, [6, 9]], // distances 4 and 1
    ['cat++cat', 'cat', 2.5, {}, [0, 3]], // 2.5 and 2.5: the earlier
    // a hint that is no number counts as 0
    ['ab ab', 'ab', 'x', {}, [0, 2]],
    // both passes: exact first, lower-cased only when the exact one finds nothing
    ['Anna anna', 'anna', 0, {}, [5, 9]],
    ['ANNA', 'anna', 0, {}, [0, 4]],
    ['ANNA', 'anna', 0, { caseSensitive: true }, null],
    ['Anna anna', 'anna', 0, { caseSensitive: false }, [0, 4]],
    // whole words by ASCII word characters only
    ['cats cat', 'cat', 0, { wholeWord: true }, [5, 8]],
    ['cat_x', 'cat', 0, { wholeWord: true }, null],
    ['écat cat', 'cat', 0, { wholeWord: true }, [1, 4]],
    ['cats', 'cat', 0, { wholeWord: true }, null],
    // overlapping occurrences all count
    ['aaaa', 'aa', 2, {}, [2, 4]],
    ['aaa', 'aa', 1, {}, [1, 3]],
    ['door, door and door', 'door', 12, {}, [15, 19]],
    ['door, door and door', 'door', 7, {}, [6, 10]],
    ['door', 'window', 0, {}, null]
  ];
  it.each(cases)('%j / %j near %j %j', (text, needle, hint, options, expected) => {
    expect(findNearestOccurrence(text, needle, hint, options)).toEqual(expected);
  });
});

describe('findNearestOccurrence through case folding', () => {
  // Lower-casing may change a text's length before the match (İ becomes i and
  // a combining dot above); the occurrence is still given in indexes of the
  // original text, and covers whole characters of it.
  // [why, text, needle, hint, options, expected]
  const cases: [string, string, string, number, FindOptions, [number, number] | null][] = [
    ['İ before the match grows by one when lowered', 'İzmir met Anna.', 'anna', 0, { caseSensitive: false }, [10, 14]],
    ['İ before the match, standard mode (no flag)', 'İzmir met ANNA.', 'anna', 0, {}, [10, 14]],
    ['İ before the match, whole word', 'İİİ annabel anna', 'anna', 0, { caseSensitive: false, wholeWord: true }, [12, 16]],
    ['the needle holds İ itself', 'in İSTANBUL now', 'İstanbul', 0, { caseSensitive: false }, [3, 11]],
    ['the lowered i of İ alone is no i', 'İ', 'i', 0, { caseSensitive: false }, null],
    ['ß stays one character', 'Die Straße und STRASSE', 'straße', 0, { caseSensitive: false }, [4, 10]],
    ['ß before the match', 'Maß ANNA', 'anna', 0, { caseSensitive: false }, [4, 8]],
    ['ǅ (title case) matches ǆ and Ǆ', 'ǄAK ǅak ǆak', 'ǆak', 5, { caseSensitive: false }, [4, 7]],
    ['a combining accent before the match', 'Jose\u0301 met ANNA', 'anna', 0, { caseSensitive: false }, [10, 14]],
    ['a combining accent inside the match', 'JOSE\u0301 and jose\u0301', 'jose\u0301', 0, { caseSensitive: false }, [0, 5]],
    ['an emoji before the match', '😀 Anna 😀 ANNA', 'anna', 9, { caseSensitive: false }, [11, 15]],
    ['an emoji and İ before the match', '😀İ Anna', 'ANNA', 0, { caseSensitive: false }, [4, 8]],
    ['final sigma reads as sigma', 'ΟΔΟΣ οδος', 'οδοσ', 0, { caseSensitive: false }, [0, 4]],
    ['exact pass first: the exact one wins though farther', 'anna Anna', 'Anna', 0, {}, [5, 9]],
    ['case-sensitive finds nothing in another case', 'İzmir ANNA', 'anna', 0, { caseSensitive: true }, null]
  ];
  it.each(cases)('%s', (_why, text, needle, hint, options, expected) => {
    const hit = findNearestOccurrence(text, needle, hint, options);
    expect(hit).toEqual(expected);
    if (hit) expect(foldNeedle(text.slice(hit[0], hit[1]))).toBe(foldNeedle(needle));
  });

  it('lists every occurrence in text order, in original indexes', () => {
    expect(findOccurrences('İ anna ß ANNA Anna', 'anna', { caseSensitive: false })).toEqual([
      [2, 6],
      [9, 13],
      [14, 18]
    ]);
    expect(findOccurrences('anna', 'anna', { caseSensitive: true })).toEqual([[0, 4]]);
  });
});

const match = (over: Partial<EntityMatch>): EntityMatch => ({
  entity_id: 1,
  entity_name: 'Anna',
  entity_type: 'character',
  color: '#2d6a5e',
  matched_text: 'Anna',
  start: 0,
  end: 4,
  context: '',
  ...over
});

describe('mention marks', () => {
  const identity = (text: string) => Array.from({ length: text.length }, (_, i) => i + 1);

  it('converts character positions past an emoji to string indexes', () => {
    const text = '😀 Anna met Bob.';
    expect(scalarToIndex(text, 2)).toBe(3);
    expect(scalarToIndex('a😀b', 2)).toBe(3);
    expect(scalarToIndex('abc', 2)).toBe(2);
    const [m] = mentionMarks([match({ start: 2, end: 6 })], text, identity(text), new Set());
    expect(text.slice(m.from - 1, m.to - 1)).toBe('Anna');
  });

  it('skips mentions outside the text or empty after conversion', () => {
    const text = 'Anna';
    const marks = mentionMarks(
      [match({ start: 4, end: 6 }), match({ start: 2, end: 9 }), match({ start: 3, end: 3 }), match({ start: -1, end: 2 }), match({ start: 0, end: 4 })],
      text,
      identity(text),
      new Set()
    );
    expect(marks.map((m) => [m.from, m.to])).toEqual([[1, 5]]);
  });

  // [viewed set, expected look, background alpha, border alpha, rounded]
  const looks: [number[], string, string, string, string][] = [
    [[1], 'viewed', '33', '99', '2px'],
    [[2], 'dimmed', '0f', '40', '0'],
    [[], 'plain', '26', '99', '0']
  ];
  it.each(looks)('with entities %j viewed the look is %s', (viewed, look, bg, border, radius) => {
    const [m] = mentionMarks([match({})], 'Anna', identity('Anna'), new Set(viewed));
    expect(m.look).toBe(look);
    expect(m.style).toContain(`background-color: #2d6a5e${bg}`);
    expect(m.style).toContain(`border-bottom: 2px solid #2d6a5e${border}`);
    expect(m.style).toContain(`border-radius: ${radius}`);
    expect(m.className).toBe('entity-mark entity-type-character');
  });

  it.each(['red', 'url(http://127.0.0.1:9/x)', '#abc', ''])('puts no colour %j into a style', (color) => {
    const [m] = mentionMarks([match({ color })], 'Anna', identity('Anna'), new Set());
    expect(m.style).not.toContain(color || '#');
    expect(m.color).toBe('');
  });
});

// ---- the scan loop of a headless editor ---------------------------------------------------

describe('scanning the open chapter', () => {
  let host: FakeHost;
  let replies: ((value: unknown) => void)[];
  const editors: ChapterEditor[] = [];

  beforeEach(() => {
    vi.useFakeTimers();
    replies = [];
    host = new FakeHost().install();
    // Each scan waits until the test answers it.
    host.on('scan_text', () => new Promise((resolve) => replies.push(resolve)));
  });
  afterEach(() => {
    while (editors.length) editors.pop()!.destroy();
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  function make(extra: Partial<MentionOptions> = {}, onChange?: () => void) {
    const mentions: MentionOptions = { scan: (text) => scanText(text), viewed: () => new Set([1]), firstScanDelay: 50, ...extra };
    const ed = headlessEditor({ mentions, onChange });
    editors.push(ed);
    return ed;
  }

  /** The reply `scan_text` would give for Anna in the editor's current text. */
  function annaReply(ed: ChapterEditor) {
    const text = ed.textWithPositions().text;
    const start = [...text.slice(0, text.indexOf('Anna'))].length;
    return [match({ start, end: start + 4 })];
  }

  const shown = (ed: ChapterEditor) => currentMarks(ed.editor.state).map((m) => ed.editor.state.doc.textBetween(m.from, m.to));

  it('sends nothing for an empty or blank chapter', async () => {
    const ed = make();
    await vi.advanceTimersByTimeAsync(500);
    setDoc(ed, [p(t('   '))]);
    await vi.advanceTimersByTimeAsync(500);
    expect(host.callsOf('scan_text')).toEqual([]);
    expect(shown(ed)).toEqual([]);
  });

  it('waits for a pause of 400 ms in the typing', async () => {
    const ed = make();
    await vi.advanceTimersByTimeAsync(100);
    for (const ch of 'Anna met Bob') {
      typeText(ed, ch);
      await vi.advanceTimersByTimeAsync(SCAN_DELAY_MS - 50);
    }
    expect(host.callsOf('scan_text')).toEqual([]);
    await vi.advanceTimersByTimeAsync(60);
    expect(host.callsOf('scan_text')).toEqual([{ text: 'Anna met Bob' }]);
  });

  it('drops a reply that comes after a further edit; the old marks move with the text', async () => {
    const ed = make();
    setDoc(ed, [p(t('Anna met Bob.'))]);
    await vi.advanceTimersByTimeAsync(SCAN_DELAY_MS);
    replies.shift()!(annaReply(ed));
    await vi.advanceTimersByTimeAsync(0);
    expect(shown(ed)).toEqual(['Anna']);

    // A second scan is sent, then the writer types before it answers.
    ed.editor.commands.setTextSelection(1);
    typeText(ed, 'So ');
    expect(shown(ed)).toEqual(['Anna']);
    await vi.advanceTimersByTimeAsync(SCAN_DELAY_MS);
    expect(host.callsOf('scan_text')).toHaveLength(2);
    // The writer types and takes it back: the text is as sent, yet it changed.
    typeText(ed, 'x');
    ed.editor.commands.deleteRange({ from: 4, to: 5 });
    expect(ed.textWithPositions().text).toBe('So Anna met Bob.');
    replies.shift()!([match({ start: 3, end: 7 }), match({ start: 12, end: 15, entity_id: 2, entity_name: 'Bob' })]);
    await vi.advanceTimersByTimeAsync(0);
    // The stale reply is not applied: Anna is still marked, at its new place, Bob is not.
    expect(shown(ed)).toEqual(['Anna']);
  });

  it('settles after a reply: neither applying nor restyling marks asks for another scan', async () => {
    const ed = make({ checkSpelling: async () => [] });
    setDoc(ed, [p(t('Anna met Bob.'))]);
    await vi.advanceTimersByTimeAsync(SCAN_DELAY_MS);
    expect(host.callsOf('scan_text')).toHaveLength(1);
    replies.shift()!(annaReply(ed));
    await vi.advanceTimersByTimeAsync(0);
    ed.refreshMarks();
    await vi.advanceTimersByTimeAsync(SCAN_DELAY_MS + SPELL_DELAY_MS + 5000);
    expect(host.callsOf('scan_text')).toHaveLength(1);
    expect(shown(ed)).toEqual(['Anna']);
    // The next edit scans again, once.
    typeText(ed, '!');
    await vi.advanceTimersByTimeAsync(SCAN_DELAY_MS + 5000);
    expect(host.callsOf('scan_text')).toHaveLength(2);
  });

  it('keeps the marks and logs when the scan fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const ed = make();
    setDoc(ed, [p(t('Anna met Bob.'))]);
    await vi.advanceTimersByTimeAsync(SCAN_DELAY_MS);
    replies.shift()!(annaReply(ed));
    await vi.advanceTimersByTimeAsync(0);
    host.fail('scan_text', 'No project open');
    await ed.rescan();
    expect(errors).toHaveBeenCalledWith('[scan] error:', 'No project open');
    expect(shown(ed)).toEqual(['Anna']);
    errors.mockRestore();
  });

  it('lays one mark over a name split into bold and italic pieces', async () => {
    const ed = make();
    setDoc(ed, [p(t('Hello '), t('An', ['bold']), t('na', ['italic']), t(' here'))]);
    await vi.advanceTimersByTimeAsync(SCAN_DELAY_MS);
    replies.shift()!([match({ start: 6, end: 10 })]);
    await vi.advanceTimersByTimeAsync(0);
    const marks = currentMarks(ed.editor.state);
    expect(marks).toHaveLength(1);
    expect(ed.editor.state.doc.textBetween(marks[0].from, marks[0].to)).toBe('Anna');
  });

  it('marks neither undo steps nor saves', async () => {
    const changes = vi.fn();
    const ed = make({}, changes);
    typeText(ed, 'Anna');
    await vi.advanceTimersByTimeAsync(SCAN_DELAY_MS);
    const before = changes.mock.calls.length;
    const bytes = ed.encode();
    replies.shift()!(annaReply(ed));
    await vi.advanceTimersByTimeAsync(0);
    expect(shown(ed)).toEqual(['Anna']);
    expect(changes.mock.calls.length).toBe(before);
    expect(ed.encode()).toEqual(bytes);
    // One undo takes back the typing, not a marking.
    ed.editor.commands.undo();
    expect(ed.editor.state.doc.textContent).toBe('');
  });

  it('runs the spell pass 1,200 ms after a reply, with the mentions left out', async () => {
    const check = vi.fn(async () => []);
    const ed = make({ checkSpelling: check });
    setDoc(ed, [p(t('Anna met Bob.'))]);
    await vi.advanceTimersByTimeAsync(SCAN_DELAY_MS);
    replies.shift()!(annaReply(ed));
    await vi.advanceTimersByTimeAsync(SPELL_DELAY_MS - 10);
    expect(check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(20);
    expect(check).toHaveBeenCalledWith(['met', 'bob']);
  });

  it('restyles the shown marks when highlighting is switched', async () => {
    let viewed = new Set([1]);
    const ed = make({ viewed: () => viewed });
    setDoc(ed, [p(t('Anna'))]);
    await vi.advanceTimersByTimeAsync(SCAN_DELAY_MS);
    replies.shift()!(annaReply(ed));
    await vi.advanceTimersByTimeAsync(0);
    viewed = new Set([7]);
    ed.refreshMarks();
    const [m] = currentMarks(ed.editor.state);
    expect(m.spec.entityId).toBe(1);
    expect(ed.editor.view.dom.querySelector('.entity-mark')?.getAttribute('style')).toContain('#2d6a5e0f');
  });

  it('resolves the anchors it creates back to the same range', () => {
    const ed = make();
    setDoc(ed, [p(t('One two three')), p(t('four'))]);
    const range = ed.createRelativePositions(5, 8)!;
    expect(ed.resolveRelativePositions(range.yStart, range.yEnd)).toEqual({ from: 5, to: 8 });
    ed.editor.commands.setTextSelection(1);
    typeText(ed, 'Oh ');
    const moved = ed.resolveRelativePositions(range.yStart, range.yEnd)!;
    expect(ed.textBetween(moved.from, moved.to)).toBe('two');
    expect(editorTextWithPositions(ed.editor.state.doc).text).toBe('Oh One two three\n\nfour');
  });
});
