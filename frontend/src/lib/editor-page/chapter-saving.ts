// The editor page's saving and counting: the open chapter's text saved 500 ms
// after the last change (through the autosave, straight to the back end), the
// word counts of the book's chapters kept to the chapter list, and the
// chapter versions made and promoted from the page.
import {
  createChapterVersion,
  getAllChapterWordCounts,
  logTypedWords,
  logWritingActivity,
  promoteChapterVersion,
  updateChapterContent
} from '$lib/api';
import { show_toast } from '$lib/toast';
import { Autosave, type WordCounts } from '$lib/editor/autosave.svelte';
import { remapChapterMarkers } from '$lib/editor/ydoc';
import type { ChapterMeta } from '$lib/editor/types';

/** What the saving asks of the page. */
export interface ChapterSavingHost {
  /** The project the chapters belong to. */
  scope: string;
  chapters(): ChapterMeta[];
  /** The chapter shown in the editor, or null. */
  openChapterId(): number | null;
  /** The editor's own count of the chapter it shows, or null without one. */
  countOpenWords(): number | null;
  reloadChapters(): Promise<void>;
  /** Shows the chapter's stored text again when it is the one shown; true when it did. */
  reopen(chapterId: number): Promise<boolean>;
  /** The open chapter was shown again with another text. */
  reopened(): void;
}

export class ChapterSaving {
  readonly autosave: Autosave;
  readonly words: WordCounts;
  // The book's word counts arrive while the page goes on loading; only the
  // answer of the latest request counts (a book change asks again).
  private seedGeneration = 0;
  private seeding = false;

  constructor(private readonly host: ChapterSavingHost) {
    this.autosave = new Autosave({
      logActivity: (chapterId, chapterWords, manuscriptWords, delta) => logWritingActivity(chapterId, chapterWords, manuscriptWords, delta),
      logTyped: (count) => logTypedWords(count),
      openChapterId: () => host.openChapterId(),
      countOpenWords: () => host.countOpenWords(),
      reportSaveError: (message) => show_toast(message, 'error'),
      scope: host.scope,
      chapterTitle: (id) => host.chapters().find((c) => c.id === id)?.title
    });
    this.words = this.autosave.words;
  }

  seedWords(): void {
    const generation = ++this.seedGeneration;
    this.seeding = true;
    getAllChapterWordCounts().then(
      (pairs) => {
        if (generation !== this.seedGeneration) return;
        this.seeding = false;
        this.words.seed(pairs);
        this.followChapterList();
      },
      // The maps stay as they were: a chapter without a baseline logs nothing.
      (error) => {
        if (generation === this.seedGeneration) this.seeding = false;
        console.warn('[stats] failed to load word counts:', error);
      }
    );
  }

  /**
   * Keeps the word counts to the chapter list, so that the book's total
   * follows every change of it: a deleted chapter leaves the counts at
   * once, and a chapter the counts do not know (restored from the trash,
   * made elsewhere) is counted from its stored text.
   */
  followChapterList(): void {
    const ids = new Set(this.host.chapters().map((c) => c.id));
    this.words.retain(ids);
    // The whole book's counts are on their way: they hold these chapters too.
    if (this.seeding) return;
    const missing = new Set(this.words.missing(ids));
    if (missing.size === 0) return;
    const generation = this.seedGeneration;
    getAllChapterWordCounts().then(
      (pairs) => {
        if (generation !== this.seedGeneration) return;
        // Only chapters still listed and still without a count.
        const listed = new Set(this.host.chapters().map((c) => c.id));
        this.words.fill(pairs, new Set(this.words.missing(missing).filter((id) => listed.has(id))));
      },
      (error) => console.warn('[stats] failed to load word counts:', error)
    );
  }

  readonly createVersion = async (chapterId: number): Promise<void> => {
    try {
      if (!(await this.autosave.flush())) throw new Error('the chapter could not be saved first');
      const created = await createChapterVersion(chapterId);
      const bytes = remapChapterMarkers(created.content, created.comments, created.state_markers);
      if (bytes) await updateChapterContent(created.version_id, bytes);
      await this.host.reloadChapters();
      show_toast('Version saved', 'success');
    } catch (error) {
      console.error('[versions] create failed:', error);
      show_toast('Could not save this version', 'error');
    }
  };

  readonly promoteVersion = async (chapterId: number, versionId: number): Promise<void> => {
    try {
      if (!(await this.autosave.flush())) throw new Error('the chapter could not be saved first');
      await promoteChapterVersion(versionId);
      await this.host.reloadChapters();
      try {
        const counts = await getAllChapterWordCounts();
        // Newer than any seeding still on its way.
        this.seedGeneration++;
        this.seeding = false;
        this.words.seed(counts);
      } catch (error) {
        console.warn('[versions] word count reseed failed:', error);
      }
      if (await this.host.reopen(chapterId)) this.host.reopened();
      show_toast('Version is now live', 'success');
    } catch (error) {
      console.error('[versions] promote failed:', error);
      show_toast('Could not switch to that version', 'error');
    }
  };

  dispose(): void {
    this.autosave.dispose();
  }
}
