// The commands behind each board: the Chapters board works on the active
// book's chapters and their planning notes, the Entities board on the story
// bible's entities and their free notes, the Freeform board on the project's
// own columns and cards. The page only ever talks to a `BoardCommands`.
import {
  addChapter,
  addChapterPlanningNote,
  addEntityFreeNote,
  addKanbanCard,
  addKanbanColumn,
  createEntity,
  deleteChapter,
  deleteChapterPlanningNote,
  deleteEntity,
  deleteEntityFreeNote,
  deleteKanbanCard,
  deleteKanbanColumn,
  getAllChapterPlanningNotes,
  getAllKanbanCards,
  getChaptersMeta,
  getEntities,
  getEntityFreeNotes,
  getKanbanColumns,
  moveChapterPlanningNote,
  moveEntityFreeNote,
  moveKanbanCard,
  renameChapter,
  reorderChapterPlanningNotes,
  reorderChapters,
  reorderEntities,
  reorderEntityFreeNotes,
  reorderKanbanCards,
  reorderKanbanColumns,
  updateChapterPlanningNote,
  updateChapterPlanningNoteStatus,
  updateEntityFreeNote,
  updateEntityFreeNoteStatus,
  updateKanbanCard,
  updateKanbanCardStatus,
  updateKanbanColumn
} from '$lib/api';
import { entityTypeColor, type BoardCard, type BoardColumn, type BoardKind, type DropCommands } from './board';

export interface BoardCommands extends DropCommands {
  load(): Promise<BoardColumn[]>;
  /** Adds a column with this title (an entity with this name); returns the new column. */
  addColumn(title: string): Promise<BoardColumn>;
  /** Absent on the Entities board, whose columns are renamed in the entity editor. */
  renameColumn?: (id: number, title: string) => Promise<unknown>;
  deleteColumn(id: number): Promise<unknown>;
  reorderColumns(ids: number[]): Promise<unknown>;
  addCard(columnId: number, text: string): Promise<unknown>;
  saveCard(id: number, text: string): Promise<unknown>;
  setStatus(id: number, status: string): Promise<unknown>;
  deleteCard(id: number): Promise<unknown>;
}

type Row = Record<string, unknown>;

function rows(value: unknown): Row[] {
  return Array.isArray(value) ? (value as Row[]) : [];
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** Cards of one parent, in the order they were listed. */
function byParent(cards: BoardCard[], key: 'chapter_id' | 'entity_id' | 'column_id'): Map<number, BoardCard[]> {
  const map = new Map<number, BoardCard[]>();
  for (const card of cards) {
    const parent = card[key];
    if (parent === undefined) continue;
    const list = map.get(parent);
    if (list) list.push(card);
    else map.set(parent, [card]);
  }
  return map;
}

function entityColumn(e: Row, items: BoardCard[]): BoardColumn {
  const type = text(e.entity_type);
  return {
    id: Number(e.id),
    title: text(e.name),
    items,
    color: text(e.color) || entityTypeColor(type),
    entityType: type,
    aliases: Array.isArray(e.aliases) ? (e.aliases as unknown[]).filter((a): a is string => typeof a === 'string') : [],
    description: text(e.description)
  };
}

const chapters: BoardCommands = {
  async load() {
    // The two reads are independent: asked for together.
    const [chapterRows, noteRows] = await Promise.all([getChaptersMeta(), getAllChapterPlanningNotes()]);
    const list = rows(chapterRows);
    const notes = byParent(rows(noteRows) as unknown as BoardCard[], 'chapter_id');
    return list.map((c) => ({
      id: Number(c.id),
      title: text(c.title),
      subtitle: text(c.subtitle),
      items: notes.get(Number(c.id)) ?? []
    }));
  },
  async addColumn(title) {
    const id = await addChapter(title);
    return { id, title, subtitle: '', items: [] };
  },
  renameColumn: (id, title) => renameChapter(id, title),
  deleteColumn: (id) => deleteChapter(id),
  reorderColumns: (ids) => reorderChapters(ids),
  addCard: (columnId, body) => addChapterPlanningNote(columnId, '', body),
  saveCard: (id, body) => updateChapterPlanningNote(id, '', body),
  setStatus: (id, status) => updateChapterPlanningNoteStatus(id, status),
  deleteCard: (id) => deleteChapterPlanningNote(id),
  moveCard: (id, columnId) => moveChapterPlanningNote(id, columnId),
  reorderCards: (ids) => reorderChapterPlanningNotes(ids)
};

const entities: BoardCommands = {
  async load() {
    const list = rows(await getEntities());
    const columns: BoardColumn[] = [];
    // One entity after another, in column order.
    for (const e of list) {
      const notes = rows(await getEntityFreeNotes(Number(e.id))).map(
        (n) => ({ ...n, description: text(n.text) }) as unknown as BoardCard
      );
      columns.push(entityColumn(e, notes));
    }
    return columns;
  },
  async addColumn(name) {
    const color = entityTypeColor('character');
    const id = await createEntity(name, 'character', '', color);
    return entityColumn({ id, name, entity_type: 'character', color, aliases: [], description: '' }, []);
  },
  deleteColumn: (id) => deleteEntity(id),
  reorderColumns: (ids) => reorderEntities(ids),
  addCard: (columnId, body) => addEntityFreeNote(columnId, '', body),
  saveCard: (id, body) => updateEntityFreeNote(id, '', body),
  setStatus: (id, status) => updateEntityFreeNoteStatus(id, status),
  deleteCard: (id) => deleteEntityFreeNote(id),
  moveCard: (id, columnId) => moveEntityFreeNote(id, columnId),
  reorderCards: (ids) => reorderEntityFreeNotes(ids)
};

const freeform: BoardCommands = {
  async load() {
    const [columnRows, cardRows] = await Promise.all([getKanbanColumns(), getAllKanbanCards()]);
    const list = rows(columnRows);
    const cards = byParent(rows(cardRows) as unknown as BoardCard[], 'column_id');
    return list.map((c) => ({ id: Number(c.id), title: text(c.title), items: cards.get(Number(c.id)) ?? [] }));
  },
  async addColumn(title) {
    const id = await addKanbanColumn(title);
    return { id, title, items: [] };
  },
  renameColumn: (id, title) => updateKanbanColumn(id, title),
  deleteColumn: (id) => deleteKanbanColumn(id),
  reorderColumns: (ids) => reorderKanbanColumns(ids),
  addCard: (columnId, body) => addKanbanCard(columnId, '', body),
  saveCard: (id, body) => updateKanbanCard(id, '', body),
  setStatus: (id, status) => updateKanbanCardStatus(id, status),
  deleteCard: (id) => deleteKanbanCard(id),
  moveCard: (id, columnId, index) => moveKanbanCard(id, columnId, index),
  reorderCards: (ids) => reorderKanbanCards(ids)
};

export const BOARD_COMMANDS: Record<BoardKind, BoardCommands> = { chapters, entities, freeform };
