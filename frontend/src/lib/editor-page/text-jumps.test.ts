// @vitest-environment happy-dom
// Jumps and replacements against a stand-in of the page's open chapters: a
// replacement in a chapter being opened waits for that chapter's editor and
// never changes the previous chapter's text, and a jump to a chapter not
// shown opens it and lands in its own editor when that is shown, once.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChapterEditor } from '$lib/editor/chapter-editor';
import type { ChapterMeta } from '$lib/editor/types';
import { EDITOR_WAIT_MS, TextJumps, type TextJumpsHost } from './text-jumps';

/** An editor over plain text whose document positions are the text's offsets plus one. */
function fakeEditor(text: string) {
  const state = { text, selection: [0, 0] as [number, number] };
  const ed = {
    state,
    suggesting: false,
    deletedRanges: () => [],
    textWithPositions: () => ({ text: state.text, posMap: Array.from(state.text, (_, i) => i + 1) }),
    select: vi.fn((from: number, to: number) => {
      state.selection = [from, to];
      return [from, to];
    }),
    centerInView: vi.fn(),
    replaceCurrentSelection: (replacement: string) => {
      const [from, to] = state.selection;
      if (from === to) return false;
      state.text = state.text.slice(0, from - 1) + replacement + state.text.slice(to - 1);
      return true;
    }
  };
  return ed;
}
type FakeEditor = ReturnType<typeof fakeEditor>;
const asEditor = (ed: FakeEditor) => ed as unknown as ChapterEditor;

let host: TextJumpsHost & { activeId: number | null; openRecord: { id: number } | null; api: ChapterEditor | null; apiChapterId: number | null };
let waiters: (() => void)[];
let previous: FakeEditor;

/** The chapter picked was read, and the view made its editor. */
function editorMade(ed: FakeEditor): void {
  host.openRecord = { id: host.activeId as number };
  host.api = asEditor(ed);
  host.apiChapterId = host.activeId;
  for (const w of waiters.splice(0)) w();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('requestAnimationFrame', (run: () => void) => setTimeout(run, 16));
  waiters = [];
  previous = fakeEditor('The moon rose over chapter one.');
  host = {
    list: [{ id: 1 }, { id: 2 }] as ChapterMeta[],
    activeId: 1,
    openRecord: { id: 1 },
    api: asEditor(previous),
    apiChapterId: 1,
    scroller: null,
    // The chapter is picked at once; its text is read and its editor made later.
    openChapter: vi.fn(async (id: number) => {
      host.activeId = id;
    }),
    whenReady: () => new Promise<void>((resolve) => waiters.push(resolve))
  };
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('a replacement in another chapter', () => {
  it.each([
    { made: true, answer: true, second: 'The sun set in chapter two.' },
    { made: false, answer: false, second: 'The moon set in chapter two.' }
  ])('waits for that chapter’s editor (made: $made) and leaves the previous chapter alone', async ({ made, answer, second }) => {
    const jumps = new TextJumps(host);
    const next = fakeEditor('The moon set in chapter two.');
    const replaced = jumps.replaceAtText(2, 'moon', 4, 'sun');
    await vi.advanceTimersByTimeAsync(250);
    expect(host.openChapter).toHaveBeenCalledExactlyOnceWith(2);
    // The chapter is picked but its editor is not made yet: the one there is the previous chapter's.
    await vi.advanceTimersByTimeAsync(EDITOR_WAIT_MS - 1_000);
    expect(previous.select).not.toHaveBeenCalled();
    if (made) editorMade(next);
    await vi.advanceTimersByTimeAsync(1_100);
    expect(await replaced).toBe(answer);
    expect([previous.state.text, next.state.text]).toEqual(['The moon rose over chapter one.', second]);
  });
});

describe('a jump to another chapter', () => {
  it('opens it and selects the text in its own editor when that is shown, once', async () => {
    const jumps = new TextJumps(host);
    const next = fakeEditor('Far off, the moon, and the moon again.');
    jumps.goToText(2, 'moon', 27);
    expect(host.openChapter).toHaveBeenCalledExactlyOnceWith(2);
    // Nothing lands while the chapter is being read.
    await vi.advanceTimersByTimeAsync(100);
    expect(previous.select).not.toHaveBeenCalled();
    editorMade(next);
    await vi.advanceTimersByTimeAsync(100);
    expect(next.select).not.toHaveBeenCalled();
    jumps.editorShown(asEditor(next));
    await vi.advanceTimersByTimeAsync(100);
    // The second "moon" (at offset 27, nearest to the hint), in document positions.
    expect(next.select.mock.calls).toEqual([[28, 32]]);
    expect(previous.select).not.toHaveBeenCalled();
    // Shown once: a later report of the same editor jumps no more.
    jumps.editorShown(asEditor(next));
    await vi.advanceTimersByTimeAsync(100);
    expect(next.select).toHaveBeenCalledTimes(1);
  });
});
