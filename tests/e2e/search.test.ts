// The Search tab of the editor and the outline's entity rows, in Chromium
// against `quirewell-cli serve`: text search rows that jump to their hit, a
// bad pattern's message, the message of a pattern stopped by the search
// budget, a folded relationship passage, Find & Replace
// through the editor (stored text and undo), Ctrl+F, the tool kept across a
// remount, and the entity pills of the outline from the real scan.
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchBrowser, openContext, openProjectPage, pageIpc, poll, screenshot, settleProjectsFolder, startServer, storedChapterText, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = settleProjectsFolder(server, 'qwl-search-');
  // The texts are typed as they are stored: no smart quotes, no capitals.
  writeFileSync(
    path.join(server.dataDir, 'settings.json'),
    JSON.stringify({ projectsDir: projects, disableSmartQuotes: true, disableAutoCapitalize: true }, null, 2)
  );
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});

const panel = (page: Page) => page.locator('.search-panel');
const storedText = (page: Page, id: number) => storedChapterText(page, id, projects);

const FIRST = 'The cat sat by the lamp in Harbour. A cat ran home. Another cat slept under the Tide.';
// Far enough apart that the passage folds its middle behind a button.
const FILLER = 'and then the long road went on '.repeat(42) + 'and again ';
const SECOND = `Anna left at dawn ${FILLER}until Bo waved.`;

async function newChapterWith(page: Page, text: string): Promise<number> {
  const before = (await pageIpc<unknown[]>(page, 'get_chapters_meta')).length;
  await poll(() => page.locator('.chapter-list .row').count()).toBe(before);
  await page.getByRole('button', { name: 'Add chapter' }).click();
  await poll(() => page.locator('.chapter-list .row').count()).toBe(before + 1);
  await poll(() => page.locator('.chapter-list .row.active .title').textContent()).toBe(`Chapter ${before + 1}`);
  const id = (await pageIpc<{ id: number }[]>(page, 'get_chapters_meta')).at(-1)!.id;
  await page.locator('.chapter-prose').click();
  await page.keyboard.insertText(text);
  await poll(() => storedText(page, id)).toBe(text);
  return id;
}

async function chooseTool(page: Page, label: string): Promise<void> {
  await panel(page).getByRole('button', { name: 'Select search tool' }).click();
  await page.getByRole('option', { name: label }).click();
}

let ids: number[] = [];
let shared: Promise<{ page: Page; errors: string[] }> | null = null;

/** The project with its two chapters and five entities, made once by the first test. */
function project(): Promise<{ page: Page; errors: string[] }> {
  shared ??= makeProject();
  return shared;
}

async function makeProject(): Promise<{ page: Page; errors: string[] }> {
  const opened = await openProjectPage(context, server, 'search.qwl');
  const { page } = opened;
  ids = [await newChapterWith(page, FIRST), await newChapterWith(page, SECOND)];
  for (const [name, entityType, color] of [
    ['Anna', 'character', '#aa2222'],
    ['Bo', 'character', '#2222aa'],
    ['Harbour', 'place', null],
    ['lamp', 'thing', null],
    ['Tide', 'other', null]
  ] as const)
    await pageIpc(page, 'create_entity', { name, entityType, description: '', color });
  await page.reload();
  await page.locator('.chapter-list').waitFor();
  return opened;
}

// Typing two chapters and waiting for their saves takes a while on a busy machine.
describe('the Search tab', { timeout: 90_000 }, () => {
  it('Ctrl+F opens Text Search with its field focused; a row selects and flashes its hit', async () => {
    const { page } = await project();
    await page.locator('.chapter-prose').click();
    await page.keyboard.press('Control+f');
    await poll(() => page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.placeholder)).toBe('Search manuscript...');
    await page.keyboard.type('cat');
    await page.keyboard.press('Enter');
    await poll(() => panel(page).locator('.search-count').textContent()).toBe('3 matches across 1 chapter');
    await poll(() => panel(page).locator('.search-row mark.search-highlight').allTextContents()).toEqual(['cat', 'cat', 'cat']);
    await screenshot(page, 'search-text');
    await panel(page).locator('.search-row').last().click();
    await poll(() => page.evaluate(() => window.getSelection()?.toString())).toBe('cat');
    await poll(() => page.locator('.jump-flash-container .jump-flash-box').count()).toBeGreaterThan(0);

    await panel(page).getByRole('button', { name: '.* Regex' }).click();
    await panel(page).locator('.search-field').fill('(');
    await panel(page).locator('.search-field').press('Enter');
    await poll(() => panel(page).locator('.search-error').textContent()).toContain('Invalid search pattern');
  });

  it('keeps the chosen tool across a change of tab and a reload', async () => {
    const { page } = await project();
    await chooseTool(page, 'Dialogue Search');
    await page.locator('.side-panel .panel-tab', { hasText: 'Notes' }).click();
    await page.locator('.side-panel .panel-tab', { hasText: 'Search' }).click();
    await poll(() => panel(page).locator('.search-field').getAttribute('placeholder')).toBe('Search within dialogue...');
    await poll(async () => JSON.parse((await pageIpc<string>(page, 'get_project_setting', { key: 'panel_view_state' })) ?? '{}').searchTab).toBe('dialogue');
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await poll(() => panel(page).locator('.search-field').getAttribute('placeholder')).toBe('Search within dialogue...');
  });

  it('folds the long middle of a relationship passage', async () => {
    const { page } = await project();
    await page.locator('.side-panel .panel-tab', { hasText: 'Search' }).click();
    await chooseTool(page, 'Relationship Search');
    const [a, b] = [panel(page).locator('select').first(), panel(page).locator('select').last()];
    const anna = (await pageIpc<{ id: number; name: string }[]>(page, 'get_entities')).find((e) => e.name === 'Anna')!.id;
    const bo = (await pageIpc<{ id: number; name: string }[]>(page, 'get_entities')).find((e) => e.name === 'Bo')!.id;
    await a.selectOption(String(anna));
    await b.selectOption(String(bo));
    await panel(page).locator('input[type=range]').fill('2000');
    await poll(() => panel(page).locator('.slider-value').textContent()).toBe('2,000 chars');
    await panel(page).getByRole('button', { name: 'Search', exact: true }).click();
    await poll(() => panel(page).locator('.search-count').textContent()).toBe('1 result');
    const [hit] = await pageIpc<{ middle: string }[]>(page, 'relationship_search', { entityAId: anna, entityBId: bo, searchType: 'near', maxDistance: 2000 });
    const gap = `~~ ${[...hit.middle].length.toLocaleString('en-US')} chars ~~`;
    expect(gap).toBe('~~ 1,234 chars ~~');
    const text = panel(page).locator('.passage-text');
    await poll(() => text.locator('.passage-gap').textContent()).toBe(gap);
    await poll(() => text.locator('mark').allTextContents()).toEqual(['Anna', 'Bo']);
    await screenshot(page, 'search-relationship');
    await text.locator('.passage-gap').click();
    await poll(() => text.locator('.passage-gap').textContent()).toBe('collapse');
    await poll(async () => (await text.textContent())?.includes(hit.middle)).toBe(true);
    await text.locator('.passage-gap').click();
    await poll(() => text.locator('.passage-gap').textContent()).toBe(gap);
  });

  it('Find & Replace changes only the matches the writer replaced, and undo takes one back', async () => {
    const { page, errors } = await project();
    await chooseTool(page, 'Find & Replace');
    await panel(page).getByPlaceholder('Text to find...').fill('cat');
    await panel(page).getByPlaceholder('Replacement text...').fill('cats');
    await panel(page).getByRole('button', { name: 'Find matches' }).click();
    const position = panel(page).locator('.replace-position');
    const counts = panel(page).locator('.replace-counts');
    await poll(() => position.textContent()).toBe('Match 1 of 3');
    await panel(page).getByRole('button', { name: 'Replace', exact: true }).click();
    await poll(() => counts.textContent()).toBe('1 replaced · 0 skipped');
    await poll(() => position.textContent()).toBe('Match 1 of 2');
    await panel(page).getByRole('button', { name: 'Skip' }).click();
    await poll(() => position.textContent()).toBe('Match 2 of 2');
    await screenshot(page, 'search-replace');
    await panel(page).getByRole('button', { name: 'Replace', exact: true }).click();
    await poll(() => panel(page).locator('.replace-done').textContent()).toBe('Done.');
    await poll(() => counts.textContent()).toBe('2 replaced · 1 skipped');
    const replaced = 'The cats sat by the lamp in Harbour. A cat ran home. Another cats slept under the Tide.';
    await poll(() => storedText(page, ids[0])).toBe(replaced);
    expect(await storedText(page, ids[1])).toBe(SECOND);

    await page.locator('.chapter-prose').click();
    await page.keyboard.press('Control+z');
    // The last replacement is undone (the two may have been one step of the history).
    await poll(async () => {
      const text = await storedText(page, ids[0]);
      return text === FIRST || text === 'The cats sat by the lamp in Harbour. A cat ran home. Another cat slept under the Tide.';
    }).toBe(true);
    expect(errors).toEqual([]);
  });

  it('the outline shows the characters, places and things each chapter mentions, never others, and follows the active book', async () => {
    const { page, errors } = await project();
    await page.goto(`${server.origin}/project/search.qwl/outline`);
    const cards = page.locator('.outline-card');
    await poll(() => cards.count()).toBe(2);
    const rows = (i: number) =>
      cards
        .nth(i)
        .locator('.pill-row')
        .evaluateAll((els) => els.map((row) => [row.querySelector('.pill-label')?.textContent?.trim(), ...Array.from(row.querySelectorAll('.pill')).map((p) => p.textContent?.replace(/\s+/g, ' ').trim())]));
    await poll(() => rows(0)).toEqual([
      ['Places', 'Harbour 1'],
      ['Things', 'lamp 1']
    ]);
    await poll(() => rows(1)).toEqual([['Characters', 'Anna 1', 'Bo 1']]);
    await screenshot(page, 'search-outline-entities');

    // Another book becomes active: the outline loads its chapters and their scan.
    const first = (await pageIpc<{ id: number }>(page, 'get_active_book')).id;
    const second = await pageIpc<number>(page, 'create_book', { title: 'Second' });
    await pageIpc(page, 'set_active_book', { bookId: second });
    await pageIpc(page, 'add_chapter', { title: 'Elsewhere' });
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('qwl-book-changed')));
    const titles = (await pageIpc<{ title: string }[]>(page, 'get_chapters_meta')).map((c) => c.title);
    expect(titles).toContain('Elsewhere');
    await poll(() => page.locator('.outline-card .title').allTextContents()).toEqual(titles);
    expect(await page.locator('.pill-row').count()).toBe(0);
    await pageIpc(page, 'set_active_book', { bookId: first });
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('qwl-book-changed')));
    await poll(() => rows(1)).toEqual([['Characters', 'Anna 1', 'Bo 1']]);
    expect(errors).toEqual([]);
  });

  it('a runaway pattern ends with the budget message, and the next search answers', async () => {
    // A project of its own: one chapter of 20,000 "a", where this pattern
    // would take many seconds.
    const { page, errors } = await openProjectPage(context, server, 'budget.qwl');
    await newChapterWith(page, 'a'.repeat(20_000));
    await page.locator('.side-panel .panel-tab', { hasText: 'Search' }).click();
    await panel(page).getByRole('button', { name: '.* Regex' }).click();
    await panel(page).locator('.search-field').fill('a{0,1000}a{0,1000}[^ab]');
    await panel(page).locator('.search-field').press('Enter');
    await poll(() => panel(page).locator('.search-error').textContent()).toBe('This search pattern takes too long: stopped after 2 seconds');
    expect(await panel(page).locator('.search-count').count()).toBe(0);
    await screenshot(page, 'search-too-long');
    await panel(page).locator('.search-field').fill('a{1000}');
    await panel(page).locator('.search-field').press('Enter');
    await poll(() => panel(page).locator('.search-count').textContent()).toBe('20 matches across 1 chapter');
    expect(await panel(page).locator('.search-error').count()).toBe(0);
    expect(errors).toEqual([]);
  });
});
