// @vitest-environment happy-dom
// The board page's controller against a recording host: the board it opens
// on, drops stored one after another in the order the columns reported them,
// failed drops told each and read back once, and the column, card and entity
// actions whose command fails (told, and the stored board shown again) or
// that must send nothing.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DndEvent } from 'svelte-dnd-action';

import { FakeHost } from '$lib/testing/fake-host';
import { current_toasts } from '$lib/toast';
import type { BoardCard, BoardColumn } from './board';
import { KanbanBoardController } from './board-page.svelte';

type Row = Record<string, unknown>;

let host: FakeHost;
let settings: Map<string, string>;
let columns: Row[];
let cards: Row[];
let stop: (() => void) | null = null;

const card = (id: number, column_id: number, description: string): Row => ({
  id,
  column_id,
  title: '',
  description,
  sort_order: 0,
  created_at: '',
  status: ''
});

beforeEach(() => {
  settings = new Map([['kanban_view_state', JSON.stringify({ board: 'freeform', scroll: {} })]]);
  columns = [
    { id: 1, title: 'Ideas' },
    { id: 2, title: 'Drafting' }
  ];
  cards = [card(10, 1, 'One'), card(11, 1, 'Two'), card(12, 2, 'Three')];
  host = new FakeHost().install();
  host
    .on('get_project_setting', (a) => settings.get(a.key as string) ?? null)
    .on('set_project_setting', (a) => {
      settings.set(a.key as string, a.value as string);
      return null;
    })
    .on('get_kanban_columns', () => columns)
    .on('get_all_kanban_cards', () => cards);
  for (const name of ['move_kanban_card', 'reorder_kanban_cards', 'reorder_kanban_columns', 'update_kanban_column', 'delete_kanban_column'])
    host.on(name, () => null);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  stop?.();
  stop = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** A controller that has opened its board, with the calls of the opening forgotten. */
async function opened(focusEntity: string | null = null): Promise<KanbanBoardController> {
  const board = new KanbanBoardController(() => focusEntity);
  stop = board.start();
  await vi.waitFor(() => expect(board.columns.length).toBeGreaterThan(0));
  host.calls = [];
  return board;
}

const sent = () => host.calls.filter((c) => c.command !== 'set_project_setting').map((c) => [c.command, c.args]);
const loads = () => host.callsOf('get_kanban_columns').length;
const errors = () => current_toasts().filter((t) => t.type === 'error').map((t) => t.message);
const titles = (board: KanbanBoardController) => board.columns.map((c) => c.title);
const ids = (column: BoardColumn) => column.items.map((c) => c.id);
const dnd = <T>(items: T[]) => new CustomEvent('finalize', { detail: { items } }) as unknown as CustomEvent<DndEvent<T>>;

describe('opening', () => {
  it('opens on the remembered board, or on the Entities board when an entity is asked for', async () => {
    host.on('get_entities', () => [{ id: 4, name: 'Mira', entity_type: 'character', color: '#123456', aliases: [] }]).on('get_entity_free_notes', () => []);
    const freeform = await opened();
    expect(freeform.kind).toBe('freeform');
    stop?.();
    const focused = await opened('4');
    expect(focused.kind).toBe('entities');
    expect(titles(focused)).toEqual(['Mira']);
  });

  it('a board switch closes what is open and remembers the board', async () => {
    host.on('get_chapters_meta', () => [{ id: 5, title: 'One' }]).on('get_all_chapter_planning_notes', () => []);
    const board = await opened();
    board.armedColumn = 1;
    board.newColumn = { title: 'half typed' };
    board.cards.dialog = { mode: 'new', columnId: 1 };
    board.switchTo('chapters');
    expect([board.armedColumn, board.newColumn, board.cards.dialog]).toEqual([null, null, null]);
    await vi.waitFor(() => expect(titles(board)).toEqual(['One']));
    expect(JSON.parse(settings.get('kanban_view_state')!).board).toBe('chapters');
  });
});

describe('drops', () => {
  it("stores the columns' reports one after another, in the order they came", async () => {
    const board = await opened();
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    host.on('move_kanban_card', async () => {
      await slow;
      return null;
    });
    const [ideas, drafting] = board.columns;
    // "Two" is dragged to the top of "Drafting": the target reports first, then the source.
    const moved = ideas.items[1];
    board.finalizeCards(drafting, dnd([moved, drafting.items[0]]));
    board.finalizeCards(ideas, dnd([ideas.items[0]]));
    await vi.waitFor(() => expect(host.callsOf('move_kanban_card')).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 10));
    // The source's report waits for the target's.
    expect(host.callsOf('reorder_kanban_cards')).toEqual([]);
    release();
    await vi.waitFor(() => expect(host.callsOf('reorder_kanban_cards')).toHaveLength(2));
    expect(sent()).toEqual([
      ['move_kanban_card', { id: 11, newColumnId: 2, newSortOrder: 0 }],
      ['reorder_kanban_cards', { ids: [11, 12] }],
      ['reorder_kanban_cards', { ids: [10] }]
    ]);
    expect([ids(board.columns[0]), ids(board.columns[1])]).toEqual([[10], [11, 12]]);
  });

  it('a column drop sends the new order of the board it was made on', async () => {
    const board = await opened();
    board.finalizeColumns(dnd([board.columns[1], board.columns[0]]));
    expect(titles(board)).toEqual(['Drafting', 'Ideas']);
    await vi.waitFor(() => expect(host.callsOf('reorder_kanban_columns')).toEqual([{ ids: [2, 1] }]));
  });

  it('failed drops are each told, and the board is read back once for them', async () => {
    host.fail('reorder_kanban_cards', 'database is locked');
    const board = await opened();
    const [ideas, drafting] = board.columns;
    const moved = ideas.items[0];
    board.finalizeCards(drafting, dnd([drafting.items[0], moved]));
    board.finalizeCards(ideas, dnd([ideas.items[1]]));
    await vi.waitFor(() => expect(loads()).toBe(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(loads()).toBe(1);
    expect(errors().slice(-2)).toEqual(['Could not move the card: database is locked', 'Could not move the card: database is locked']);
    // What the host holds is shown again.
    expect([ids(board.columns[0]), ids(board.columns[1])]).toEqual([[10, 11], [12]]);
  });

  it('a failed column order is told and the stored order shown again', async () => {
    host.fail('reorder_kanban_columns', 'disk full');
    const board = await opened();
    board.finalizeColumns(dnd([board.columns[1], board.columns[0]]));
    await vi.waitFor(() => expect(titles(board)).toEqual(['Ideas', 'Drafting']));
    expect(errors().at(-1)).toBe('Could not save the column order: disk full');
  });
});

describe('columns', () => {
  it.each([
    ['chapters', 'add_chapter', 'Chapter 2', 'add the chapter'],
    ['entities', 'create_entity', 'Entity 2', 'add the entity']
  ] as const)('a new %s column is named by its place; a refused one is told', async (kind, command, title, what) => {
    settings.set('kanban_view_state', JSON.stringify({ board: kind, scroll: {} }));
    host
      .on('get_chapters_meta', () => [{ id: 5, title: 'One' }])
      .on('get_all_chapter_planning_notes', () => [])
      .on('get_entities', () => [{ id: 5, name: 'One', entity_type: 'character', aliases: [] }])
      .on('get_entity_free_notes', () => [])
      .on(command, () => 9);
    const board = await opened();
    await board.addColumn();
    expect(host.callsOf(command)[0]).toMatchObject(kind === 'chapters' ? { title } : { name: title });
    expect(titles(board)).toEqual(['One', title]);
    expect(board.newColumnId).toBe(9);
    // The entity editor opens on a new entity.
    expect(board.entity.column?.id ?? null).toBe(kind === 'entities' ? 9 : null);
    board.entity.column = null;

    host.fail(command, 'no book');
    await board.addColumn();
    expect(errors().at(-1)).toBe(`Could not ${what}: no book`);
    expect(titles(board)).toEqual(['One']);
  });

  it('a Freeform column is named in a form; a blank name sends nothing', async () => {
    host.on('add_kanban_column', () => 3);
    const board = await opened();
    await board.addColumn();
    expect(board.newColumn).toEqual({ title: '' });
    board.newColumn!.title = '  \t ';
    await board.createFreeformColumn();
    expect(board.newColumn).toBeNull();
    expect(sent()).toEqual([]);
    await board.addColumn();
    board.newColumn!.title = '  Plot  ';
    await board.createFreeformColumn();
    expect(sent()).toEqual([['add_kanban_column', { title: 'Plot' }]]);
    expect(titles(board)).toEqual(['Ideas', 'Drafting', 'Plot']);
  });

  it.each([
    ['a blank title', '   ', []],
    ['the same title', ' Ideas ', []],
    ['a new title', ' Notes ', [['update_kanban_column', { id: 1, title: 'Notes' }]]]
  ])('renaming to %s', async (_, typed, expected) => {
    const board = await opened();
    const ideas = board.columns[0];
    await board.startRename(ideas);
    expect([board.renaming, board.renameText]).toEqual([1, 'Ideas']);
    board.renameText = typed;
    await board.commitRename(ideas);
    // The field's blur after its Enter stores nothing more.
    await board.commitRename(ideas);
    expect(board.renaming).toBeNull();
    expect(sent()).toEqual(expected);
    expect(ideas.title).toBe(expected.length ? 'Notes' : 'Ideas');
  });

  it('a refused rename or delete is told and the stored column shown again', async () => {
    host.fail('update_kanban_column', 'read-only').fail('delete_kanban_column', 'read-only');
    const board = await opened();
    await board.startRename(board.columns[0]);
    board.renameText = 'Notes';
    await board.commitRename(board.columns[0]);
    board.armedColumn = 2;
    await board.confirmDelete(board.columns[1]);
    expect(board.armedColumn).toBeNull();
    expect(titles(board)).toEqual(['Ideas', 'Drafting']);
    expect(errors().slice(-2)).toEqual(['Could not rename the column: read-only', 'Could not delete the column: read-only']);
  });
});

describe('cards', () => {
  it('a second click on the same pill closes its menu; a chosen status is stored', async () => {
    host.on('update_kanban_card_status', () => null);
    const board = await opened();
    const pill = document.createElement('button');
    const [one, two] = board.columns[0].items;
    board.cards.openPill(one, pill);
    expect(board.cards.menu?.card).toBe(one);
    board.cards.openPill(one, pill);
    expect(board.cards.menu).toBeNull();
    board.cards.openPill(two, pill);
    await board.cards.chooseStatus('Done');
    expect(board.cards.menu).toBeNull();
    expect(sent()).toEqual([['update_kanban_card_status', { id: 11, status: 'Done' }]]);
    expect(board.columns[0].items[1].status).toBe('Done');
  });

  it('a saved card shows its text; a refused save, add or delete is told and keeps nothing unstored', async () => {
    host.on('update_kanban_card', () => null);
    const board = await opened();
    const one: BoardCard = board.columns[0].items[0];
    expect(await board.cards.save(one, 'One, rewritten')).toBe(true);
    expect(one.description).toBe('One, rewritten');

    host.fail('update_kanban_card', 'disk full').fail('add_kanban_card', 'disk full').fail('delete_kanban_card', 'disk full');
    expect(await board.cards.save(board.columns[0].items[1], 'lost?')).toBe(false);
    expect(await board.cards.create(2, 'New')).toBe(false);
    board.cards.dialog = { mode: 'edit', card: board.columns[1].items[0] };
    await board.cards.remove(board.columns[1].items[0]);
    expect(board.cards.dialog).toBeNull();
    expect(errors().slice(-3)).toEqual(['Could not save the card: disk full', 'Could not add the card: disk full', 'Could not delete the card: disk full']);
    expect(board.columns.flatMap((c) => c.items.map((i) => i.description))).toEqual(['One', 'Two', 'Three']);
  });
});

describe('the entity editor', () => {
  it('shows the aliases as edited once saved, forgets them when left, and tells a refused alias', async () => {
    settings.set('kanban_view_state', JSON.stringify({ board: 'entities', scroll: {} }));
    host
      .on('get_entities', () => [{ id: 4, name: 'Mira', entity_type: 'character', color: '#123456', aliases: ['Mi'] }])
      .on('get_entity_free_notes', () => [])
      .on('add_alias', () => null)
      .on('remove_alias', () => null)
      .on('update_entity', () => null);
    const board = await opened();
    const mira = board.columns[0];
    board.entity.column = mira;
    expect(await board.entity.changeAlias(mira, 'Ra', true)).toBe(true);
    expect(await board.entity.changeAlias(mira, 'Mi', false)).toBe(true);
    // Until the entity is saved the column keeps what it showed.
    expect(mira.aliases).toEqual(['Mi']);
    expect(await board.entity.save(mira, { name: 'Mira Vale', entityType: 'place', color: '#654321', description: 'A harbour' })).toBe(true);
    expect(mira).toMatchObject({ title: 'Mira Vale', entityType: 'place', color: '#654321', description: 'A harbour', aliases: ['Ra'] });
    board.entity.close(mira);
    expect(board.entity.column).toBeNull();

    host.fail('remove_alias', 'locked').fail('update_entity', 'locked');
    expect(await board.entity.changeAlias(mira, 'Ra', false)).toBe(false);
    expect(errors().at(-1)).toBe('Could not remove the alias: locked');
    expect(await board.entity.save(mira, { name: 'Other', entityType: 'thing', color: '#000000', description: '' })).toBe(false);
    expect(errors().at(-1)).toBe('Could not save the entity: locked');
    // The board is read again: the stored entity.
    expect(board.columns[0]).toMatchObject({ title: 'Mira', aliases: ['Mi'] });
    expect(sent().filter(([c]) => c !== 'get_entities' && c !== 'get_entity_free_notes').map(([c]) => c)).toEqual([
      'add_alias',
      'remove_alias',
      'update_entity',
      'remove_alias',
      'update_entity'
    ]);
  });
});
