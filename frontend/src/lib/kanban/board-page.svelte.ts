// The planning boards' page: which board is shown and its columns, the
// remembered view, the pieces open over the columns (a rename, an armed
// delete, the new column form), panning, and the commands that adding,
// renaming, deleting and dragging send. The cards' dialog and status menu
// (board-cards) and the entity editor (entity-editing) are parts of it. The
// views (components/kanban/) show it and hand it the writer's clicks and
// drags.
//
// What the board shows is always what the project holds: an action whose
// command fails is told in a toast and the board is read again.
import { tick } from 'svelte';
import type { DndEvent } from 'svelte-dnd-action';
import { getProjectSetting, setProjectSetting } from '$lib/api';
import { errorText } from '$lib/error-text';
import { formatStatusLibrary, parseStatusLibrary, type CustomStatus } from '$lib/project/statuses';
import { getSettings } from '$lib/settings';
import { show_toast } from '$lib/toast';
import { BOOK_CHANGED, onWindowEvent } from '$lib/windows';
import {
  centredScroll,
  clampScroll,
  CUSTOM_KANBAN_STATUSES_KEY,
  formatViewState,
  LEGACY_BOARD_KEY,
  LoadGenerations,
  NEW_COLUMN_MARK_MS,
  parseFocusEntity,
  readViewState,
  SerialQueue,
  storeDroppedList,
  VIEW_SAVE_DELAY_MS,
  VIEW_STATE_KEY,
  type BoardCard,
  type BoardColumn,
  type BoardKind,
  type KanbanViewState
} from './board';
import { BoardCards } from './board-cards.svelte';
import { BOARD_COMMANDS } from './commands';
import { EntityEditing } from './entity-editing.svelte';

function frames(n: number): Promise<void> {
  return new Promise((resolve) => {
    const step = (left: number) => (left <= 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
    step(n);
  });
}

export class KanbanBoardController {
  kind = $state<BoardKind>('chapters');
  columns = $state<BoardColumn[]>([]);
  loading = $state(true);
  truncate = $state(false);
  statuses = $state<CustomStatus[]>([]);

  /** The scrolling board, bound by the view; absent while the board loads. */
  element = $state<HTMLDivElement | undefined>();
  panning = $state<{ x: number; scroll: number } | null>(null);
  newColumnId = $state<number | null>(null);

  // The open pieces: at most one of each (the card dialog and the status
  // menu are the cards', the entity editor is the entity's).
  renaming = $state<number | null>(null);
  renameText = $state('');
  armedColumn = $state<number | null>(null);
  newColumn = $state<{ title: string } | null>(null);

  readonly commands = $derived(BOARD_COMMANDS[this.kind]);
  readonly cards = new BoardCards(this);
  readonly entity = new EntityEditing(this);

  private view: KanbanViewState = readViewState(null);
  private mounted = false;
  private pendingFocus: number | null = null;
  private readonly loads = new LoadGenerations();
  private readonly drops = new SerialQueue();
  private viewTimer: ReturnType<typeof setTimeout> | null = null;
  private reloadQueued = false;

  /** `focusEntity` is the page's parameter naming an entity to centre on, read when the page opens. */
  constructor(private readonly focusEntity: () => string | null = () => null) {}

  // ---- loading -----------------------------------------------------------------------

  /** Reads the shown board; `keepScroll` keeps the current offset instead of the saved one. */
  async load(keepScroll = false): Promise<void> {
    const generation = this.loads.begin();
    const shown = this.kind;
    const remembered = keepScroll && this.element ? this.element.scrollLeft : null;
    if (!keepScroll) this.loading = true;
    let loaded: BoardColumn[];
    try {
      loaded = await BOARD_COMMANDS[shown].load();
    } catch (error) {
      if (!this.loads.isCurrent(generation)) return;
      console.error('[kanban] load failed:', error);
      this.loading = false;
      return;
    }
    // A newer load (another board, another book) decides what is shown.
    if (!this.loads.isCurrent(generation)) return;
    this.columns = loaded;
    this.loading = false;
    await frames(2);
    const board = this.element;
    if (!this.loads.isCurrent(generation) || !board) return;
    if (this.pendingFocus !== null && shown === 'entities') {
      const id = this.pendingFocus;
      this.pendingFocus = null;
      this.centre(id);
      return;
    }
    board.scrollLeft = clampScroll(remembered ?? this.view.scroll[shown], board.scrollWidth, board.clientWidth);
  }

  private centre(entityId: number) {
    const board = this.element;
    if (!board) return;
    const column = board.querySelector<HTMLElement>(`[data-entity-id="${entityId}"]`);
    if (!column) return;
    const c = column.getBoundingClientRect();
    const b = board.getBoundingClientRect();
    const left = centredScroll({
      columnLeft: c.left,
      columnWidth: c.width,
      boardLeft: b.left,
      scrollLeft: board.scrollLeft,
      clientWidth: board.clientWidth,
      scrollWidth: board.scrollWidth
    });
    board.scrollTo({ left, behavior: 'smooth' });
  }

  /** A failed action: said in a toast, and the board shows again what is stored. */
  async failed(what: string, error: unknown): Promise<void> {
    console.error(`[kanban] ${what} failed:`, error);
    show_toast(`Could not ${what}: ${errorText(error)}`, 'error');
    await this.load(true);
  }

  // ---- the view state --------------------------------------------------------------------

  private saveView() {
    this.view.board = this.kind;
    setProjectSetting(VIEW_STATE_KEY, formatViewState(this.view)).catch(() => {});
  }

  readonly scrolled = () => {
    if (!this.element || this.loading) return;
    this.view.scroll[this.kind] = this.element.scrollLeft;
    if (this.viewTimer) clearTimeout(this.viewTimer);
    this.viewTimer = setTimeout(() => {
      this.viewTimer = null;
      this.saveView();
    }, VIEW_SAVE_DELAY_MS);
  };

  switchTo(next: BoardKind) {
    if (next === this.kind) return;
    if (this.element && !this.loading) this.view.scroll[this.kind] = this.element.scrollLeft;
    this.closeAll();
    this.kind = next;
    this.saveView();
    void this.load();
  }

  closeAll() {
    this.cards.menu = null;
    this.renaming = null;
    this.armedColumn = null;
    this.cards.dialog = null;
    this.entity.column = null;
    this.newColumn = null;
  }

  // ---- panning -------------------------------------------------------------------------

  readonly pressBoard = (event: MouseEvent) => {
    if (event.button !== 0 || !this.element) return;
    const target = event.target as HTMLElement;
    if (target.closest('.kanban-column, .add-column')) return;
    event.preventDefault();
    this.panning = { x: event.clientX, scroll: this.element.scrollLeft };
  };

  readonly pan = (event: MouseEvent) => {
    if (!this.panning || !this.element) return;
    this.element.scrollLeft = this.panning.scroll - (event.clientX - this.panning.x);
  };

  readonly stopPanning = () => {
    this.panning = null;
  };

  // ---- columns -------------------------------------------------------------------------

  async addColumn() {
    if (this.kind === 'freeform') {
      this.newColumn = { title: '' };
      return;
    }
    const title = `${this.kind === 'chapters' ? 'Chapter' : 'Entity'} ${this.columns.length + 1}`;
    const cmds = this.commands;
    try {
      const column = await cmds.addColumn(title);
      this.appendColumn(column);
      if (this.kind === 'entities') this.entity.column = column;
    } catch (error) {
      await this.failed(this.kind === 'chapters' ? 'add the chapter' : 'add the entity', error);
    }
  }

  async createFreeformColumn() {
    const title = (this.newColumn?.title ?? '').trim();
    this.newColumn = null;
    if (title === '') return;
    try {
      this.appendColumn(await BOARD_COMMANDS.freeform.addColumn(title));
    } catch (error) {
      await this.failed('add the column', error);
    }
  }

  private async appendColumn(column: BoardColumn) {
    this.columns = [...this.columns, column];
    this.newColumnId = column.id;
    setTimeout(() => {
      if (this.newColumnId === column.id) this.newColumnId = null;
    }, NEW_COLUMN_MARK_MS);
    await frames(2);
    this.element?.scrollTo({ left: this.element.scrollWidth, behavior: 'smooth' });
  }

  async startRename(column: BoardColumn) {
    this.renaming = column.id;
    this.renameText = column.title;
    await tick();
    setTimeout(() => {
      const field = this.element?.querySelector<HTMLInputElement>('.rename-field');
      field?.focus();
      field?.select();
    }, 50);
  }

  async commitRename(column: BoardColumn) {
    if (this.renaming !== column.id) return;
    const title = this.renameText.trim();
    this.renaming = null;
    const rename = this.commands.renameColumn;
    if (title === '' || !rename || title === column.title) return;
    try {
      await rename(column.id, title);
      column.title = title;
    } catch (error) {
      await this.failed('rename the column', error);
    }
  }

  async confirmDelete(column: BoardColumn) {
    this.armedColumn = null;
    try {
      await this.commands.deleteColumn(column.id);
      this.columns = this.columns.filter((c) => c.id !== column.id);
    } catch (error) {
      await this.failed('delete the column', error);
    }
  }

  readonly considerColumns = (event: CustomEvent<DndEvent<BoardColumn>>) => {
    this.columns = event.detail.items;
  };

  readonly finalizeColumns = (event: CustomEvent<DndEvent<BoardColumn>>) => {
    this.columns = event.detail.items;
    const ids = this.columns.map((c) => c.id);
    const cmds = this.commands;
    this.drops.run(() => cmds.reorderColumns(ids)).catch((error) => this.reloadAfterDrop('save the column order', error));
  };

  // ---- dropped cards ---------------------------------------------------------------------

  considerCards(column: BoardColumn, event: CustomEvent<DndEvent<BoardCard>>) {
    column.items = event.detail.items;
  }

  // Each column involved in a drag reports its final list; the reports are
  // stored one after another, in the order they came.
  finalizeCards(column: BoardColumn, event: CustomEvent<DndEvent<BoardCard>>) {
    column.items = event.detail.items;
    const items = [...column.items];
    const cmds = this.commands;
    this.drops.run(() => storeDroppedList(column.id, items, cmds)).catch((error) => this.reloadAfterDrop('move the card', error));
  }

  // Every failed drop is told; the board is read once for the failures that
  // come before that reading starts.
  private reloadAfterDrop(what: string, error: unknown) {
    console.error(`[kanban] ${what} failed:`, error);
    show_toast(`Could not ${what}: ${errorText(error)}`, 'error');
    if (this.reloadQueued) return;
    this.reloadQueued = true;
    void this.drops.run(async () => {
      this.reloadQueued = false;
      await this.load(true);
    });
  }

  // ---- custom statuses -----------------------------------------------------------------

  persistStatuses(next: CustomStatus[]) {
    this.statuses = next;
    setProjectSetting(CUSTOM_KANBAN_STATUSES_KEY, formatStatusLibrary(next)).catch((error) =>
      console.error('[kanban] persist tags failed:', error)
    );
  }

  // ---- opening and leaving -----------------------------------------------------------------

  // Each reading that fails leaves its default; the three are asked for together.
  private async open() {
    const [settings, library, stored] = await Promise.allSettled([
      getSettings(),
      getProjectSetting(CUSTOM_KANBAN_STATUSES_KEY),
      getProjectSetting(VIEW_STATE_KEY)
    ]);
    if (settings.status === 'fulfilled') this.truncate = !!settings.value.kanbanTruncateCards;
    if (library.status === 'fulfilled') this.statuses = parseStatusLibrary(library.value);
    if (stored.status === 'fulfilled') {
      let legacy: string | null = null;
      if (stored.value === null) legacy = await getProjectSetting(LEGACY_BOARD_KEY).catch(() => null);
      this.view = readViewState(stored.value, legacy);
    }
    this.kind = this.view.board;
    const focus = parseFocusEntity(this.focusEntity());
    if (focus !== null) {
      this.kind = 'entities';
      this.pendingFocus = focus;
    }
  }

  /**
   * Opens the page: reads the settings and the remembered view, then the
   * board, and follows book switches. Returns what leaves it.
   */
  start(): () => void {
    let stop: (() => void) | null = null;
    let left = false;
    void this.open().then(() => {
      if (left) return;
      this.mounted = true;
      stop = onWindowEvent(BOOK_CHANGED, () => {
        this.closeAll();
        void this.load();
      });
      this.saveView();
      void this.load();
    });
    return () => {
      left = true;
      stop?.();
      if (this.viewTimer) clearTimeout(this.viewTimer);
      // Every scroll has already stored its offset; the board may be gone from the document by now.
      if (this.mounted) this.saveView();
    };
  }
}
