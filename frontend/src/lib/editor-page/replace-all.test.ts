// Replace All on the editor page while a chapter is still opening: the
// matches of a chapter are replaced once its own editor is shown, however
// long the opening takes within the wait and whatever editor was shown
// before it, and what still cannot be replaced is answered as such (null),
// never as "not there" (false).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChapterEditor } from '$lib/editor/chapter-editor';

vi.mock('$app/state', () => ({ page: { params: { filename: 'Book.qwl' } } }));

// Each reading of a chapter waits until the test lets it finish.
const readings: { id: number; finish: () => void }[] = [];
vi.mock('$lib/api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('$lib/api')>()),
  getChapter: vi.fn(
    (id: number) =>
      new Promise((resolve) => readings.push({ id, finish: () => resolve({ id, title: `Chapter ${id}`, content: [] }) }))
  ),
  listChapterMarkerEntities: vi.fn(async () => []),
  setProjectSetting: vi.fn(async () => null),
  getChapterComments: vi.fn(async () => []),
  getChapterPlanningNotes: vi.fn(async () => [])
}));

const { EditorPageController } = await import('./editor-page.svelte');
type Controller = InstanceType<typeof EditorPageController>;

/** An editor of one paragraph of `text` that records the replacements made in it. */
function fakeEditor(chapterId: number, text: string) {
  const posMap = Array.from({ length: text.length }, (_, i) => i + 1);
  const replaced: [number, number][][] = [];
  const ed = {
    chapterId,
    replaced,
    textWithPositions: () => ({ text, posMap }),
    suggesting: false,
    deletedRanges: () => [],
    select: (from: number, to: number) => [from, to],
    centerInView: () => {},
    replaceRanges: (ranges: [number, number][]) => {
      replaced.push(ranges);
      return ranges.length > 0;
    },
    countWords: () => 0,
    getNoteMarkerPositions: () => [],
    setActiveComment: () => {}
  };
  return ed as typeof ed & ChapterEditor;
}

const TEXT = 'the cat sat by the cat';
const TARGETS = [
  { matched: 'cat', hint: 4 },
  { matched: 'cat', hint: 19 }
];

let page: Controller;
let shown: ReturnType<typeof fakeEditor>[];
const scroller = {} as HTMLElement;

/** What the chapter view does when a chapter's record arrives: makes its editor and reports it. */
function showOpened(): ReturnType<typeof fakeEditor> {
  const ed = fakeEditor(page.chapters.openRecord!.id, TEXT);
  shown.push(ed);
  page.editorReady(ed, scroller);
  return ed;
}

/** Lets the oldest reading finish and the chapter view show its editor. */
async function finishReading(): Promise<ReturnType<typeof fakeEditor>> {
  await vi.advanceTimersByTimeAsync(0);
  readings.shift()!.finish();
  await vi.advanceTimersByTimeAsync(0);
  return showOpened();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('requestAnimationFrame', (run: () => void) => setTimeout(run, 16));
  readings.length = 0;
  shown = [];
  page = new EditorPageController();
  page.chapters.list = [1, 2].map((id) => ({ id, title: `Chapter ${id}` })) as Controller['chapters']['list'];
});

afterEach(() => {
  page.dispose();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('Replace All while a chapter opens', () => {
  it('waits for a long chapter past the first wait, and replaces in its own editor', async () => {
    void page.chapters.openChapter(1);
    const first = await finishReading();
    // The writer opens chapter 2, which takes long to read; Replace All starts on it.
    void page.chapters.openChapter(2);
    const answer = page.jumps.replaceAllAtText(2, TARGETS, 'dog');
    await vi.advanceTimersByTimeAsync(12_000);
    const second = await finishReading();
    await vi.advanceTimersByTimeAsync(200);
    expect(await answer).toEqual([true, true]);
    expect(first.replaced).toEqual([]);
    expect(second.replaced).toEqual([
      [
        [5, 8],
        [20, 23]
      ]
    ]);
  });

  it('tries again when the chapter is shown a second time during the pause before replacing', async () => {
    // The page's own opening of chapter 1 is still reading when Replace All starts on it.
    void page.chapters.openChapter(1);
    const answer = page.jumps.replaceAllAtText(1, TARGETS, 'dog');
    await vi.advanceTimersByTimeAsync(300);
    expect(readings.map((r) => r.id)).toEqual([1, 1]);
    const early = await finishReading();
    // The second reading shows the chapter again while Replace All pauses.
    await vi.advanceTimersByTimeAsync(50);
    const late = await finishReading();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(await answer).toEqual([true, true]);
    expect([early.replaced.length, late.replaced.length]).toEqual([0, 1]);
  });

  it('does not take an editor shown for another chapter as the one it waits for', async () => {
    void page.chapters.openChapter(1);
    await finishReading();
    const answer = page.jumps.replaceAllAtText(2, TARGETS, 'dog');
    await vi.advanceTimersByTimeAsync(300);
    // Chapter 1's editor is shown once more (a version made live, say) before chapter 2's.
    page.editorReady(shown[0], scroller);
    await vi.advanceTimersByTimeAsync(3_000);
    const second = await finishReading();
    await vi.advanceTimersByTimeAsync(200);
    expect(await answer).toEqual([true, true]);
    expect(second.replaced).toHaveLength(1);
  });

  it('answers null for matches it could not reach, false for those the text no longer has', async () => {
    void page.chapters.openChapter(1);
    await finishReading();
    // Chapter 2 is never read: both tries wait in vain.
    const unreached = page.jumps.replaceAllAtText(2, TARGETS, 'dog');
    await vi.advanceTimersByTimeAsync(25_000);
    expect(await unreached).toEqual([null, null]);

    readings.length = 0;
    void page.chapters.openChapter(1);
    await finishReading();
    const missing = page.jumps.replaceAllAtText(1, [{ matched: 'bird', hint: 0 }, ...TARGETS], 'dog');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(await missing).toEqual([false, true, true]);
  });
});
