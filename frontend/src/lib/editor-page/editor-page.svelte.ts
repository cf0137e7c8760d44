// The editor page's state and what it does (a page of its own above the
// editor, story bible, analysis and search folders it brings together). The
// page is made of parts of one idea each, which this controller puts
// together and wires to each other:
//   - `chapters` (open-chapters): the chapter list, the tabs, the open
//     chapter and its editor, the writer's place;
//   - `saving` (chapter-saving): the autosave, the word counts, versions;
//   - `notes` (chapter-notes): the open chapter's notes;
//   - `bible` (story-bible-view): mentions, state markers, pinning;
//   - `jumps` (text-jumps): going to a place and replacing text there;
//   - `menus` (editor-menus): the context menu and its dialogs;
//   - `drawers` (page-drawers): the narrow window's drawers, the chapter
//     list's dialogs;
//   - `panel` (side-panel): the side panel's tab and kept state.
// Itself it keeps the settings, the side panel's tabs and the open branch,
// the selection's word count, and the page's life: loading, another book,
// passages asked for by other windows. The view
// (components/editor/EditorPage.svelte) shows it and keeps the effects.
import { tick } from 'svelte';
import { page } from '$app/state';
import { countWords, extractDialogueInText, setSpellLanguage } from '$lib/api';
import { getSettings } from '$lib/settings';
import { applyKeySoundSettings } from '$lib/sounds/key-sounds';
import { BOOK_CHANGED, NAVIGATE_IN_PAGE, onWindowEvent, takeQueuedNavigation, type NavigatePayload } from '$lib/windows';
import type { ChapterEditor } from '$lib/editor/chapter-editor';
import { DialogueHighlighter } from '$lib/analysis/dialogue-highlighter.svelte';
import type { BranchReport } from '$lib/editor/branch';
import type { TypingOptions } from '$lib/editor/smart-typing';
import { SidePanelState } from './side-panel.svelte';
import { OpenChapters } from './open-chapters.svelte';
import { ChapterSaving } from './chapter-saving';
import { ChapterNotes } from './chapter-notes.svelte';
import { StoryBibleView } from './story-bible-view.svelte';
import { TextJumps } from './text-jumps';
import { EditorMenus } from './editor-menus.svelte';
import { PageDrawers } from './page-drawers.svelte';

/** What the page asks of the side panel's search view. */
export interface SearchPanelHandle {
  focusTextSearch(): Promise<void>;
}

export class EditorPageController {
  readonly filename = $derived(page.params.filename ?? '');
  readonly outlineHref = $derived(`/project/${encodeURIComponent(this.filename)}/outline`);
  readonly configHref = $derived(`/project/${encodeURIComponent(this.filename)}/entity-config`);
  readonly kanbanHref = $derived(`/project/${encodeURIComponent(this.filename)}/kanban`);

  // ---- settings of the application ----------------------------------------------------
  showTabs = $state(false);
  editorWidth = $state('regular');
  private typingOptions: TypingOptions = { smartQuotes: true, autoCapitalize: true };
  readonly typing = () => this.typingOptions;

  // ---- the parts ------------------------------------------------------------------------
  readonly panel = new SidePanelState();
  readonly drawers = new PageDrawers();

  readonly saving: ChapterSaving = new ChapterSaving({
    scope: page.params.filename ?? '',
    chapters: () => this.chapters.list,
    openChapterId: () => (this.chapters.openRecord ? this.chapters.openRecord.id : null),
    countOpenWords: () => (this.chapters.api && this.chapters.openRecord ? this.chapters.api.countWords() : null),
    reloadChapters: () => this.chapters.reloadChapters(),
    reopen: (chapterId) => this.chapters.reopen(chapterId),
    reopened: () => this.notes.reloadSoon()
  });

  readonly chapters: OpenChapters = new OpenChapters({
    flush: () => this.saving.autosave.flush(),
    unsaved: (id) => this.saving.autosave.unsaved(id),
    seedWords: () => this.saving.seedWords(),
    listRead: () => this.saving.followChapterList(),
    // A new chapter is empty: its first words are measured from 0.
    added: (id) => this.saving.words.set(id, 0)
  });

  readonly jumps = new TextJumps(this.chapters);

  readonly notes: ChapterNotes = new ChapterNotes({
    editor: () => this.chapters.api,
    chapterId: () => this.chapters.activeId,
    hasChapter: () => this.chapters.openRecord !== null,
    scroller: () => this.chapters.scroller,
    showChapterNotes: () => {
      this.panel.show('notes');
      this.panel.notesMode = 'chapter';
      this.panel.saveSoon();
    }
  });

  readonly bible: StoryBibleView = new StoryBibleView({
    editor: () => this.chapters.api,
    chapterId: () => this.chapters.activeId,
    showEntities: (keep) => {
      this.panel.show('entities');
      this.drawers.panelShown = true;
      if (keep) this.panel.saveSoon();
    },
    selectMarker: (chapterId, markerId) => this.jumps.selectMarker(chapterId, markerId)
  });

  readonly menus: EditorMenus = new EditorMenus({
    editor: () => this.chapters.api,
    chapterId: () => this.chapters.activeId,
    chapterTitle: () => this.chapters.activeChapter?.title ?? '',
    openEntity: () => this.bible.openEntity,
    entityCardsChanged: (id) => this.bible.entityPanel?.cardsChanged(id),
    addNoteAt: (target) => this.notes.addAt(target),
    createEntity: (word) => this.bible.createEntity(word),
    setStateValue: (target, entityId) => this.bible.setStateValue(target, entityId)
  });

  /** The page's loading of the book, awaited by requests that need its chapters. */
  private loading: Promise<void> = Promise.resolve();

  // ---- the side panel ---------------------------------------------------------------
  searchPanel = $state<SearchPanelHandle | null>(null);
  /** Dialogue Detection's marks: on until its button turns them off, whatever tab or chapter is shown. */
  readonly dialogueMarks = new DialogueHighlighter({
    editor: () => this.chapters.api,
    hasChapter: () => this.chapters.openRecord !== null,
    extract: (text) => extractDialogueInText(text)
  });

  // ---- the open chapter's branch ------------------------------------------------------
  branchReport = $state.raw<BranchReport | null>(null);
  readonly branchOpen = $derived(!!this.branchReport?.branch);
  readonly panelItems = $derived([
    { id: 'entities', label: 'Entities', icon: 'people', count: this.bible.entities.length },
    { id: 'search', label: 'Search', icon: 'search' },
    { id: 'analysis', label: 'Analysis', icon: 'graph-up' },
    { id: 'notes', label: 'Notes', icon: 'chat-left-text', count: this.notes.comments.length },
    ...(this.branchOpen ? [{ id: 'branch', label: 'Branch', icon: 'bezier2', count: this.branchReport?.changes.length ?? 0 }] : [])
  ]);

  // ---- the selection ------------------------------------------------------------------
  selectionBlank = $state(true);
  selectedWords = $state(0);
  private selectionTimer: ReturnType<typeof setTimeout> | null = null;

  // ---- the open chapter's editor ------------------------------------------------------

  /** The view made (or dropped) the open chapter's editor: the parts follow. */
  readonly editorReady = (ed: ChapterEditor | null, el: HTMLElement): void => {
    const waiters = this.chapters.editorMade(ed, el);
    this.branchChanged(null);
    this.bible.editorShown(ed);
    if (ed && this.chapters.activeId !== null) this.chapters.restorePlace();
    this.selectionBlank = true;
    this.selectedWords = 0;
    this.notes.chapterShown();
    for (const w of waiters) w();
    if (ed) this.dialogueMarks.editorShown();
  };

  /** Every change of the open chapter's document: saved 500 ms after the last. */
  readonly documentChanged = (id: number, encode: () => Uint8Array): void => {
    if (this.chapters.openRecord) this.saving.autosave.changed(id, encode);
    this.dialogueMarks.changed();
    if (this.chapters.api) this.bible.caretMoved(this.chapters.api);
  };

  readonly selectionChanged = (ed: ChapterEditor): void => {
    const text = ed.selectedText();
    this.bible.selectionChanged(ed, text);
    this.selectionBlank = text.trim() === '';
    if (this.selectionTimer) clearTimeout(this.selectionTimer);
    this.selectionTimer = setTimeout(async () => {
      this.selectionTimer = null;
      if (text.trim() === '') {
        this.selectedWords = 0;
        return;
      }
      try {
        this.selectedWords = await countWords(text);
      } catch (error) {
        console.error('[statusbar] selection word count failed:', error);
      }
    }, 120);
  };

  // ---- the branch -----------------------------------------------------------------------

  /** What the editor reports of the open chapter's branch (null: no chapter). */
  readonly branchChanged = (report: BranchReport | null): void => {
    if (report && report.chapterId !== this.chapters.activeId) return;
    const wasOpen = !!this.branchReport?.branch;
    this.branchReport = report;
    const open = !!report?.branch;
    if (report?.opened) {
      this.panel.show('branch');
    } else if (wasOpen && !open && this.panel.tab === 'branch') {
      this.panel.tab = 'notes';
    }
    // The chapter list's branch mark follows, without a reload.
    if (report && report.chapterId !== null) {
      const row = this.chapters.list.find((c) => c.id === report.chapterId);
      if (row && row.has_branch !== open) {
        this.chapters.list = this.chapters.list.map((c) => (c.id === report.chapterId ? { ...c, has_branch: open } : c));
      }
    }
  };

  // ---- the side panel's tabs ------------------------------------------------------------

  /** A tab picked by the writer. */
  readonly panelTabPicked = (id: string): void => {
    if (id === 'entities' && this.panel.tab === 'entities') this.bible.entityPanel?.showList();
    this.panel.show(id);
    this.panel.saveSoon();
  };

  /** Ctrl+F or Cmd+F: the Search tab with its query field focused. */
  readonly openSearch = async (): Promise<void> => {
    this.panel.show('search');
    this.drawers.panelShown = true;
    this.drawers.chaptersShown = false;
    this.panel.saveSoon();
    await tick();
    await this.searchPanel?.focusTextSearch();
  };

  // ---- events ---------------------------------------------------------------------------

  private async bookChanged(): Promise<void> {
    void this.saving.autosave.flush();
    this.chapters.leaveBook();
    this.saving.words.clear();
    this.loading = this.chapters.load();
    await this.loading;
  }

  private async navigate(payload: NavigatePayload | undefined): Promise<void> {
    // The request may come while the page is still loading (the layout
    // brings the editor up first): it waits for the chapter list.
    await this.loading;
    if (!payload) return;
    this.jumps.goToText(payload.chapterId, payload.searchText, typeof payload.charPosition === 'number' ? payload.charPosition : 0);
  }

  private readonly leave = (): void => {
    void this.saving.autosave.flush();
  };

  /** The page is mounted: reads the settings and the book, and listens to the window. Returns the cleanup. */
  start(): () => void {
    const settingsRead = getSettings()
      .then((s) => {
        this.showTabs = s.showChapterTabs === true;
        this.editorWidth = typeof s.editorWidth === 'string' ? s.editorWidth : 'regular';
        this.typingOptions = { smartQuotes: s.disableSmartQuotes !== true, autoCapitalize: s.disableAutoCapitalize !== true };
        // The back end starts with US spelling; the writer's choice holds from here on.
        if (typeof s.spellLanguage === 'string' && s.spellLanguage !== '') setSpellLanguage(s.spellLanguage).catch(() => {});
      })
      .catch((error) => console.error('[editor] reading the settings failed:', error));
    this.loading = settingsRead.then(() => this.chapters.load());
    void this.bible.reloadEntities();
    getSettings()
      .then(applyKeySoundSettings)
      .catch((error) => console.error('[editor] typing sounds could not be set up:', error));
    void this.panel.load();
    const stops = [
      onWindowEvent(BOOK_CHANGED, () => void this.bookChanged()),
      onWindowEvent<NavigatePayload>(NAVIGATE_IN_PAGE, (detail) => {
        takeQueuedNavigation();
        void this.navigate(detail);
      })
    ];
    // A passage asked for while this page was still being mounted.
    const queued = takeQueuedNavigation();
    if (queued) void this.navigate(queued);
    window.addEventListener('pagehide', this.leave);
    return () => {
      stops.forEach((stop) => stop());
      window.removeEventListener('pagehide', this.leave);
    };
  }

  /** The page is gone: what is pending is saved, and the timers stop. */
  dispose(): void {
    this.saving.dispose();
    this.dialogueMarks.dispose();
    this.chapters.dispose();
    if (this.selectionTimer) clearTimeout(this.selectionTimer);
    this.notes.dispose();
    this.panel.dispose();
  }
}
