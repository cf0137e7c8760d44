// @vitest-environment happy-dom
// The page's word counts and versions against a recording host: the counts
// follow the chapter list (a deleted chapter leaves the total at once, a
// restored one is counted from its stored text, the open chapter's newer
// count stays), only the latest request's answer is taken, and promoting a
// version stores the open text first, counts anew and shows the chapter
// again, or changes nothing when the text could not be stored.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '$lib/testing/fake-host';
import { current_toasts } from '$lib/toast';
import type { ChapterMeta } from '$lib/editor/types';
import { ChapterSaving, type ChapterSavingHost } from './chapter-saving';

let host: FakeHost;
let listed: number[];
/** Answers of get_all_chapter_word_counts, resolved by the test in any order. */
let counts: ((pairs: [number, number][]) => void)[];
let steps: string[];
let scopes = 0;

function saving(reopens = true): ChapterSaving {
  const page: ChapterSavingHost = {
    scope: `saving-test-${++scopes}`,
    chapters: () => listed.map((id) => ({ id, title: `Chapter ${id}` }) as ChapterMeta),
    openChapterId: () => null,
    countOpenWords: () => null,
    reloadChapters: async () => void steps.push('chapters read'),
    reopen: async (id) => {
      steps.push(`reopen ${id}`);
      return reopens;
    },
    reopened: () => void steps.push('notes read again')
  };
  return new ChapterSaving(page);
}

/** Lets answers given reach the page. */
const answered = () => new Promise((resolve) => setTimeout(resolve, 20));
const toasts = () => current_toasts().map((t) => [t.type, t.message]);

beforeEach(() => {
  listed = [1, 2];
  counts = [];
  steps = [];
  host = new FakeHost().install();
  host.on('get_all_chapter_word_counts', () => new Promise((resolve) => counts.push(resolve)));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the word counts', () => {
  it('follow the chapter list, from the latest answer only', async () => {
    const s = saving();
    s.seedWords();
    // Another book: asked again, and its answer comes first.
    listed = [7];
    s.seedWords();
    await vi.waitFor(() => expect(counts).toHaveLength(2));
    counts[1]([[7, 10]]);
    await answered();
    counts[0]([
      [1, 100],
      [2, 50]
    ]);
    await answered();
    expect([s.words.total(), counts.length]).toEqual([10, 2]);

    // Restored from the trash: counted from its stored text; the shown chapter keeps its newer count.
    s.words.set(7, 12);
    listed = [7, 8];
    s.followChapterList();
    await vi.waitFor(() => expect(counts).toHaveLength(3));
    counts[2]([
      [7, 10],
      [8, 30]
    ]);
    await vi.waitFor(() => expect(s.words.total()).toBe(42));

    // Deleted: gone from the total at once, with nothing asked.
    listed = [8];
    s.followChapterList();
    expect(s.words.total()).toBe(30);
    await answered();
    expect(counts).toHaveLength(3);
  });

  it('are not asked for again while the whole book’s are on their way', async () => {
    const s = saving();
    s.seedWords();
    listed = [1, 2, 3];
    s.followChapterList();
    await answered();
    expect(host.callsOf('get_all_chapter_word_counts')).toHaveLength(1);
  });
});

describe('promoting a version', () => {
  it('stores the open text first, counts anew over an older request, and shows the chapter again', async () => {
    host.on('update_chapter_content', () => null).on('promote_chapter_version', () => null);
    const s = saving();
    s.seedWords();
    s.autosave.changed(1, () => new Uint8Array([1, 2, 3]));
    const promoted = s.promoteVersion(1, 40);
    await vi.waitFor(() => expect(counts).toHaveLength(2));
    counts[1]([
      [1, 500],
      [2, 50]
    ]);
    await promoted;
    // The count asked for before the promotion answers last, with the old text's words.
    counts[0]([
      [1, 100],
      [2, 50]
    ]);
    await answered();
    expect(host.calls.map((c) => c.command)).toEqual(['get_all_chapter_word_counts', 'update_chapter_content', 'promote_chapter_version', 'get_all_chapter_word_counts']);
    expect(steps).toEqual(['chapters read', 'reopen 1', 'notes read again']);
    expect([s.words.total(), toasts()]).toEqual([550, [['success', 'Version is now live']]]);
    s.dispose();
  });

  it('changes nothing when the open text could not be stored first', async () => {
    host.fail('update_chapter_content', 'disk full').on('promote_chapter_version', () => null);
    const s = saving();
    s.autosave.changed(1, () => new Uint8Array([1, 2, 3]));
    await s.promoteVersion(1, 40);
    expect(host.callsOf('promote_chapter_version')).toEqual([]);
    expect(steps).toEqual([]);
    expect(toasts()).toContainEqual(['error', 'Could not switch to that version']);
    s.dispose();
  });
});
