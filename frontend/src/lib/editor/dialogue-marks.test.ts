// @vitest-environment happy-dom
// Dialogue Detection over a headless editor: the text map sent to the back
// end (one entry per Unicode scalar, block separators mapped to their
// block), the marks made of the spans, and the switch's timing: a rebuild
// 300 ms after the last change, answers after the switch went off dropped.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { headlessEditor, p, setDoc, t, typeText } from './testing';
import { INNER_CLASS, QUOTE_CLASS, dialogueMarksKey, dialogueRanges, scalarTextMap } from './dialogue-marks';
import { DialogueHighlighter } from '$lib/analysis/dialogue-highlighter.svelte';
import type { ChapterEditor } from './chapter-editor';

/** Spans as the back end finds them: curly quotation pairs, counted in scalars. */
function spansOf(text: string): { char_start: number; char_end: number }[] {
  const scalars = [...text];
  const out: { char_start: number; char_end: number }[] = [];
  let open = -1;
  scalars.forEach((ch, i) => {
    if (ch === '“') open = i;
    if (ch === '”' && open >= 0) {
      out.push({ char_start: open, char_end: i + 1 });
      open = -1;
    }
  });
  return out;
}

function marked(ed: ChapterEditor): [string, string][] {
  const set = dialogueMarksKey.getState(ed.editor.state);
  return (set?.find() ?? []).map((d) => [ed.editor.state.doc.textBetween(d.from, d.to), (d as unknown as { type: { attrs: { class: string } } }).type.attrs.class]);
}

describe('dialogue marks', () => {
  let ed: ChapterEditor | null = null;
  afterEach(() => {
    ed?.destroy();
    ed = null;
    vi.useRealTimers();
  });

  it.each([
    ['one paragraph', [p(t('“Hello,” she said.'))], [['“', QUOTE_CLASS], ['Hello,', INNER_CLASS], ['”', QUOTE_CLASS]]],
    ['an emoji before the quote', [p(t('🙂 “Hi,” he said.'))], [['“', QUOTE_CLASS], ['Hi,', INNER_CLASS], ['”', QUOTE_CLASS]]],
    [
      'two paragraphs',
      [p(t('“One.” Then')), p(t('x 🙂 “Two.”'))],
      [['“', QUOTE_CLASS], ['One.', INNER_CLASS], ['”', QUOTE_CLASS], ['“', QUOTE_CLASS], ['Two.', INNER_CLASS], ['”', QUOTE_CLASS]]
    ],
    ['a two-character span has no inner mark', [p(t('a “” b'))], [['“', QUOTE_CLASS], ['”', QUOTE_CLASS]]]
  ])('%s', (_name, content, expected) => {
    ed = headlessEditor();
    setDoc(ed, content);
    const { text, table } = scalarTextMap(ed.textWithPositions());
    expect(table).toHaveLength([...text].length);
    ed.setDialogueMarks(dialogueRanges(spansOf(text), table));
    expect(marked(ed)).toEqual(expected);
  });

  it('maps both units of a block separator to the block', () => {
    ed = headlessEditor();
    setDoc(ed, [p(t('ab')), p(t('cd'))]);
    const { text, table } = scalarTextMap(ed.textWithPositions());
    expect(text).toBe('ab\n\ncd');
    expect(table[2]).toBe(table[3]);
    expect(table[4]).toBe(table[2] + 1);
  });

  it.each([
    ['a start beyond the text', [{ char_start: 40, char_end: 42 }]],
    ['an end beyond the text', [{ char_start: 0, char_end: 99 }]],
    ['not numbers', [{ char_start: 'a', char_end: 2 }]],
    ['not a list', { spans: [] }]
  ])('skips %s', (_name, spans) => {
    expect(dialogueRanges(spans, [1, 2, 3])).toEqual([]);
  });

  it('rebuilds 300 ms after the last change, and drops an answer that comes after the switch went off', async () => {
    vi.useFakeTimers();
    ed = headlessEditor();
    setDoc(ed, [p(t('“Hello,” she said.'))]);
    const editor = ed;
    const sent: string[] = [];
    let hold: (() => void) | null = null;
    const extract = vi.fn(async (text: string) => {
      sent.push(text);
      if (text.includes('HOLD')) await new Promise<void>((r) => (hold = r));
      return spansOf(text);
    });
    const marks = new DialogueHighlighter({ editor: () => editor, hasChapter: () => true, extract });
    await marks.toggle();
    expect(marks.on).toBe(true);
    expect(marked(editor).map((m) => m[0])).toEqual(['“', 'Hello,', '”']);

    editor.editor.commands.setTextSelection(3);
    for (const ch of 'ey') {
      typeText(editor, ch);
      marks.changed();
      vi.advanceTimersByTime(200);
    }
    expect(extract).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(100);
    expect(extract).toHaveBeenCalledTimes(2);
    expect(marked(editor).map((m) => m[0])).toEqual(['“', 'Heyello,', '”']);

    typeText(editor, 'HOLD');
    marks.changed();
    await vi.advanceTimersByTimeAsync(300);
    expect(extract).toHaveBeenCalledTimes(3);
    await marks.toggle();
    expect(marks.on).toBe(false);
    expect(marked(editor)).toEqual([]);
    (hold as (() => void) | null)?.();
    await vi.advanceTimersByTimeAsync(0);
    expect(marked(editor)).toEqual([]);
    marks.dispose();
  });
});
