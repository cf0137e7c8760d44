// @vitest-environment happy-dom
// Opening chapters against a recording host: the text being left is stored
// before the next chapter is read, a text whose save failed is shown as
// written (also when the file cannot be read), and of two chapters picked
// quickly the later one is shown whatever order their texts arrive in.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '$lib/testing/fake-host';
import type { ChapterEditor } from '$lib/editor/chapter-editor';
import { OpenChapters, type OpenChaptersHost } from './open-chapters.svelte';

let host: FakeHost;
let unsaved: Map<number, Uint8Array>;
let flushes: (() => void)[];
/** Answers of get_chapter by chapter id, given when the test says. */
let reads: Map<number, (record: unknown) => void>;

function chapters(): OpenChapters {
  const page: OpenChaptersHost = {
    flush: () => new Promise<boolean>((resolve) => flushes.push(() => resolve(true))),
    unsaved: (id) => unsaved.get(id) ?? null,
    seedWords: () => {},
    listRead: () => {},
    added: () => {}
  };
  return new OpenChapters(page);
}

/** The view makes the editor of whatever chapter is to be shown. */
function editorMade(open: OpenChapters): void {
  const waiters = open.editorMade({} as ChapterEditor, document.createElement('div'));
  for (const w of waiters) w();
}

const answered = () => new Promise((resolve) => setTimeout(resolve, 20));

beforeEach(() => {
  unsaved = new Map();
  flushes = [];
  reads = new Map();
  host = new FakeHost().install();
  host.on('get_chapter', (a) => new Promise((resolve) => reads.set(a.id as number, resolve)));
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('opening a chapter', () => {
  it.each([
    { stored: [7, 7], owed: null, shown: [7, 7] },
    { stored: [7, 7], owed: [8, 8], shown: [8, 8] },
    { stored: 'unreadable', owed: [8, 8], shown: [8, 8] },
    { stored: 'unreadable', owed: null, shown: null }
  ])('reads it after the text being left is stored, and shows what was typed (stored $stored, owed $owed)', async ({ stored, owed, shown }) => {
    if (stored === 'unreadable') host.fail('get_chapter', 'database disk image is malformed');
    if (owed) unsaved.set(2, new Uint8Array(owed));
    const open = chapters();
    const opened = open.openChapter(2);
    expect(open.activeId).toBe(2);
    await answered();
    expect(host.callsOf('get_chapter')).toEqual([]);
    flushes.forEach((f) => f());
    await vi.waitFor(() => expect(host.callsOf('get_chapter')).toEqual([{ id: 2 }]));
    reads.get(2)?.({ id: 2, title: 'Two', content: stored });
    await vi.waitFor(() => expect(open.loadKey).toBe(1));
    editorMade(open);
    await opened;
    expect(open.openRecord === null ? null : [open.openRecord.id, Array.from(open.openRecord.content)]).toEqual(shown === null ? null : [2, shown]);
  });

  it('shows the later of two chapters picked quickly, whatever order their texts arrive in', async () => {
    const open = chapters();
    const first = open.openChapter(2);
    const second = open.openChapter(3);
    flushes.forEach((f) => f());
    await vi.waitFor(() => expect(reads.size).toBe(2));
    reads.get(3)?.({ id: 3, title: 'Three', content: [3] });
    await vi.waitFor(() => expect(open.loadKey).toBe(1));
    reads.get(2)?.({ id: 2, title: 'Two', content: [2] });
    await first;
    editorMade(open);
    await second;
    expect([open.activeId, open.openRecord?.id, open.loadKey, open.tabs]).toEqual([3, 3, 1, [2, 3]]);
  });
});
