// The editor page's state and what it does (a page of its own above the
// editor, story bible, analysis and search folders it brings together): the book's chapters and the open
// one, saving it 500 ms after the last change (through the autosave, straight
// to the back end), the word counts and the writer's place, the notes, the
// state markers and the story bible's view of the text, jumps and
// replacements asked for by the side panel's tools, and the context menu.
// The view (components/editor/EditorPage.svelte) shows it and keeps the
// effects.
import { tick } from 'svelte';
import { page } from '$app/state';
import {
  addChapter,
  addChapterPlanningNote,
  addComment,
  addEntityFreeNote,
  addEntityNote,
  addStateMarker,
  countWords,
  createChapterVersion,
  extractDialogueInText,
  deleteChapter,
  deleteComment,
  getActiveBook,
  getAllChapterWordCounts,
  getChapter,
  getChapterComments,
  getChapterPlanningNotes,
  getChaptersMeta,
  getEntities,
  getProjectSetting,
  getStateMarker,
  listChapterMarkerEntities,
  logTypedWords,
  logWritingActivity,
  promoteChapterVersion,
  reorderChapters,
  scanText,
  checkSpelling,
  getSpellSuggestions,
  addToDictionary,
  addIgnoredWord,
  setSpellLanguage,
  setProjectSetting,
  updateChapterContent,
  updateComment
} from '$lib/api';
import { getSettings } from '$lib/settings';
import { applyKeySoundSettings } from '$lib/sounds/key-sounds';
import { show_toast } from '$lib/toast';
import { BOOK_CHANGED, NAVIGATE_IN_PAGE, notifyBooksUpdated, onWindowEvent, takeQueuedNavigation, type NavigatePayload } from '$lib/windows';
import { Autosave } from '$lib/editor/autosave.svelte';
import type { ChapterEditor, MentionOptions, RelativeRange } from '$lib/editor/chapter-editor';
import type { FindOptions } from '$lib/editor/mentions';
import type { ReplaceTarget } from '$lib/search/search-model';
import { flashRange } from '$lib/editor/jump-flash';
import { readEntities, type Entity } from '$lib/story-bible/entity-types';
import { DialogueHighlighter } from '$lib/analysis/dialogue-highlighter.svelte';
import type { BranchReport } from '$lib/editor/branch';
import { remapChapterMarkers } from '$lib/editor/ydoc';
import type { TypingOptions } from '$lib/editor/smart-typing';
import { targetAt, type MenuTarget } from '$lib/editor/context-target';
import { MENU_DIVIDER, type ChapterComment, type ChapterMeta, type ChapterVersionCreated, type MenuEntry, type OrderedComment, type PlanningNote } from '$lib/editor/types';
import { sentenceAround } from '$lib/editor/spell';
import { editorViewStateKey, orderComments, parseEditorViewState } from '$lib/editor/view-helpers';
import { replacementRanges, targetRange, type PositionHint } from '$lib/editor/text-targets';
import { SidePanelState } from './side-panel.svelte';

/** What the page asks of the side panel's entity view. */
export interface EntityPanelHandle {
  showList(): void;
  focusEntity(id: number, options?: { stateTab?: boolean; stateId?: number | null }): Promise<void>;
  cardsChanged(id: number): Promise<void>;
}

/** What the page asks of the side panel's search view. */
export interface SearchPanelHandle {
  focusTextSearch(): Promise<void>;
}

/** The spelling and synonyms dialog of a right-clicked word. */
export interface WordDialogState {
  word: string;
  misspelled: boolean;
  suggestions: string[];
  from: number;
  to: number;
  context: string;
  editor: ChapterEditor;
  place: RelativeRange | null;
  shown: string;
}

/** How long a replacement waits, beyond its 250 ms, for a chapter's editor still being made. */
const EDITOR_WAIT_MS = 10_000;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const nextFrame = (run: () => void) => requestAnimationFrame(() => run());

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

  // ---- the book's chapters and the open one -------------------------------------------
  private bookId: number | null = null;
  chapters = $state<ChapterMeta[]>([]);
  tabs = $state<number[]>([]);
  activeId = $state<number | null>(null);
  openRecord = $state.raw<{ id: number; content: number[] | Uint8Array } | null>(null);
  loadKey = $state(0);
  api = $state.raw<ChapterEditor | null>(null);
  /** The chapter `api` edits; until a newly opened chapter's editor is made, the previous one. */
  private apiChapterId: number | null = null;
  private scroller: HTMLElement | null = null;
  private scrolls: Record<string, number> = {};
  private scrollTimer: ReturnType<typeof setTimeout> | null = null;
  private readyWaiters: (() => void)[] = [];
  /** The page's loading of the book, awaited by requests that need its chapters. */
  private loading: Promise<void> = Promise.resolve();

  readonly activeChapter = $derived(this.chapters.find((c) => c.id === this.activeId) ?? null);
  readonly tabList = $derived(this.tabs.map((id) => ({ id, title: this.chapters.find((c) => c.id === id)?.title || 'Untitled' })));

  readonly autosave = new Autosave({
    logActivity: (chapterId, chapterWords, manuscriptWords, delta) => logWritingActivity(chapterId, chapterWords, manuscriptWords, delta),
    logTyped: (count) => logTypedWords(count),
    openChapterId: () => (this.openRecord ? this.openRecord.id : null),
    countOpenWords: () => (this.api && this.openRecord ? this.api.countWords() : null),
    reportSaveError: (message) => show_toast(message, 'error'),
    scope: page.params.filename ?? '',
    chapterTitle: (id) => this.chapters.find((c) => c.id === id)?.title
  });
  readonly words = this.autosave.words;

  // ---- notes -------------------------------------------------------------------------
  comments = $state<ChapterComment[]>([]);
  ordered = $state<OrderedComment[]>([]);
  planning = $state<PlanningNote[]>([]);
  activeComment = $state<number | null>(null);
  /** The note whose field takes the keyboard once it is shown. */
  focusNote = $state<number | null>(null);
  private notesTimer: ReturnType<typeof setTimeout> | null = null;

  // ---- the side panel ---------------------------------------------------------------
  readonly panel = new SidePanelState();
  searchPanel = $state<SearchPanelHandle | null>(null);
  /** Dialogue Detection's marks: on until its button turns them off, whatever tab or chapter is shown. */
  readonly dialogueMarks = new DialogueHighlighter({
    editor: () => this.api,
    hasChapter: () => this.openRecord !== null,
    extract: (text) => extractDialogueInText(text)
  });

  // ---- the open chapter's branch ------------------------------------------------------
  branchReport = $state.raw<BranchReport | null>(null);
  readonly branchOpen = $derived(!!this.branchReport?.branch);
  entities = $state<Entity[]>([]);
  readonly panelItems = $derived([
    { id: 'entities', label: 'Entities', icon: 'people', count: this.entities.length },
    { id: 'search', label: 'Search', icon: 'search' },
    { id: 'analysis', label: 'Analysis', icon: 'graph-up' },
    { id: 'notes', label: 'Notes', icon: 'chat-left-text', count: this.comments.length },
    ...(this.branchOpen ? [{ id: 'branch', label: 'Branch', icon: 'bezier2', count: this.branchReport?.changes.length ?? 0 }] : [])
  ]);

  // ---- the story bible ------------------------------------------------------------------
  /** The entities whose mentions are highlighted. */
  readonly viewedIds = $derived(new Set(this.entities.filter((e) => e.visible).map((e) => e.id)));
  entityPanel = $state<EntityPanelHandle | null>(null);
  /** The entity open in the panel's entity view (for the context menu). */
  openEntity = $state<{ id: number; name: string } | null>(null);
  /** A name the context menu asks the panel to create an entity for. */
  pendingEntityName = $state<string | null>(null);
  /** The last selection that held more than white space; pinning forgets it. */
  private remembered: { text: string; from: number; to: number } | null = null;
  selectedText = $state('');
  /** The caret of the open chapter; the counter rises with every move and every change of the text. */
  caret = $state({ pos: 0, counter: 0 });
  selectedMarkerId = $state<number | null>(null);
  /** The entity of each state marker of the open chapter, by marker id: the markers' colours. */
  markerEntities = $state.raw(new Map<number, number>());

  readonly mentionOptions: Omit<MentionOptions, 'onReady' | 'firstScanDelay'> = {
    scan: (text) => scanText(text),
    checkSpelling: (words) => checkSpelling(words),
    viewed: () => this.viewedIds,
    onEntityClick: (id, name, withCtrl) => void this.entityClicked(id, name, withCtrl)
  };

  /** What the side panel's entity view asks of the open chapter's editor. */
  readonly entityEditor = {
    rememberedAnchors: () => (this.remembered && this.api ? this.api.createRelativePositions(this.remembered.from, this.remembered.to) : null),
    resolve: (a: number[], b: number[]) => this.api?.resolveRelativePositions(a, b) ?? null,
    textBetween: (a: number, b: number) => this.api?.textBetween(a, b) ?? '',
    doc: () => this.api?.editor.state.doc ?? null,
    selectMarker: (chapterId: number, markerId: number) => this.selectMarker(chapterId, markerId),
    clearMarkerSelection: () => this.api?.clearStateMarkerSelection(),
    removeMarker: (id: number) => this.api?.removeStateMarker(id)
  };

  // ---- go to text --------------------------------------------------------------------
  private pendingTarget: { chapterId: number; apply: () => void } | null = null;

  // ---- selection, menus and drawers -------------------------------------------------
  selectionBlank = $state(true);
  selectedWords = $state(0);
  private selectionTimer: ReturnType<typeof setTimeout> | null = null;
  menu = $state<{ x: number; y: number; items: MenuEntry[] } | null>(null);
  /** Counts right-clicks, so suggestions arriving for an earlier one are dropped. */
  private menuRequest = 0;
  wordDialog = $state<WordDialogState | null>(null);
  paletteOpen = $state(false);
  trashOpen = $state(false);
  // Narrow windows keep the chapter list and the side panel behind toggles
  // (wide ones always show both), so the writing column keeps its width.
  chaptersShown = $state(false);
  panelShown = $state(false);
  settingsFor = $state<ChapterMeta | null>(null);
  versionsFor = $state<ChapterMeta | null>(null);

  // ---- state markers -------------------------------------------------------------------

  private async loadMarkerEntities(chapterId: number): Promise<void> {
    try {
      const pairs = await listChapterMarkerEntities(chapterId);
      if (this.activeId !== chapterId) return;
      this.markerEntities = new Map(Array.isArray(pairs) ? (pairs as [number, number][]) : []);
    } catch (error) {
      console.error('[entity-state] marker colours failed:', error);
    }
  }

  readonly caretMoved = (ed: ChapterEditor): void => {
    if (ed !== this.api) return;
    this.caret = { pos: ed.editor.state.selection.from, counter: this.caret.counter + 1 };
    this.selectedMarkerId = ed.selectedStateMarker;
  };

  /** Opens the chapter when needed, then selects the marker and scrolls it a third down. */
  readonly selectMarker = (chapterId: number, markerId: number): void => {
    const apply = () => {
      if (this.api && this.activeId === chapterId) this.api.selectStateMarker(markerId, this.scroller);
    };
    if (this.activeId === chapterId && this.openRecord?.id === chapterId && this.api) {
      apply();
      return;
    }
    if (!this.chapters.some((c) => c.id === chapterId)) return;
    this.pendingTarget = { chapterId, apply };
    // The chapter's editor is still being made: it takes the target when it
    // reports ready. Opening the chapter again would make a second editor and
    // lose a selection the first one had already been given.
    if (this.activeId === chapterId && this.openRecord?.id === chapterId) return;
    void this.openChapter(chapterId);
  };

  readonly markerClicked = async (id: number): Promise<void> => {
    let marker: { entity_id: number } | null;
    try {
      marker = (await getStateMarker(id)) as { entity_id: number } | null;
    } catch (error) {
      console.error('[entity-state] marker click failed:', error);
      return;
    }
    if (!marker) return;
    await this.showEntityState(marker.entity_id, id);
  };

  private async showEntityState(entityId: number, markerId: number): Promise<void> {
    this.panel.show('entities');
    this.panelShown = true;
    this.panel.saveSoon();
    await tick();
    await this.entityPanel?.focusEntity(entityId, { stateTab: true, stateId: markerId });
  }

  private async setStateValue(target: MenuTarget, entityId: number): Promise<void> {
    const chapterId = this.activeId;
    const ed = this.api;
    if (chapterId === null || !ed) return;
    // The writer may type while the record is made: the place moves with the text.
    const place = ed.createRelativePositions(target.from, target.from);
    let id: number;
    try {
      id = await addStateMarker(entityId, chapterId);
    } catch (error) {
      console.error('[entity-state] add marker failed:', error);
      return;
    }
    if (this.api !== ed) return;
    const at = place ? ed.resolveRelativePositions(place.yStart, place.yEnd)?.from : undefined;
    ed.insertStateMarker(Math.min(at ?? target.from, ed.editor.state.doc.content.size), id);
    this.markerEntities = new Map([...this.markerEntities, [id, entityId]]);
    await this.showEntityState(entityId, id);
  }

  // ---- the story bible ------------------------------------------------------------------

  private async reloadEntities(): Promise<void> {
    try {
      this.entities = readEntities(await getEntities());
    } catch (error) {
      console.error('[entities] load failed:', error);
      this.entities = [];
    }
    this.api?.refreshMarks();
  }

  /** After every change of an entity made on this page. */
  readonly entitiesChanged = async (): Promise<void> => {
    await this.reloadEntities();
    this.api?.clearSpellCache();
    void this.api?.rescan();
  };

  private async entityClicked(id: number, name: string, withCtrl: boolean): Promise<void> {
    if (withCtrl && this.remembered && this.api) {
      const anchors = this.api.createRelativePositions(this.remembered.from, this.remembered.to);
      if (!anchors) return;
      try {
        await addEntityNote(id, this.activeId, anchors.yStart, anchors.yEnd);
      } catch (error) {
        console.error('[entity] pin excerpt failed:', error);
        return;
      }
      show_toast(`Pinned to ${name}`, 'success');
      this.remembered = null;
      this.selectedText = '';
      this.api.clearSelection();
    }
    this.panel.show('entities');
    this.panelShown = true;
    this.panel.saveSoon();
    await tick();
    this.entityPanel?.focusEntity(id);
  }

  /** An excerpt was pinned from the panel: the selection it came from is forgotten. */
  readonly pinned = (): void => {
    this.remembered = null;
    this.selectedText = '';
    this.api?.clearSelection();
  };

  // ---- go to text --------------------------------------------------------------------

  /** Opens a chapter and selects the occurrence of `searchText` nearest to the hint. */
  readonly goToText = (chapterId: number, searchText: string | null | undefined, hint?: PositionHint, options: FindOptions = {}): void => {
    if (!this.chapters.some((c) => c.id === chapterId)) return;
    const apply = () => this.applyTarget(chapterId, searchText ?? '', hint, options);
    if (this.activeId === chapterId && this.openRecord?.id === chapterId && this.api) {
      nextFrame(apply);
      return;
    }
    this.pendingTarget = { chapterId, apply };
    // The chapter's editor is still being made: it takes the target when it
    // reports ready. Opening the chapter again would make a second editor and
    // lose a selection the first one had already been given.
    if (this.activeId === chapterId && this.openRecord?.id === chapterId) return;
    void this.openChapter(chapterId);
  };

  readonly editorShown = (ed: ChapterEditor): void => {
    if (ed !== this.api) return;
    const target = this.pendingTarget;
    if (!target || target.chapterId !== this.activeId) return;
    this.pendingTarget = null;
    nextFrame(() => nextFrame(target.apply));
  };

  private applyTarget(chapterId: number, searchText: string, hint: PositionHint, options: FindOptions): void {
    const ed = this.api;
    if (!ed || this.activeId !== chapterId) return;
    const range = targetRange(ed, searchText, hint, options);
    if (!range) return;
    const [from, to] = ed.select(range[0], range[1]);
    nextFrame(() => {
      if (this.api === ed) ed.centerInView(from, this.scroller);
    });
    setTimeout(() => {
      if (this.api === ed && this.scroller) flashRange(ed.editor.view, from, to, this.scroller);
    }, 100);
  }

  /**
   * Opens the chapter when it is not the one shown and waits 250 ms. An
   * editor still being made then is waited for (up to 10 s): until it is
   * shown, `api` is the previous chapter's editor, whose text must not be
   * changed in this chapter's name. Null when the chapter's editor is not
   * there.
   */
  private async editorAfterOpening(chapterId: number): Promise<ChapterEditor | null> {
    if (this.activeId !== chapterId || !this.api) void this.openChapter(chapterId);
    await sleep(250);
    if (this.activeId === chapterId && this.apiChapterId !== chapterId) {
      let timer: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([this.whenReady(), new Promise((resolve) => (timer = setTimeout(resolve, EDITOR_WAIT_MS)))]);
      clearTimeout(timer);
    }
    const ed = this.api;
    return ed && this.activeId === chapterId && this.apiChapterId === chapterId ? ed : null;
  }

  /** Replaces the occurrence of `matched` nearest to the hint; true when it did. */
  readonly replaceAtText = async (chapterId: number, matched: string, hint: PositionHint, replacement: string, options: FindOptions = {}): Promise<boolean> => {
    if (!matched || !this.chapters.some((c) => c.id === chapterId)) return false;
    const ed = await this.editorAfterOpening(chapterId);
    if (!ed) return false;
    const range = replacementRanges(ed, [{ matched, hint: typeof hint === 'number' ? hint : 0 }], options)[0];
    if (!range) return false;
    const [from] = ed.select(range[0], range[1]);
    await sleep(100);
    if (this.api !== ed) return false;
    ed.centerInView(from, this.scroller);
    return ed.replaceCurrentSelection(replacement);
  };

  /**
   * Replaces the given matches of one chapter with the steps of a single
   * replacement (open, 250 ms, select, 100 ms, scroll) taken once for the
   * chapter, and all of them in one edit: one undo step, one save. Answers
   * for each target whether it was replaced.
   */
  readonly replaceAllAtText = async (chapterId: number, targets: ReplaceTarget[], replacement: string, options: FindOptions = {}): Promise<boolean[]> => {
    const none = targets.map(() => false);
    if (targets.length === 0 || !this.chapters.some((c) => c.id === chapterId)) return none;
    const ed = await this.editorAfterOpening(chapterId);
    if (!ed) return none;
    const ranges = replacementRanges(ed, targets, options);
    const first = ranges.find((r) => r !== null);
    if (!first) return none;
    const [from] = ed.select(first[0], first[1]);
    await sleep(100);
    if (this.api !== ed) return none;
    ed.centerInView(from, this.scroller);
    // The ranges were found on the text as it stood; the writer may have
    // typed in the 100 ms since, so they are looked up again.
    const now = replacementRanges(ed, targets, options);
    if (!ed.replaceRanges(now.filter((r): r is [number, number] => r !== null), replacement)) return none;
    return now.map((r) => r !== null);
  };

  /** What the search tools of the side panel call to jump and to replace. */
  readonly panelOperations = { ongotochapter: this.goToText, onreplace: this.replaceAtText, onreplaceall: this.replaceAllAtText };

  // ---- loading -----------------------------------------------------------------------

  readonly reloadChapters = async (): Promise<void> => {
    const list = await getChaptersMeta();
    this.chapters = Array.isArray(list) ? (list as ChapterMeta[]) : [];
    this.followChapterList();
  };

  // The book's word counts arrive while the page goes on loading; only the
  // answer of the latest request counts (a book change asks again).
  private seedGeneration = 0;
  private seeding = false;
  private seedWords(): void {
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
  private followChapterList(): void {
    const ids = new Set(this.chapters.map((c) => c.id));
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
        const listed = new Set(this.chapters.map((c) => c.id));
        this.words.fill(pairs, new Set(this.words.missing(missing).filter((id) => listed.has(id))));
      },
      (error) => console.warn('[stats] failed to load word counts:', error)
    );
  }

  private async load(): Promise<void> {
    try {
      const book = (await getActiveBook()) as { id?: number } | null;
      this.bookId = typeof book?.id === 'number' ? book.id : null;
    } catch (error) {
      console.error('[editor] reading the active book failed:', error);
      this.bookId = null;
    }
    this.seedWords();
    try {
      await this.reloadChapters();
    } catch (error) {
      console.error('[chapters] load failed:', error);
      this.chapters = [];
    }
    let stored: string | null = null;
    try {
      stored = await getProjectSetting(editorViewStateKey(this.bookId));
    } catch {
      stored = null;
    }
    const view = parseEditorViewState(stored);
    this.scrolls = view.scrolls;
    const target = this.chapters.some((c) => c.id === view.chapterId) ? view.chapterId : (this.chapters[0]?.id ?? null);
    if (target !== null) await this.openChapter(target);
  }

  // ---- opening and closing chapters -------------------------------------------------------

  private recordScroll(): void {
    if (this.activeId !== null && this.scroller) this.scrolls[String(this.activeId)] = this.scroller.scrollTop;
  }

  private writeViewState(): void {
    setProjectSetting(editorViewStateKey(this.bookId), JSON.stringify({ chapterId: this.activeId, scrolls: this.scrolls })).catch(() => {});
  }

  private whenReady(): Promise<void> {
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
    const flushed = this.autosave.flush();
    this.recordScroll();
    if (!this.tabs.includes(id)) this.tabs = [...this.tabs, id];
    this.activeId = id;
    await flushed;
    let record: ChapterMeta | null = null;
    let unreadable = false;
    try {
      record = (await getChapter(id)) as ChapterMeta | null;
    } catch (error) {
      unreadable = true;
      console.error('[chapters] open failed:', error);
    }
    if (this.activeId !== id) return;
    const ready = this.whenReady();
    // A text whose save keeps failing is shown as written, not as last
    // stored, also when the file cannot even be read right now.
    const unsaved = record || unreadable ? this.autosave.unsaved(id) : null;
    this.openRecord = record || unsaved ? { id, content: unsaved ?? record?.content ?? [] } : null;
    this.loadKey++;
    await ready;
  };

  readonly editorReady = (ed: ChapterEditor | null, el: HTMLElement): void => {
    this.api = ed;
    this.apiChapterId = ed ? (this.openRecord?.id ?? null) : null;
    this.branchChanged(null);
    this.scroller = el;
    const waiters = this.readyWaiters;
    this.readyWaiters = [];
    this.markerEntities = new Map();
    this.selectedMarkerId = null;
    if (ed && this.activeId !== null) {
      void this.loadMarkerEntities(this.activeId);
      const offset = this.scrolls[String(this.activeId)] ?? 0;
      requestAnimationFrame(() => {
        const scroller = this.scroller;
        if (!scroller) return;
        scroller.scrollTop = Math.max(0, Math.min(offset, scroller.scrollHeight - scroller.clientHeight));
      });
      this.writeViewState();
    }
    this.selectionBlank = true;
    this.selectedWords = 0;
    if (this.notesTimer) clearTimeout(this.notesTimer);
    void this.reloadNotes();
    for (const w of waiters) w();
    if (ed) this.dialogueMarks.editorShown();
  };

  /** Every change of the open chapter's document: saved 500 ms after the last. */
  readonly documentChanged = (id: number, encode: () => Uint8Array): void => {
    if (this.openRecord) this.autosave.changed(id, encode);
    this.dialogueMarks.changed();
    if (this.api) this.caretMoved(this.api);
  };

  private closeEditor(): void {
    this.openRecord = null;
    this.loadKey++;
  }

  readonly closeTab = async (id: number): Promise<void> => {
    this.tabs = this.tabs.filter((t) => t !== id);
    if (this.activeId !== id) return;
    void this.autosave.flush();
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

  // ---- the chapter list ---------------------------------------------------------------

  readonly add = async (): Promise<void> => {
    try {
      const id = await addChapter(`Chapter ${this.chapters.length + 1}`);
      // A new chapter is empty: its first words are measured from 0.
      this.words.set(id, 0);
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

  // ---- versions ---------------------------------------------------------------------

  readonly createVersion = async (chapterId: number): Promise<void> => {
    try {
      if (!(await this.autosave.flush())) throw new Error('the chapter could not be saved first');
      const created = (await createChapterVersion(chapterId)) as ChapterVersionCreated;
      const bytes = remapChapterMarkers(created.content, created.comments, created.state_markers);
      if (bytes) await updateChapterContent(created.version_id, bytes);
      await this.reloadChapters();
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
      await this.reloadChapters();
      try {
        const counts = await getAllChapterWordCounts();
        // Newer than any seeding still on its way.
        this.seedGeneration++;
        this.seeding = false;
        this.words.seed(counts);
      } catch (error) {
        console.warn('[versions] word count reseed failed:', error);
      }
      if (this.activeId === chapterId) {
        const top = this.scroller?.scrollTop ?? 0;
        this.closeEditor();
        await tick();
        const record = (await getChapter(chapterId)) as ChapterMeta | null;
        if (this.activeId === chapterId) {
          this.scrolls[String(chapterId)] = top;
          const ready = this.whenReady();
          this.openRecord = record ? { id: chapterId, content: record.content ?? [] } : null;
          this.loadKey++;
          await ready;
          this.notesTimer = setTimeout(() => void this.reloadNotes(), 300);
        }
      }
      show_toast('Version is now live', 'success');
    } catch (error) {
      console.error('[versions] promote failed:', error);
      show_toast('Could not switch to that version', 'error');
    }
  };

  // ---- notes -----------------------------------------------------------------------

  private reorderNotes(): void {
    this.ordered = orderComments(this.comments, this.api?.getNoteMarkerPositions() ?? []);
  }

  private async reloadNotes(): Promise<void> {
    const id = this.activeId;
    if (id === null || !this.openRecord) {
      this.comments = [];
      this.planning = [];
      this.ordered = [];
      return;
    }
    const [c, p] = await Promise.all([
      getChapterComments(id).catch((error) => {
        console.error('[comments] load failed:', error);
        return [];
      }),
      getChapterPlanningNotes(id).catch(() => [])
    ]);
    if (this.activeId !== id) return;
    this.comments = Array.isArray(c) ? (c as ChapterComment[]) : [];
    this.planning = Array.isArray(p) ? (p as PlanningNote[]) : [];
    this.reorderNotes();
    this.api?.setActiveComment(this.activeComment);
  }

  readonly selectComment = (id: number): void => {
    this.activeComment = id;
    this.api?.scrollToNoteMarker(id, this.scroller);
  };

  readonly backToNotes = (): void => {
    this.activeComment = null;
    this.api?.setActiveComment(null);
  };

  readonly saveComment = async (id: number, text: string): Promise<void> => {
    try {
      await updateComment(id, text);
    } catch (error) {
      console.error('[comments] update failed:', error);
      return;
    }
    this.comments = this.comments.map((c) => (c.id === id ? { ...c, note_text: text } : c));
    this.reorderNotes();
  };

  readonly removeComment = async (id: number): Promise<void> => {
    try {
      this.api?.removeNoteMarker(id);
      await deleteComment(id);
      this.activeComment = null;
      await this.reloadNotes();
    } catch (error) {
      console.error('[comments] delete failed:', error);
    }
  };

  readonly moveHighlight = (id: number): void => {
    if (!this.api) return;
    const { from, to } = this.api.editor.state.selection;
    if (this.api.moveNoteMarker(id, from, to - from)) this.reorderNotes();
  };

  readonly highlightClicked = (id: number): void => {
    this.panel.show('notes');
    this.panel.notesMode = 'chapter';
    this.activeComment = id;
    this.api?.setActiveComment(id);
    this.panel.saveSoon();
  };

  // ---- the branch -----------------------------------------------------------------------

  /** What the editor reports of the open chapter's branch (null: no chapter). */
  readonly branchChanged = (report: BranchReport | null): void => {
    if (report && report.chapterId !== this.activeId) return;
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
      const row = this.chapters.find((c) => c.id === report.chapterId);
      if (row && row.has_branch !== open) {
        this.chapters = this.chapters.map((c) => (c.id === report.chapterId ? { ...c, has_branch: open } : c));
      }
    }
  };

  // ---- the side panel's tabs ------------------------------------------------------------

  /** A tab picked by the writer. */
  readonly panelTabPicked = (id: string): void => {
    if (id === 'entities' && this.panel.tab === 'entities') this.entityPanel?.showList();
    this.panel.show(id);
    this.panel.saveSoon();
  };

  // ---- selection, context menu --------------------------------------------------------

  readonly selectionChanged = (ed: ChapterEditor): void => {
    this.caretMoved(ed);
    const text = ed.selectedText();
    this.selectionBlank = text.trim() === '';
    if (!this.selectionBlank) {
      const { from, to } = ed.editor.state.selection;
      this.remembered = { text, from, to };
      this.selectedText = text;
    }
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

  readonly contextMenu = async (event: MouseEvent, ed: ChapterEditor): Promise<void> => {
    event.preventDefault();
    const target = targetAt(event, ed);
    const request = ++this.menuRequest;
    if (!target) return;
    const word = target.text;
    const mention = ed.mentionAt(target.from, target.to);
    const misspelled = ed.misspelledAt(target.from, target.to);
    let suggestions: string[] = [];
    if (misspelled) {
      try {
        const reply = await getSpellSuggestions(word);
        suggestions = Array.isArray(reply) ? reply.filter((s): s is string => typeof s === 'string') : [];
      } catch (error) {
        console.error('[spell] suggestions failed:', error);
      }
      // A later right-click, another chapter or a change of the text makes these stale.
      if (request !== this.menuRequest || this.api !== ed || !ed.misspelledAt(target.from, target.to)) return;
    }
    const x = event.clientX;
    const y = event.clientY;
    const title = this.activeChapter?.title ?? '';
    const items: MenuEntry[] = [];
    if (misspelled) {
      items.push(
        { label: 'Spelling & Synonyms...', icon: 'bi-spellcheck', run: () => this.openWordDialog(ed, target, true, suggestions) },
        { label: 'Word Palettes...', icon: 'bi-palette', run: () => this.openPalettes(ed) },
        { label: 'Add to dictionary', icon: 'bi-journal-plus', run: () => this.addWordToDictionary(ed, word) }
      );
    } else {
      items.push(
        { label: 'Synonyms...', icon: 'bi-book', run: () => this.openWordDialog(ed, target, false, []) },
        { label: 'Word Palettes...', icon: 'bi-palette', run: () => this.openPalettes(ed) }
      );
    }
    if (word.length < 60) {
      items.push(MENU_DIVIDER);
      if (!mention) items.push({ label: `Create entity "${word}"`, icon: 'bi-person-plus', run: () => this.createEntityFromMenu(word) });
      items.push({ label: `Ignore "${word}" for spell check`, icon: 'bi-eye-slash', run: () => this.ignoreWord(ed, word) });
    }
    items.push(MENU_DIVIDER);
    items.push({ label: 'Add a Chapter Note', icon: 'bi-chat-left-text', run: () => void this.addNoteAt(target) });
    items.push({
      label: title ? `Add to “${title}” Kanban` : 'Add to chapter Kanban',
      icon: 'bi-kanban',
      run: () => {
        this.focusEditor(ed);
        void this.addToKanban(target, title);
      }
    });
    const open = this.openEntity;
    if (open) {
      items.push({
        label: `Add to “${open.name}” Kanban`,
        icon: 'bi-kanban',
        run: () => {
          this.focusEditor(ed);
          void this.addToEntityKanban(open, word.trim());
        }
      });
    }
    if (mention) {
      items.push({ label: `Set state value for "${mention.entityName}"`, icon: 'bi-flag', run: () => void this.setStateValue(target, mention.entityId) });
    }
    this.wordDialog = null;
    this.menu = { x, y, items };
  };

  private focusEditor(ed: ChapterEditor | null): void {
    if (ed && ed === this.api && !ed.editor.isDestroyed) ed.editor.commands.focus();
  }

  readonly closeMenu = (dismissed: boolean): void => {
    this.menu = null;
    if (dismissed) this.focusEditor(this.api);
  };

  private openWordDialog(ed: ChapterEditor, target: MenuTarget, misspelled: boolean, suggestions: string[]): void {
    // The dialog gives the keyboard back to the editor when it closes.
    this.focusEditor(ed);
    const context = sentenceAround(ed.editor.state.doc, target.from, target.to);
    const place = ed.createRelativePositions(target.from, target.to);
    this.wordDialog = { word: target.text, misspelled, suggestions, from: target.from, to: target.to, context, editor: ed, place, shown: ed.textBetween(target.from, target.to) };
  }

  private openPalettes(ed: ChapterEditor): void {
    this.focusEditor(ed);
    this.paletteOpen = true;
  }

  /** After a word was added or ignored: forget the verdicts and check again. */
  private spellingChanged(ed: ChapterEditor): void {
    if (ed !== this.api) return;
    ed.clearSpellCache();
    void ed.rescan();
  }

  readonly addWordToDictionary = async (ed: ChapterEditor, word: string): Promise<boolean> => {
    try {
      await addToDictionary(word);
    } catch (error) {
      show_toast(`Could not add "${word}" to the dictionary: ${error instanceof Error ? error.message : String(error)}`, 'error');
      return false;
    }
    this.spellingChanged(ed);
    this.focusEditor(ed);
    return true;
  };

  private async ignoreWord(ed: ChapterEditor, word: string): Promise<boolean> {
    try {
      await addIgnoredWord(word);
    } catch (error) {
      show_toast(`Could not ignore "${word}": ${error instanceof Error ? error.message : String(error)}`, 'error');
      return false;
    }
    this.spellingChanged(ed);
    this.focusEditor(ed);
    return true;
  }

  readonly replaceFromDialog = (text: string): void => {
    const d = this.wordDialog;
    this.wordDialog = null;
    // Only the word the dialog was opened on, where it still stands: another
    // chapter shown meanwhile, or an edit over the word, leaves the text alone.
    if (!d || this.api !== d.editor) return;
    const range = d.place ? d.editor.resolveRelativePositions(d.place.yStart, d.place.yEnd) : { from: d.from, to: d.to };
    if (!range || d.editor.textBetween(range.from, range.to) !== d.shown) {
      console.warn('[spell] the word changed while its dialog was open; nothing replaced');
      return;
    }
    d.editor.replaceWord(range.from, range.to, text);
  };

  private async addNoteAt(target: MenuTarget): Promise<void> {
    const id = this.activeId;
    if (id === null || !this.api) return;
    try {
      const commentId = await addComment(id, '');
      // The keyboard goes to the new note's field, never back to the text:
      // with the word still selected there, typing would replace it.
      this.api.insertNoteMarker(target.from, commentId, target.to - target.from, false);
      await this.reloadNotes();
      this.panel.show('notes');
      this.panel.notesMode = 'chapter';
      this.activeComment = commentId;
      this.focusNote = commentId;
      this.panel.saveSoon();
    } catch (error) {
      console.error('[comments] add failed:', error);
    }
  }

  private createEntityFromMenu(word: string): void {
    this.panel.show('entities');
    this.panelShown = true;
    this.pendingEntityName = word;
  }

  private async addToEntityKanban(entity: { id: number; name: string }, text: string): Promise<void> {
    if (!text) return;
    try {
      await addEntityFreeNote(entity.id, '', text);
      show_toast(`Added to “${entity.name}” Kanban`, 'success');
      await this.entityPanel?.cardsChanged(entity.id);
    } catch (error) {
      console.error('[kanban] add entity card from editor failed:', error);
      show_toast('Could not add to Kanban', 'error');
    }
  }

  private async addToKanban(target: MenuTarget, title: string): Promise<void> {
    const id = this.activeId;
    if (id === null) return;
    const text = target.text.trim();
    if (!text) return;
    try {
      await addChapterPlanningNote(id, '', text);
      show_toast(`Added to “${title}” Kanban`, 'success');
    } catch (error) {
      console.error('[kanban] add planning note from editor failed:', error);
      show_toast('Could not add to Kanban', 'error');
    }
  }

  // ---- the narrow window's drawers ------------------------------------------------------

  readonly toggleChapters = (): void => {
    this.chaptersShown = !this.chaptersShown;
    this.panelShown = false;
  };

  readonly togglePanel = (): void => {
    this.panelShown = !this.panelShown;
    this.chaptersShown = false;
  };

  readonly closeDrawers = (): void => {
    this.chaptersShown = false;
    this.panelShown = false;
  };

  // ---- events ---------------------------------------------------------------------------

  private async bookChanged(): Promise<void> {
    void this.autosave.flush();
    this.recordScroll();
    this.tabs = [];
    this.activeId = null;
    this.closeEditor();
    this.scrolls = {};
    this.words.clear();
    this.loading = this.load();
    await this.loading;
  }

  /** Ctrl+F or Cmd+F: the Search tab with its query field focused. */
  readonly openSearch = async (): Promise<void> => {
    this.panel.show('search');
    this.panelShown = true;
    this.chaptersShown = false;
    this.panel.saveSoon();
    await tick();
    await this.searchPanel?.focusTextSearch();
  };

  private async navigate(payload: NavigatePayload | undefined): Promise<void> {
    // The request may come while the page is still loading (the layout
    // brings the editor up first): it waits for the chapter list.
    await this.loading;
    if (!payload) return;
    this.goToText(payload.chapterId, payload.searchText, typeof payload.charPosition === 'number' ? payload.charPosition : 0);
  }

  private readonly leave = (): void => {
    void this.autosave.flush();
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
    this.loading = settingsRead.then(() => this.load());
    void this.reloadEntities();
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
    this.autosave.dispose();
    this.dialogueMarks.dispose();
    for (const t of [this.scrollTimer, this.selectionTimer, this.notesTimer]) if (t) clearTimeout(t);
    this.panel.dispose();
  }
}
