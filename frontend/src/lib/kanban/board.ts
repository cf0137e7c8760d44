// The planning boards' own rules, kept apart from the page so they can be
// tested alone: board kinds and the remembered view, card text on the board,
// status looks, the centring of a focused column, and the sequence of
// commands a drop sends.

import { ENTITY_TYPE_INFO, ENTITY_TYPE_VALUES } from '$lib/story-bible/entity-types';

export type BoardKind = 'chapters' | 'entities' | 'freeform';
export const BOARD_KINDS: readonly BoardKind[] = ['chapters', 'entities', 'freeform'];
export const DEFAULT_BOARD: BoardKind = 'chapters';

export const VIEW_STATE_KEY = 'kanban_view_state';
export const LEGACY_BOARD_KEY = 'kanban_board';
export const CUSTOM_KANBAN_STATUSES_KEY = 'custom_kanban_statuses';

export const BUILT_IN_KANBAN_STATUSES = ['To Do', 'Done', 'Attention Required'] as const;

/** Drag-and-drop reflow and the entry of cards and columns. */
export const ANIMATION_MS = 200;
/** The view state is saved this long after the last scroll. */
export const VIEW_SAVE_DELAY_MS = 250;
/** How long a new column stays marked. */
export const NEW_COLUMN_MARK_MS = 500;
/** Characters of a card's first line shown when cards are truncated. */
export const TRUNCATE_AT = 80;

export const ENTITY_TYPES = ENTITY_TYPE_VALUES;
const ENTITY_TYPE_COLORS: Record<string, string> = Object.fromEntries(ENTITY_TYPE_INFO.map((t) => [t.value, t.color]));
export const FALLBACK_ENTITY_COLOR = '#666';

/** The default colour of an entity type ("#666" for a type without one). */
export function entityTypeColor(type: string | null | undefined): string {
  return (type && ENTITY_TYPE_COLORS[type]) || FALLBACK_ENTITY_COLOR;
}

export function isBoardKind(value: unknown): value is BoardKind {
  return typeof value === 'string' && (BOARD_KINDS as readonly string[]).includes(value);
}

// ---- the remembered view ---------------------------------------------------------------

export interface KanbanViewState {
  board: BoardKind;
  scroll: Record<BoardKind, number>;
}

export function defaultViewState(): KanbanViewState {
  return { board: DEFAULT_BOARD, scroll: { chapters: 0, entities: 0, freeform: 0 } };
}

function offset(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

/**
 * The view to open with, from the stored `kanban_view_state` text (null when
 * the setting is absent) and, only when that is absent, the older
 * `kanban_board` text. Whatever cannot be read falls back to the defaults.
 */
export function readViewState(stored: string | null | undefined, legacyBoard?: string | null): KanbanViewState {
  const view = defaultViewState();
  if (stored === null || stored === undefined) {
    if (isBoardKind(legacyBoard)) view.board = legacyBoard;
    return view;
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return view;
  }
  if (!parsed || typeof parsed !== 'object') return view;
  const record = parsed as Record<string, unknown>;
  if (isBoardKind(record.board)) view.board = record.board;
  const scroll = record.scroll;
  if (scroll && typeof scroll === 'object') {
    const s = scroll as Record<string, unknown>;
    for (const kind of BOARD_KINDS) view.scroll[kind] = kind in s ? offset(s[kind]) : 0;
  }
  return view;
}

/** The stored text: `board`, then `scroll` with the three offsets, in that order. */
export function formatViewState(view: KanbanViewState): string {
  return JSON.stringify({
    board: view.board,
    scroll: { chapters: view.scroll.chapters, entities: view.scroll.entities, freeform: view.scroll.freeform }
  });
}

/** The entity to centre from the `focusEntity` query value, or null. */
export function parseFocusEntity(value: string | null | undefined): number | null {
  if (value === null || value === undefined || value.trim() === '') return null;
  const id = Number(value);
  return Number.isFinite(id) && id > 0 ? id : null;
}

// ---- scrolling ---------------------------------------------------------------------------

/** `offset` kept within 0..(scroll width - visible width). */
export function clampScroll(offset: number, scrollWidth: number, clientWidth: number): number {
  const max = Math.max(0, scrollWidth - clientWidth);
  return Math.min(Math.max(0, offset), max);
}

export interface CentringGeometry {
  columnLeft: number;
  columnWidth: number;
  boardLeft: number;
  scrollLeft: number;
  clientWidth: number;
  scrollWidth: number;
}

/** The scroll offset that puts a column in the middle of the visible board. */
export function centredScroll(g: CentringGeometry): number {
  const offset = g.columnLeft - g.boardLeft + g.scrollLeft - (g.clientWidth - g.columnWidth) / 2;
  return clampScroll(offset, g.scrollWidth, g.clientWidth);
}

// ---- cards -------------------------------------------------------------------------------

/** A card as the commands return it, with the page's own copy of a free note's text. */
export interface BoardCard {
  id: number;
  title: string;
  description: string;
  text?: string;
  status: string;
  created_at: string;
  sort_order?: number;
  chapter_id?: number;
  entity_id?: number;
  column_id?: number;
}

export interface BoardColumn {
  id: number;
  title: string;
  items: BoardCard[];
  subtitle?: string;
  color?: string;
  entityType?: string;
  aliases?: string[];
  description?: string;
}

/** What the entity editor stores. */
export interface EntityEdit {
  name: string;
  entityType: string;
  color: string;
  description: string;
}

/** The chapter, entity or board column a card belongs to. */
export function parentId(card: BoardCard): number | undefined {
  return card.chapter_id ?? card.entity_id ?? card.column_id;
}

function setParent(card: BoardCard, id: number): void {
  if (card.chapter_id !== undefined) card.chapter_id = id;
  else if (card.entity_id !== undefined) card.entity_id = id;
  else card.column_id = id;
}

/** The text a card shows and edits. */
export function cardBody(card: BoardCard): string {
  return card.description ?? card.text ?? '';
}

/**
 * What the board shows of a card's text: all of it, or with truncation the
 * first line, cut to 80 UTF-16 units (then trimmed and followed by "...")
 * when longer. A text with nothing to show reads "(empty)".
 */
export function shownCardText(text: string, truncate: boolean): string {
  if (text.trim() === '') return '(empty)';
  if (!truncate) return text;
  const line = text.split(/\r\n|\r|\n/, 1)[0];
  if (line.length <= TRUNCATE_AT) return line;
  return line.slice(0, TRUNCATE_AT).trim() + '...';
}

// ---- statuses ----------------------------------------------------------------------------

export type StatusKind = 'none' | 'todo' | 'done' | 'attention' | 'custom' | 'orphan';

export interface StatusLook {
  kind: StatusKind;
  /** The colour of a custom status in the library. */
  color?: string;
}

export function statusLook(status: string, library: { name: string; color: string }[]): StatusLook {
  if (status === '') return { kind: 'none' };
  if (status === 'To Do') return { kind: 'todo' };
  if (status === 'Done') return { kind: 'done' };
  if (status === 'Attention Required') return { kind: 'attention' };
  const custom = library.find((s) => s.name === status);
  return custom ? { kind: 'custom', color: custom.color } : { kind: 'orphan' };
}

// ---- drops -------------------------------------------------------------------------------

/** The two commands a drop needs, in the shape of the shown board. */
export interface DropCommands {
  /** `index` is the card's place in its new list (sent only by the freeform board). */
  moveCard(id: number, columnId: number, index: number): Promise<unknown>;
  reorderCards(ids: number[]): Promise<unknown>;
}

/**
 * One column's final list after a drag: every card that came from another
 * column is moved there (and then belongs to it), then the whole list is
 * stored in its order. The calls run one after another; the first failure
 * stops the sequence and is thrown.
 */
export async function storeDroppedList(columnId: number, items: BoardCard[], commands: DropCommands): Promise<void> {
  for (let index = 0; index < items.length; index++) {
    const card = items[index];
    if (parentId(card) === columnId) continue;
    await commands.moveCard(card.id, columnId, index);
    setParent(card, columnId);
  }
  await commands.reorderCards(items.map((c) => c.id));
}

/**
 * Runs tasks one at a time in the order they were given, so the awaited
 * calls of two drop reports never interleave. A failing task does not stop
 * the ones after it; its failure goes to its own caller.
 */
export class SerialQueue {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(task: () => Promise<T>): Promise<T> {
    const next = this.tail.then(task, task);
    this.tail = next.catch(() => undefined);
    return next;
  }

  /** Resolves when every task given so far has finished. */
  idle(): Promise<void> {
    return this.tail.then(() => undefined);
  }
}

/** Hands out numbers to loads so that only the newest one is shown. */
export class LoadGenerations {
  private current = 0;

  begin(): number {
    return ++this.current;
  }

  isCurrent(generation: number): boolean {
    return generation === this.current;
  }
}
