// The book's chapters on the editor page and the one open: the chapter list
// and its changes, the tabs, the chapter shown and its editor, and the
// writer's place in each chapter (the scroll kept per chapter and the chapter
// last shown, both stored per book). What the text being left still owes is
// stored before another chapter is read, so a chapter opened again never
// shows an older text than the one typed.
import { tick } from 'svelte';
import { addChapter, deleteChapter, getActiveBook, getChapter, getChaptersMeta, getProjectSetting, reorderChapters, setProjectSetting } from '$lib/api';
import { notifyBooksUpdated } from '$lib/windows';
import type { ChapterEditor } from '$lib/editor/chapter-editor';
import type { ChapterMeta } from '$lib/editor/types';
import { editorViewStateKey, parseEditorViewState } from '$lib/editor/view-helpers';

/** What the open chapters ask of the page's saving and word counts. */
export interface OpenChaptersHost {
  /** Stores what waits to be saved; true when all of it was stored. */
  flush(): Promise<boolean>;
  /** The text of a chapter whose last save failed, as written; null when none is owed. */
  unsaved(id: number): Uint8Array | null;
  /** The book's word counts are asked for (a book was read). */
  seedWords(): void;
  /** The chapter list was read again. */
  listRead(): void;
  /** A chapter was added (it is empty). */
  added(id: number): void;
}

export class OpenChapters {
  private bookId: number | null = null;
  list = $state<ChapterMeta[]>([]);
  tabs = $state<number[]>([]);
  activeId = $state<number | null>(null);
  openRecord = $state.raw<{ id: number; content: number[] | Uint8Array } | null>(null);
  loadKey = $state(0);
  api = $state.raw<ChapterEditor | null>(null);
  /** The chapter `api` edits; until a newly opened chapter's editor is made, the previous one. */
  apiChapterId: number | null = null;
  scroller: HTMLElement | null = null;
  private scrolls: Record<string, number> = {};
  private scrollTimer: ReturnType<typeof setTimeout> | null = null;
  private readyWaiters: (() => void)[] = [];

  readonly activeChapter = $derived(this.list.find((c) => c.id === this.activeId) ?? null);
  readonly tabList = $derived(this.tabs.map((id) => ({ id, title: this.list.find((c) => c.id === id)?.title || 'Untitled' })));

  constructor(private readonly host: OpenChaptersHost) {}

  has(id: number): boolean {
    return this.list.some((c) => c.id === id);
  }

  title(id: number): string | undefined {
    return this.list.find((c) => c.id === id)?.title;
  }

  /** The chapter is the one shown and its editor is there. */
  isShown(id: number): boolean {
    return this.activeId === id && this.openRecord?.id === id && !!this.api;
  }

  /** The chapter is the one being opened, its editor not yet made (or it is there). */
  isOpening(id: number): boolean {
    return this.activeId === id && this.openRecord?.id === id;
  }

  readonly reloadChapters = async (): Promise<void> => {
    const list = await getChaptersMeta();
    this.list = Array.isArray(list) ? (list as ChapterMeta[]) : [];
    this.host.listRead();
  };

  /** Reads the active book's chapters and opens the one last shown (else the first). */
  async load(): Promise<void> {
    try {
      const book = await getActiveBook();
      this.bookId = typeof book?.id === 'number' ? book.id : null;
    } catch (error) {
      console.error('[editor] reading the active book failed:', error);
      this.bookId = null;
    }
    this.host.seedWords();
    try {
      await this.reloadChapters();
    } catch (error) {
      console.error('[chapters] load failed:', error);
      this.list = [];
    }
    let stored: string | null = null;
    try {
      stored = await getProjectSetting(editorViewStateKey(this.bookId));
    } catch {
      stored = null;
    }
    const view = parseEditorViewState(stored);
    this.scrolls = view.scrolls;
    const target = this.list.some((c) => c.id === view.chapterId) ? view.chapterId : (this.list[0]?.id ?? null);
    if (target !== null) await this.openChapter(target);
  }

  /** Another book is active: nothing of this one stays open. */
  leaveBook(): void {
    this.recordScroll();
    this.tabs = [];
    this.activeId = null;
    this.closeEditor();
    this.scrolls = {};
  }

  private recordScroll(): void {
    if (this.activeId !== null && this.scroller) this.scrolls[String(this.activeId)] = this.scroller.scrollTop;
  }

  writeViewState(): void {
    setProjectSetting(editorViewStateKey(this.bookId), JSON.stringify({ chapterId: this.activeId, scrolls: this.scrolls })).catch(() => {});
  }

  /** Resolves when the next editor reports that it is made. */
  whenReady(): Promise<void> {
    return new Promise((resolve) => this.readyWaiters.push(resolve));
  }

  readonly openChapter = async (id: number): Promise<void> => {
    // The open chapter again: nothing to load (its editor keeps its history).
    if (id === this.activeId && this.openRecord?.id === id && this.api) {
      this.api.editor.commands.focus();
      return;
    }
    // The text being left is stored before any chapter is read back, so a
    // reopened chapter never shows an older text than the one typed.
    const flushed = this.host.flush();
    this.recordScroll();
    if (!this.tabs.includes(id)) this.tabs = [...this.tabs, id];
    this.activeId = id;
    await flushed;
    let record: ChapterMeta | null = null;
    let unreadable = false;
    try {
      record = await getChapter(id);
    } catch (error) {
      unreadable = true;
      console.error('[chapters] open failed:', error);
    }
    if (this.activeId !== id) return;
    const ready = this.whenReady();
    // A text whose save keeps failing is shown as written, not as last
    // stored, also when the file cannot even be read right now.
    const unsaved = record || unreadable ? this.host.unsaved(id) : null;
    this.openRecord = record || unsaved ? { id, content: unsaved ?? record?.content ?? [] } : null;
    this.loadKey++;
    await ready;
  };

  /**
   * The view made (or dropped) the open chapter's editor in its scrolling
   * element. Answers the waiters for it, to be told once the rest of the
   * page has followed.
   */
  editorMade(ed: ChapterEditor | null, el: HTMLElement): (() => void)[] {
    this.api = ed;
    this.apiChapterId = ed ? (this.openRecord?.id ?? null) : null;
    this.scroller = el;
    const waiters = this.readyWaiters;
    this.readyWaiters = [];
    return waiters;
  }

  /** Scrolls the open chapter back to where the writer left it, and stores it as the one shown. */
  restorePlace(): void {
    const offset = this.scrolls[String(this.activeId)] ?? 0;
    requestAnimationFrame(() => {
      const scroller = this.scroller;
      if (!scroller) return;
      scroller.scrollTop = Math.max(0, Math.min(offset, scroller.scrollHeight - scroller.clientHeight));
    });
    this.writeViewState();
  }

  private closeEditor(): void {
    this.openRecord = null;
    this.loadKey++;
  }

  readonly closeTab = async (id: number): Promise<void> => {
    this.tabs = this.tabs.filter((t) => t !== id);
    if (this.activeId !== id) return;
    void this.host.flush();
    this.recordScroll();
    const next = this.tabs.at(-1);
    if (next !== undefined) {
      await this.openChapter(next);
    } else {
      this.activeId = null;
      this.closeEditor();
      this.writeViewState();
    }
  };

  readonly scrolled = (top: number): void => {
    if (this.activeId === null) return;
    this.scrolls[String(this.activeId)] = top;
    if (this.scrollTimer) clearTimeout(this.scrollTimer);
    this.scrollTimer = setTimeout(() => {
      this.scrollTimer = null;
      this.writeViewState();
    }, 250);
  };

  /**
   * Shows the open chapter's stored text again in a new editor, at the same
   * scroll (its text was replaced in the file). False when the chapter is no
   * longer the one shown.
   */
  async reopen(chapterId: number): Promise<boolean> {
    if (this.activeId !== chapterId) return false;
    const top = this.scroller?.scrollTop ?? 0;
    this.closeEditor();
    await tick();
    const record = await getChapter(chapterId);
    if (this.activeId !== chapterId) return false;
    this.scrolls[String(chapterId)] = top;
    const ready = this.whenReady();
    this.openRecord = record ? { id: chapterId, content: record.content ?? [] } : null;
    this.loadKey++;
    await ready;
    return true;
  }

  // ---- the chapter list ---------------------------------------------------------------

  readonly add = async (): Promise<void> => {
    try {
      const id = await addChapter(`Chapter ${this.list.length + 1}`);
      this.host.added(id);
      // The book switcher counts the book's chapters.
      notifyBooksUpdated();
      await this.reloadChapters();
      await this.openChapter(id);
    } catch (error) {
      console.error('[chapters] add failed:', error);
    }
  };

  readonly reorder = async (ids: number[]): Promise<void> => {
    try {
      await reorderChapters(ids);
    } catch (error) {
      console.error('[chapters] reorder failed:', error);
    }
    try {
      await this.reloadChapters();
    } catch (error) {
      console.error('[chapters] load failed:', error);
    }
  };

  readonly removeChapter = async (id: number): Promise<void> => {
    try {
      await deleteChapter(id);
    } catch (error) {
      console.error('[chapters] delete failed:', error);
      return;
    }
    notifyBooksUpdated();
    await this.closeTab(id);
    await this.reloadChapters().catch((error) => console.error('[chapters] load failed:', error));
  };

  /** Stops the pending write of the writer's place (the page is gone). */
  dispose(): void {
    if (this.scrollTimer) clearTimeout(this.scrollTimer);
  }
}
