// The planning boards in Chromium against `quirewell-cli serve`: a card and
// a chapter column dragged with the mouse (the commands in their order, the
// order after a reload), custom statuses and an orphan, a note sent from the
// editor, a book switch, and a drop whose target vanished meanwhile.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';

import { dragMouse, ensureProjectFile, launchBrowser, openContext, poll, screenshot, startServer, type Point, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = mkdtempSync(path.join(tmpdir(), 'qwl-kanban-'));
  mkdirSync(server.dataDir, { recursive: true });
  writeFileSync(path.join(server.dataDir, 'settings.json'), JSON.stringify({ projectsDir: projects }, null, 2));
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});


/** A command of the open project, sent as the main window. */
async function ipc<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const r = await fetch(`${server.origin}/__ipc/${command}`, {
    method: 'POST',
    headers: { 'X-Qwl-Token': server.token, 'Content-Type': 'application/json' },
    body: JSON.stringify(args)
  });
  const body = await r.json();
  if (!r.ok) throw new Error(String(body));
  return body as T;
}

interface Sent {
  command: string;
  args: Record<string, unknown>;
}

/** Opens the kanban page of a project (opening the project) and records the commands it sends. */
async function openBoard(name: string, query = ''): Promise<{ page: Page; sent: Sent[]; errors: string[] }> {
  ensureProjectFile(server, name);
  const page = await context.newPage();
  const sent: Sent[] = [];
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('request', (r) => {
    const url = r.url();
    if (!url.includes('/__ipc/')) return;
    sent.push({ command: decodeURIComponent(url.split('/__ipc/')[1]), args: JSON.parse(r.postData() || '{}') });
  });
  await page.goto(`${server.origin}/project/${encodeURIComponent(name)}/kanban${query}`);
  await page.locator('.board').waitFor();
  return { page, sent, errors };
}

async function showBoard(page: Page, label: 'Chapters' | 'Entities' | 'Freeform') {
  await page.getByRole('tab', { name: label }).click();
  await poll(() => page.locator('.board').getAttribute('data-board')).toBe(label.toLowerCase());
}

const switcherTitle = (page: Page) => page.locator('.project-nav .switcher-button').getAttribute('title');
const columnTitles = (page: Page) => page.locator('.column-title').allTextContents();
const cardsOf = (page: Page, column: string) =>
  page.locator('.kanban-column', { has: page.locator('.column-title', { hasText: column }) }).locator('.card .text').allTextContents();
const writes = (sent: Sent[]) => sent.filter((s) => /^(move|reorder)_/.test(s.command)).map((s) => [s.command, s.args]);

/** A card or column dragged by a point near its top (cards are tall; their middle may be a text). */
async function grabPoint(from: Locator): Promise<Point> {
  const a = (await from.boundingBox())!;
  return { x: a.x + a.width / 2, y: a.y + Math.min(a.height / 2, 14) };
}

async function drag(page: Page, from: Locator, to: Locator, where: 'centre' | 'upper' = 'centre') {
  const b = (await to.boundingBox())!;
  const ty = where === 'upper' ? b.y + Math.min(8, b.height / 4) : b.y + b.height / 2;
  await dragMouse(page, await grabPoint(from), { x: b.x + b.width / 2, y: ty });
}

async function dragToPoint(page: Page, from: Locator, tx: number, ty: number) {
  await dragMouse(page, await grabPoint(from), { x: tx, y: ty });
}

describe('dropping where a writer drops', () => {
  it('a card dropped low in another column, or into an empty one, lands there and stays; dropped outside any column it stays put', async () => {
    const { page, errors } = await openBoard('drops.qwl');
    const A = await ipc<number>('add_kanban_column', { title: 'Full' });
    const B = await ipc<number>('add_kanban_column', { title: 'Short' });
    await ipc<number>('add_kanban_column', { title: 'Empty' });
    const a: number[] = [];
    for (const text of ['One', 'Two', 'Three']) a.push(await ipc<number>('add_kanban_card', { columnId: A, title: '', description: text }));
    const b0 = await ipc<number>('add_kanban_card', { columnId: B, title: '', description: 'Only' });
    await showBoard(page, 'Freeform');
    await page.reload();
    await page.locator('.board[data-board="freeform"]').waitFor();
    await poll(() => columnTitles(page)).toEqual(['Full', 'Short', 'Empty']);
    const column = (title: string) => page.locator('.kanban-column', { has: page.locator('.column-title', { hasText: title }) });
    const emptyId = (await ipc<{ id: number }[]>('get_kanban_columns'))[2].id;
    const stored = async () =>
      (await ipc<{ column_id: number; description: string }[]>('get_all_kanban_cards')).map((c) => [c.description, c.column_id]).sort();
    // A writer's next drag starts once the board has stored the last drop.
    const storedIn = async (text: string, columnId: number) => {
      await poll(async () => (await stored()).some(([d, c]) => d === text && c === columnId)).toBe(true);
    };

    // Far below the only card of "Short", just above its "Add card".
    const short = (await column('Short').boundingBox())!;
    const addCard = (await column('Short').locator('.add-card').boundingBox())!;
    expect(addCard.y - (await page.locator(`.card-slot[data-card-id="${b0}"]`).boundingBox())!.y).toBeGreaterThan(200);
    await dragToPoint(page, page.locator(`.card-slot[data-card-id="${a[0]}"]`), short.x + short.width / 2, addCard.y - 30);
    await poll(() => cardsOf(page, 'Short')).toEqual(['Only', 'One']);
    await storedIn('One', B);

    // Into the middle of the empty column.
    const empty = (await column('Empty').boundingBox())!;
    await dragToPoint(page, page.locator(`.card-slot[data-card-id="${a[1]}"]`), empty.x + empty.width / 2, empty.y + empty.height / 2);
    await poll(() => cardsOf(page, 'Empty')).toEqual(['Two']);
    await storedIn('Two', emptyId);

    // Outside every column: past the add-column placeholder, on the board itself.
    const placeholder = (await page.locator('.add-column').boundingBox())!;
    await dragToPoint(page, page.locator(`.card-slot[data-card-id="${a[2]}"]`), placeholder.x + placeholder.width + 60, placeholder.y + 20);
    await page.waitForTimeout(600);

    await poll(stored).toEqual(
      [
        ['One', B],
        ['Only', B],
        ['Three', A],
        ['Two', emptyId]
      ].sort()
    );
    await page.reload();
    await page.locator('.board[data-board="freeform"]').waitFor();
    await poll(() => cardsOf(page, 'Full')).toEqual(['Three']);
    expect(await cardsOf(page, 'Short')).toEqual(['Only', 'One']);
    expect(await cardsOf(page, 'Empty')).toEqual(['Two']);
    await screenshot(page, 'kanban-drops');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('draws its icons with the icon font: a glyph of its own size, not an empty box', async () => {
    const { page } = await openBoard('icons.qwl');
    await ipc<number>('add_kanban_column', { title: 'Icons' });
    await showBoard(page, 'Freeform');
    const bin = page.locator('.kanban-column').first().getByRole('button', { name: 'Delete' }).locator('i');
    await bin.waitFor();
    const drawn = await bin.evaluate(async (el) => {
      await document.fonts.ready;
      const before = getComputedStyle(el, '::before');
      const glyph = before.content.replace(/^"|"$/g, '');
      const family = before.fontFamily;
      // The glyph measured in the icon font and in a fallback font alone: an
      // icon the font has is drawn from it, at a width of its own.
      const ctx = document.createElement('canvas').getContext('2d')!;
      ctx.font = `16px ${family}`;
      const inFont = ctx.measureText(glyph).width;
      ctx.font = '16px monospace';
      const fallback = ctx.measureText(glyph).width;
      const box = el.getBoundingClientRect();
      return { family, codePoint: glyph.codePointAt(0) ?? 0, loaded: document.fonts.check(`16px ${family}`, glyph), inFont, fallback, width: box.width, height: box.height };
    });
    expect(drawn.family).toContain('bootstrap-icons');
    // A code point of the private use area: no system font draws it.
    expect(drawn.codePoint).toBeGreaterThanOrEqual(0xe000);
    expect(drawn.loaded).toBe(true);
    expect(drawn.inFont).toBeGreaterThan(8);
    expect(drawn.inFont).not.toBeCloseTo(drawn.fallback, 1);
    expect(drawn.width).toBeGreaterThan(8);
    expect(drawn.height).toBeGreaterThan(8);
    await page.close();
  });
});

describe('freeform board', () => {
  it('a card dragged from A to position 1 of B is moved, both columns stored, and stays after a reload', async () => {
    const { page, sent, errors } = await openBoard('freeform.qwl');
    const A = await ipc<number>('add_kanban_column', { title: 'Column A' });
    const B = await ipc<number>('add_kanban_column', { title: 'Column B' });
    const a0 = await ipc<number>('add_kanban_card', { columnId: A, title: '', description: 'Alpha first' });
    const a1 = await ipc<number>('add_kanban_card', { columnId: A, title: '', description: 'Alpha second' });
    const b0 = await ipc<number>('add_kanban_card', { columnId: B, title: '', description: 'Beta first' });
    const b1 = await ipc<number>('add_kanban_card', { columnId: B, title: '', description: 'Beta second' });
    await showBoard(page, 'Freeform');
    await page.reload();
    await page.locator('.board[data-board="freeform"]').waitFor();
    await poll(() => columnTitles(page)).toEqual(['Column A', 'Column B']);
    sent.length = 0;

    await drag(page, page.locator(`.card-slot[data-card-id="${a0}"]`), page.locator(`.card-slot[data-card-id="${b1}"]`));
    await poll(() => writes(sent)).toEqual([
      ['move_kanban_card', { id: a0, newColumnId: B, newSortOrder: 1 }],
      ['reorder_kanban_cards', { ids: [b0, a0, b1] }],
      ['reorder_kanban_cards', { ids: [a1] }]
    ]);
    await screenshot(page, 'kanban-freeform');
    await page.reload();
    await page.locator('.board[data-board="freeform"]').waitFor();
    await poll(() => cardsOf(page, 'Column B')).toEqual(['Beta first', 'Alpha first', 'Beta second']);
    expect(await cardsOf(page, 'Column A')).toEqual(['Alpha second']);

    // Dropped back where it was: only the reorder of its column.
    sent.length = 0;
    await drag(page, page.locator(`.card-slot[data-card-id="${a1}"]`), page.locator(`.card-slot[data-card-id="${a1}"]`));
    await poll(() => writes(sent)).toEqual([['reorder_kanban_cards', { ids: [a1] }]]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a drop into a column deleted meanwhile is told, and the board shows what is stored', async () => {
    const { page } = await openBoard('vanished.qwl');
    const A = await ipc<number>('add_kanban_column', { title: 'Keep' });
    const B = await ipc<number>('add_kanban_column', { title: 'Vanishing' });
    const card = await ipc<number>('add_kanban_card', { columnId: A, title: '', description: 'Survivor' });
    await ipc('add_kanban_card', { columnId: B, title: '', description: 'Goes with it' });
    await showBoard(page, 'Freeform');
    await poll(() => columnTitles(page)).toEqual(['Keep', 'Vanishing']);
    // Another window deletes the column the card is about to be dropped into.
    await ipc('delete_kanban_column', { id: B });
    await drag(page, page.locator(`.card-slot[data-card-id="${card}"]`), page.locator('.kanban-column').nth(1).locator('.cards'));
    await poll(() => page.locator('.toast-message').allTextContents()).toContain('Could not move the card: FOREIGN KEY constraint failed');
    await poll(() => columnTitles(page)).toEqual(['Keep']);
    expect(await cardsOf(page, 'Keep')).toEqual(['Survivor']);
    expect((await ipc<{ column_id: number }[]>('get_all_kanban_cards')).map((c) => c.column_id)).toEqual([A]);
    await page.close();
  });

  it('custom statuses are added and removed; a card keeps a removed one as an orphan', async () => {
    const { page } = await openBoard('statuses.qwl');
    const A = await ipc<number>('add_kanban_column', { title: 'Notes' });
    const id = await ipc<number>('add_kanban_card', { columnId: A, title: '', description: 'Check the tide tables' });
    await showBoard(page, 'Freeform');
    await poll(() => cardsOf(page, 'Notes')).toEqual(['Check the tide tables']);

    await page.getByRole('button', { name: 'Add custom status' }).click();
    await page.getByPlaceholder('Name (letters and spaces)').fill('  Needs   beta ');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await poll(() => ipc('get_project_setting', { key: 'custom_kanban_statuses' })).toBe('Needs beta#6b46c1');

    await page.locator('.card .status-pill').click();
    await page.locator('.status-menu .entry', { hasText: 'Needs beta' }).click();
    await poll(async () => (await ipc<{ status: string }[]>('get_all_kanban_cards'))[0].status).toBe('Needs beta');

    await page.getByRole('button', { name: 'Remove Needs beta' }).click();
    await poll(() => ipc('get_project_setting', { key: 'custom_kanban_statuses' })).toBe('');
    expect(await page.locator('.card .status-pill').textContent()).toContain('Needs beta');
    expect(await page.locator('.card').getAttribute('class')).toContain('status-orphan');
    await page.locator('.card .status-pill').click();
    const orphan = page.locator('.status-menu .entry.orphan');
    await poll(() => orphan.textContent()).toContain('Needs beta');
    expect(await orphan.getAttribute('title')).toBe('Orphan custom status — its tag has been removed from the library');
    expect((await ipc<{ id: number; status: string }[]>('get_all_kanban_cards')).map((c) => [c.id, c.status])).toEqual([[id, 'Needs beta']]);
    await page.close();
  });
});

describe('chapters board', () => {
  it('dragging a chapter column changes the chapter order of the book', async () => {
    const { page, errors } = await openBoard('chapters.qwl');
    for (const title of ['Arrival', 'The Harbour', 'Storm']) await ipc('add_chapter', { title });
    const [first] = await ipc<{ id: number }[]>('get_chapters_meta');
    await ipc('add_chapter_planning_note', { chapterId: first.id, title: '', description: 'Open on the pier' });
    await page.reload();
    await page.locator('.board[data-board="chapters"]').waitFor();
    await poll(() => columnTitles(page)).toEqual(['Arrival', 'The Harbour', 'Storm']);
    await screenshot(page, 'kanban-chapters');
    await drag(page, page.locator('.kanban-column').nth(0).locator('.column-header'), page.locator('.kanban-column').nth(2).locator('.column-header'));
    await poll(async () => (await ipc<{ title: string }[]>('get_chapters_meta')).map((c) => c.title)).toEqual(['The Harbour', 'Storm', 'Arrival']);
    expect(await columnTitles(page)).toEqual(['The Harbour', 'Storm', 'Arrival']);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a note sent from the editor shows on the Chapters board', async () => {
    ensureProjectFile(server, 'from-editor.qwl');
    const page = await context.newPage();
    await page.goto(`${server.origin}/project/from-editor.qwl`);
    await page.locator('.chapter-list').waitFor();
    await page.getByRole('button', { name: 'Add chapter' }).click();
    await poll(() => page.locator('.chapter-list .row.active .title').textContent()).toBe('Chapter 1');
    await page.locator('.chapter-prose').click();
    await page.keyboard.type('The harbour master waited.');
    const box = (await page.locator('.chapter-prose').getByText('The harbour master waited.').boundingBox())!;
    await page.mouse.click(box.x + 40, box.y + box.height / 2, { button: 'right' });
    await page.getByRole('menuitem', { name: 'Add to “Chapter 1” Kanban' }).click();
    await poll(() => page.locator('.toast-item.toast-success').first().textContent()).toContain('Added to “Chapter 1” Kanban');
    await page.getByRole('link', { name: 'Kanban' }).click();
    await page.locator('.board[data-board="chapters"]').waitFor();
    await poll(() => cardsOf(page, 'Chapter 1')).toEqual(['harbour']);
    await page.close();
  });

  it('switching the book reloads the board with the other book\'s chapters only', async () => {
    const { page } = await openBoard('series.qwl');
    const first = await ipc<{ id: number; title: string }>('get_active_book');
    const one = await ipc<number>('add_chapter', { title: 'First book chapter' });
    await ipc('add_chapter_planning_note', { chapterId: one, title: '', description: 'From the first book' });
    const second = await ipc<number>('create_book', { title: 'Second Tide' });
    await ipc('set_active_book', { bookId: second });
    const two = await ipc<number>('add_chapter', { title: 'Second book chapter' });
    await ipc('add_chapter_planning_note', { chapterId: two, title: '', description: 'From the second book' });
    await ipc('set_active_book', { bookId: first.id });
    await page.reload();
    await page.locator('.board[data-board="chapters"]').waitFor();
    await poll(() => columnTitles(page)).toEqual(['First book chapter']);

    await page.locator('.project-nav .switcher-button').click();
    await page.locator('.book-switcher .book-item', { hasText: 'Second Tide' }).click();
    await poll(() => switcherTitle(page)).toBe('Second Tide');
    // A new book may start with a chapter of its own: the board shows the book's chapters, the other book's none.
    const secondBook = (await ipc<{ title: string }[]>('get_chapters_meta')).map((c) => c.title);
    expect(secondBook).toContain('Second book chapter');
    expect(secondBook).not.toContain('First book chapter');
    await poll(() => columnTitles(page)).toEqual(secondBook);
    expect(await cardsOf(page, 'Second book chapter')).toEqual(['From the second book']);
    expect(await page.locator('.card .text').allTextContents()).toEqual(['From the second book']);
    await page.close();
  });
});

describe('entities board', () => {
  it('opens on a focused entity and edits it in the entity editor', async () => {
    ensureProjectFile(server, 'bible.qwl');
    const page0 = await context.newPage();
    await page0.goto(`${server.origin}/project/bible.qwl/kanban`);
    await page0.locator('.board').waitFor();
    await page0.close();
    const ids: number[] = [];
    for (let i = 1; i <= 9; i++) ids.push(await ipc<number>('create_entity', { name: `Person ${i}`, entityType: 'character', description: '', color: null }));
    await ipc('add_entity_free_note', { entityId: ids[6], title: '', text: 'Has a secret' });
    const { page } = await openBoard('bible.qwl', `?focusEntity=${ids[6]}`);
    await page.locator('.board[data-board="entities"]').waitFor();
    await poll(() => cardsOf(page, 'Person 7')).toEqual(['Has a secret']);
    // The focused column ends up in view, near the middle.
    await poll(async () => {
      const board = (await page.locator('.board').boundingBox())!;
      const column = (await page.locator(`[data-entity-id="${ids[6]}"]`).boundingBox())!;
      return Math.abs(column.x + column.width / 2 - (board.x + board.width / 2)) < 60;
    }).toBe(true);
    await screenshot(page, 'kanban-entities');
    // The offset is remembered for the board and comes back with the page.
    const saved = async () => JSON.parse((await ipc<string>('get_project_setting', { key: 'kanban_view_state' })) ?? '{}');
    // Once the smooth scroll has settled, the stored offset is the one shown.
    const shown = () => page.locator('.board').evaluate((b) => Math.round(b.scrollLeft));
    await poll(async () => Math.round((await saved()).scroll?.entities ?? -1) === (await shown()) && (await shown()) > 0).toBe(true);
    const offset = (await saved()).scroll.entities as number;
    expect((await saved()).board).toBe('entities');
    await page.goto(`${server.origin}/project/bible.qwl/kanban`);
    await page.locator('.board[data-board="entities"]').waitFor();
    await poll(shown).toBe(Math.round(offset));

    await page.locator(`[data-entity-id="${ids[6]}"]`).getByRole('button', { name: 'Edit entity' }).click();
    const editor = page.getByRole('dialog', { name: 'Edit Entity' });
    await editor.getByRole('button', { name: 'Place' }).click();
    await editor.getByPlaceholder('Add alias...').fill(' the Keeper ');
    await editor.getByPlaceholder('Add alias...').press('Enter');
    await poll(async () => (await ipc<{ id: number; aliases: string[] }[]>('get_entities')).find((e) => e.id === ids[6])!.aliases).toEqual(['the Keeper']);
    await editor.getByRole('button', { name: 'Done' }).click();
    await poll(() => page.getByRole('dialog').count()).toBe(0);
    const stored = (await ipc<{ id: number; entity_type: string; color: string }[]>('get_entities')).find((e) => e.id === ids[6])!;
    expect([stored.entity_type, stored.color]).toEqual(['place', '#6a4c2d']);
    await page.close();
  });
});
