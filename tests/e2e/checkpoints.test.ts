// Checkpoints and time flow in Chromium against `quirewell-cli serve`: a
// checkpoint set from the menu over a mention, its values saved and shown at
// the caret in this chapter and the next, the back end's state agreeing, a
// click on a marker opening its checkpoint (and doing nothing once its record
// is gone, or inserting nothing when the add fails), and the Time Flow page
// ordering a chapter's sections and keeping that order.
import { rmSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { centreOf, dragMouse, launchBrowser, openContext, openProjectPage, pageIpc, poll, screenshot, settleProjectsFolder, startServer, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = settleProjectsFolder(server, 'qwl-checkpoints-');
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});

const panel = (page: Page) => page.locator('.entity-panel');
const stateRows = (page: Page) => panel(page).locator('.state-row').allTextContents();
const emptyState = async (page: Page) => (await panel(page).locator('.state-tab .empty').allTextContents()).join('');

interface SectionsReply {
  chapter_id: number;
  sections: { preview_text: string }[];
}

/** Adds a chapter and types into it; answers its id once the back end holds the text. */
async function newChapterWith(page: Page, type: (page: Page) => Promise<void>, stored: string): Promise<number> {
  const before = (await pageIpc<unknown[]>(page, 'get_chapters_meta')).length;
  await poll(() => page.locator('.chapter-list .row').count()).toBe(before);
  await page.getByRole('button', { name: 'Add chapter' }).click();
  await poll(() => page.locator('.chapter-list .row').count()).toBe(before + 1);
  // Typing before the new chapter is open would go into the one still shown.
  await poll(() => page.locator('.chapter-list .row').nth(before).getAttribute('class')).toContain('active');
  // The row turns active before the editor shows the new, empty chapter.
  await poll(async () => (await page.locator('.chapter-prose').innerText()).trim()).toBe('');
  await page.locator('.chapter-prose').click();
  await type(page);
  const chapters = await pageIpc<{ id: number }[]>(page, 'get_chapters_meta');
  const id = chapters.at(-1)!.id;
  await poll(async () => {
    const all = await pageIpc<SectionsReply[]>(page, 'get_all_time_sections');
    return all.find((c) => c.chapter_id === id)?.sections.map((s) => s.preview_text).join(' ') ?? '';
  }).toContain(stored);
  return id;
}

describe('checkpoints', () => {
  it('sets a checkpoint from the menu, saves a value and shows it at the caret here and in the next chapter', async () => {
    const { page, errors } = await openProjectPage(context, server, 'checkpoints.qwl');
    const first = await newChapterWith(page, (p) => p.keyboard.type('Then Anna came home.'), 'Then Anna came home.');
    const anna = await pageIpc<number>(page, 'create_entity', { name: 'Anna', entityType: 'character', description: '', color: '#cc3366' });
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    const mark = page.locator('.chapter-prose .entity-mark', { hasText: 'Anna' });
    await poll(() => mark.count()).toBe(1);

    await mark.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Set state value for "Anna"' }).click();
    const diamond = page.locator('.chapter-prose .state-marker-anchor');
    await poll(() => diamond.count()).toBe(1);
    expect(await diamond.textContent()).toBe('◆');
    await poll(() => diamond.evaluate((el) => getComputedStyle(el).color)).toBe('rgb(204, 51, 102)');
    await poll(() => panel(page).locator('.editing-title').textContent()).toMatch(/^Editing checkpoint: /);
    await screenshot(page, 'checkpoint-editor');

    await panel(page).getByRole('button', { name: 'Add variable' }).click();
    await panel(page).getByPlaceholder('Variable name').fill('hair');
    await panel(page).locator('.edit-row input.value').last().fill('red');
    await panel(page).getByRole('button', { name: 'Save', exact: true }).click();
    await poll(() => panel(page).locator('.editing-title').count()).toBe(0);
    const markers = await pageIpc<{ id: number; values: { fact_key: string; fact_value: string }[] }[]>(page, 'get_entity_markers', { entityId: anna });
    expect(markers.map((m) => m.values.map((v) => `${v.fact_key}=${v.fact_value}`))).toEqual([['hair=red']]);

    // The caret before the marker: nothing yet; after it: hair = red.
    const line = (await page.locator('.chapter-prose p').first().boundingBox())!;
    await page.mouse.click(line.x + 1, line.y + line.height / 2);
    await poll(() => emptyState(page)).toContain('No state values at this position. Checkpoints exist but are placed after the cursor.');
    await page.mouse.click(line.x + line.width - 2, line.y + line.height / 2);
    await poll(() => stateRows(page)).toEqual(['hairred']);
    await screenshot(page, 'checkpoint-state-at-cursor');

    // The next chapter inherits the state, and the back end agrees.
    const second = await newChapterWith(page, (p) => p.keyboard.type('Next morning.'), 'Next morning.');
    expect(second).not.toBe(first);
    await poll(() => panel(page).locator('.state-tab').count()).toBe(1);
    await poll(() => stateRows(page)).toEqual(['hairred']);
    const resolved = await pageIpc<{ facts: { key: string; value: string }[] }>(page, 'resolve_entity_state_at', { entityId: anna, targetChapterId: second, targetSectionIndex: 0 });
    expect(resolved.facts.map((f) => Object.values(f).join('='))).toEqual(['hair=red']);

    // Back in the first chapter the marker is still in its text.
    await page.locator('.chapter-list .row').first().click();
    await poll(() => page.locator('.chapter-prose').textContent()).toBe('Then ◆Anna came home.');
    expect(await page.locator('.chapter-prose .state-marker-anchor').count()).toBe(1);
    expect(errors).toEqual([]);
    await page.close();
  }, 90_000);
});

describe('marker clicks and bad input', () => {
  const nameField = (page: Page) => panel(page).locator('.name-field');
  const editedValues = (page: Page) => panel(page).locator('.edit-row input.value').evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value));

  async function openFromList(page: Page, name: string): Promise<void> {
    const back = panel(page).getByRole('button', { name: 'List' });
    if (await back.count()) await back.click();
    await panel(page).locator('.entity-row .open', { hasText: name }).click();
    await poll(() => nameField(page).inputValue()).toBe(name);
  }

  /** Sets a checkpoint on the nth mark of Anna from the menu and saves hair = value. */
  async function checkpointWithHair(page: Page, nth: number, value: string): Promise<void> {
    await page.locator('.chapter-prose .entity-mark', { hasText: 'Anna' }).nth(nth).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Set state value for "Anna"' }).click();
    await poll(() => panel(page).locator('.editing-title').count()).toBe(1);
    await panel(page).getByRole('button', { name: 'Add variable' }).click();
    await panel(page).getByPlaceholder('Variable name').last().fill('hair');
    await panel(page).locator('.edit-row input.value').last().fill(value);
    await panel(page).getByRole('button', { name: 'Save', exact: true }).click();
    await poll(() => panel(page).locator('.editing-title').count()).toBe(0);
  }

  it('a failed add inserts no marker; a click on a marker opens its checkpoint; a marker whose record is gone does nothing', async () => {
    const { page, errors, consoleLog } = await openProjectPage(context, server, 'marker-clicks.qwl');
    await newChapterWith(page, (p) => p.keyboard.type('Anna met Bob. Anna left.'), 'Anna left.');
    const anna = await pageIpc<number>(page, 'create_entity', { name: 'Anna', entityType: 'character', description: '', color: '#cc3366' });
    await pageIpc(page, 'create_entity', { name: 'Bob', entityType: 'character', description: '', color: null });
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    const marks = page.locator('.chapter-prose .entity-mark', { hasText: 'Anna' });
    await poll(() => marks.count()).toBe(2);
    const diamonds = page.locator('.chapter-prose .state-marker-anchor');

    // add_state_marker fails: logged, and no node goes into the text.
    await page.route('**/__ipc/add_state_marker', (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('database is locked') })
    );
    await marks.first().click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Set state value for "Anna"' }).click();
    await poll(() => consoleLog.filter((l) => l.includes('[entity-state] add marker failed:')).length).toBe(1);
    expect(await diamonds.count()).toBe(0);
    expect(await pageIpc<unknown[]>(page, 'get_entity_markers', { entityId: anna })).toEqual([]);
    await page.unroute('**/__ipc/add_state_marker');

    // Two checkpoints; with Bob open, a click on each marker opens Anna's State tab on that one.
    await checkpointWithHair(page, 0, 'red');
    await checkpointWithHair(page, 1, 'grey');
    await poll(() => diamonds.count()).toBe(2);
    for (const [nth, value] of [[0, 'red'], [1, 'grey']] as const) {
      await openFromList(page, 'Bob');
      await diamonds.nth(nth).click();
      await poll(() => nameField(page).inputValue()).toBe('Anna');
      await poll(() => panel(page).locator('.editing-title').count()).toBe(1);
      expect(await panel(page).locator('.state-tab').count()).toBe(1);
      await poll(() => editedValues(page)).toEqual([value]);
    }
    await screenshot(page, 'checkpoint-marker-click');

    // The first checkpoint's record is deleted behind the page: get_state_marker answers null and the click changes nothing.
    const first = Number(await diamonds.nth(0).getAttribute('data-state-id'));
    await pageIpc(page, 'delete_state_marker', { id: first });
    expect(await pageIpc<unknown>(page, 'get_state_marker', { id: first })).toBeNull();
    await openFromList(page, 'Bob');
    const answered = page.waitForResponse('**/__ipc/get_state_marker');
    await diamonds.nth(0).click();
    await answered;
    await page.waitForTimeout(300);
    expect(await nameField(page).inputValue()).toBe('Bob');
    expect(await panel(page).locator('.editing-title').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  }, 90_000);
});

describe('time flow', () => {
  const labels = (page: Page) => page.locator('.timeflow-page .card .label').allTextContents();

  it('shows a chapter with a time break as three cards, keeps a dragged order and resets it', async () => {
    const { page, errors } = await openProjectPage(context, server, 'timeflow.qwl');
    await newChapterWith(
      page,
      async (p) => {
        await p.keyboard.type('Morning came.');
        await p.keyboard.press('Enter');
        await p.getByRole('button', { name: 'Time break' }).click();
        await p.keyboard.type('Years before.');
        await p.keyboard.press('Enter');
        await p.keyboard.press('Enter');
        await p.keyboard.type('Evening fell.');
      },
      'Evening fell.'
    );
    await page.goto(`${server.origin}/project/timeflow.qwl/timeflow`);
    const cards = page.locator('.timeflow-page .card');
    await poll(() => labels(page).then((l) => l.map((s) => s.trim()))).toEqual(['Flow (1)', 'Time jump', 'Flow (3)']);
    const save = page.getByRole('button', { name: 'Save Order' });
    expect(await save.isDisabled()).toBe(true);

    // Drag the time break above the first card by its handle.
    const to = (await cards.nth(0).boundingBox())!;
    await dragMouse(page, await centreOf(cards.nth(1).locator('.handle')), { x: to.x + 20, y: to.y + 4 });
    await poll(() => labels(page).then((l) => l.map((s) => s.trim()))).toEqual(['Time jump', 'Flow (1)', 'Flow (3)']);
    await poll(() => save.isEnabled()).toBe(true);
    await save.click();
    await poll(() => save.isDisabled()).toBe(true);
    await screenshot(page, 'timeflow-saved');

    await page.reload();
    await poll(() => labels(page).then((l) => l.map((s) => s.trim()))).toEqual(['Time jump', 'Flow (1)', 'Flow (3)']);
    await page.getByRole('button', { name: 'Reset to Chapter Order' }).click();
    await poll(() => labels(page).then((l) => l.map((s) => s.trim()))).toEqual(['Flow (1)', 'Time jump', 'Flow (3)']);
    expect(await pageIpc<unknown[]>(page, 'get_time_section_order')).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);
});
