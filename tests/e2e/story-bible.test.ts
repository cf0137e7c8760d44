// The story bible in the editor, in Chromium against `quirewell-cli serve`:
// mention marks over the typed text, the eye button, pinning by Ctrl+click,
// detection of new names, references that jump into the text, the photo
// gallery, custom fields made on the Entity Configuration page, the editor
// menu's entity entries, the entity view kept over a reload, and bad input
// (anchors that resolve nowhere, a photo that fails among others).
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { centreOf, dragMouse, launchBrowser, openContext, openProjectPage, pageIpc, poll, screenshot, settleProjectsFolder, startServer, type Server } from './harness';

const here = path.dirname(fileURLToPath(import.meta.url));
const PNGS = ['alpha_o3_upright.png', 'orient_1_upright.png'].map((f) => path.resolve(here, '../fixtures/images', f));

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = settleProjectsFolder(server, 'qwl-bible-');
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});

const marks = (page: Page) => page.locator('.chapter-prose .entity-mark');
const markTexts = (page: Page) => marks(page).allTextContents();
const panel = (page: Page) => page.locator('.entity-panel');

async function newChapterWith(page: Page, text: string): Promise<number> {
  const before = (await pageIpc<unknown[]>(page, 'get_chapters_meta')).length;
  await poll(() => page.locator('.chapter-list .row').count()).toBe(before);
  await page.getByRole('button', { name: 'Add chapter' }).click();
  await poll(() => page.locator('.chapter-list .row').count()).toBe(before + 1);
  await page.locator('.chapter-prose').click();
  await page.keyboard.type(text);
  const chapters = await pageIpc<{ id: number }[]>(page, 'get_chapters_meta');
  return chapters.at(-1)!.id;
}

/** Selects the first occurrence of `text` in the editor through the DOM selection. */
async function selectInEditor(page: Page, text: string): Promise<void> {
  await page.evaluate((needle) => {
    const root = document.querySelector('.chapter-prose')!;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.textContent!.indexOf(needle);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + needle.length);
      (root as HTMLElement).focus();
      const sel = window.getSelection()!;
      sel.removeAllRanges();
      sel.addRange(range);
      return;
    }
    throw new Error(`"${needle}" is not in the editor`);
  }, text);
  await poll(() => page.evaluate(() => window.getSelection()?.toString())).toBe(text);
}

async function openEntitiesTab(page: Page): Promise<void> {
  await page.locator('.side-panel .panel-tab', { hasText: 'Entities' }).click();
  await panel(page).waitFor();
}

async function chooseEntityTab(page: Page, label: string): Promise<void> {
  await panel(page).getByRole('button', { name: 'Select entity view' }).click();
  await page.getByRole('option', { name: new RegExp(`^${label}`) }).click();
}

async function openEntity(page: Page, name: string): Promise<void> {
  await openEntitiesTab(page);
  const back = panel(page).getByRole('button', { name: 'List' });
  if (await back.count()) await back.click();
  await panel(page).locator('.entity-row .open', { hasText: name }).click();
  await poll(() => panel(page).locator('.name-field').inputValue()).toBe(name);
}

/** Right-clicks the middle of the first occurrence of `word` in the editor. */
async function rightClickWord(page: Page, word: string): Promise<void> {
  const box = await page.evaluate((needle) => {
    const root = document.querySelector('.chapter-prose')!;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.textContent!.indexOf(needle);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + needle.length);
      const r = range.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    }
    throw new Error(`"${needle}" is not in the editor`);
  }, word);
  await page.mouse.click(box.x, box.y, { button: 'right' });
}

/** Shows the Entities tab unless it is shown already (choosing it again goes back to the list). */
async function showEntitiesTab(page: Page): Promise<void> {
  await page.locator('.side-panel').waitFor();
  if ((await panel(page).count()) === 0) await openEntitiesTab(page);
}

describe('mention marks', () => {
  it('marks a name after an emoji exactly, hides and shows it, and pins by Ctrl+click', async () => {
    const { page, errors } = await openProjectPage(context, server, 'marks.qwl');
    await newChapterWith(page, '😀 Anna met Bob.');
    await openEntitiesTab(page);
    await selectInEditor(page, 'Anna');
    const add = panel(page).getByRole('button', { name: '+ Add' });
    await poll(() => add.count()).toBe(1);
    await add.click();
    await poll(() => panel(page).getByPlaceholder('Entity name...').inputValue()).toBe('Anna');
    await panel(page).getByRole('button', { name: 'Create Entity' }).click();
    await poll(() => markTexts(page)).toEqual(['Anna']);
    await screenshot(page, 'story-bible-mark');

    // The eye button switches the highlighting off and on again.
    const row = panel(page).locator('.entity-row', { hasText: 'Anna' });
    await row.getByRole('button', { name: 'Hide highlights' }).click();
    await poll(() => marks(page).count()).toBe(0);
    await row.getByRole('button', { name: 'Show highlights' }).click();
    await poll(() => markTexts(page)).toEqual(['Anna']);

    // Ctrl+click on the mark after a selection pins the selection.
    await selectInEditor(page, 'met Bob');
    await marks(page).first().click({ modifiers: ['Control'] });
    await poll(() => page.locator('.toast-item.toast-success').last().textContent()).toContain('Pinned to Anna');
    await poll(() => panel(page).locator('.name-field').inputValue()).toBe('Anna');
    await chooseEntityTab(page, 'Excerpts');
    await poll(() => panel(page).locator('.excerpt-text').first().textContent()).toBe('“met Bob”');
    const [entity] = await pageIpc<{ id: number }[]>(page, 'get_entities');
    expect(await pageIpc<unknown[]>(page, 'get_entity_notes', { entityId: entity.id })).toHaveLength(1);
    await screenshot(page, 'story-bible-excerpt');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('detects a new name, adds it as a character and marks its mentions', async () => {
    const { page, errors } = await openProjectPage(context, server, 'detect.qwl');
    await newChapterWith(page, 'Then Anna met Mira Holt. Later Bob met Mira Holt. At last they met Mira Holt.');
    await page.waitForTimeout(1200); // the autosave stores the text that detection reads
    await openEntitiesTab(page);
    await panel(page).getByRole('button', { name: 'Detect' }).click();
    const candidate = panel(page).locator('.candidate', { hasText: 'Mira Holt' });
    await poll(() => candidate.count()).toBe(1);
    await screenshot(page, 'story-bible-detect');
    await candidate.getByRole('button', { name: 'Character' }).click();
    await poll(() => candidate.count()).toBe(0);
    await poll(() => markTexts(page)).toEqual(['Mira Holt', 'Mira Holt', 'Mira Holt']);
    const names = (await pageIpc<{ name: string; entity_type: string }[]>(page, 'get_entities')).map((e) => [e.name, e.entity_type]);
    expect(names).toEqual([['Mira Holt', 'character']]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('lists references; a click selects and flashes the mention', async () => {
    const { page, errors } = await openProjectPage(context, server, 'refs.qwl');
    await newChapterWith(page, 'Anna walked. Later, Anna ran home.');
    await page.waitForTimeout(1200);
    await pageIpc(page, 'create_entity', { name: 'Anna', entityType: 'character', description: '', color: null });
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await openEntity(page, 'Anna');
    // the type menu closes on a click elsewhere and on Escape, changing nothing
    const typeButton = panel(page).getByTitle('Change entity type');
    const typeMenu = panel(page).locator('.type-picker .menu');
    await typeButton.click();
    await poll(() => typeMenu.count()).toBe(1);
    await panel(page).locator('.name-field').click();
    await poll(() => typeMenu.count()).toBe(0);
    await typeButton.click();
    await poll(() => typeMenu.count()).toBe(1);
    await page.keyboard.press('Escape');
    await poll(() => typeMenu.count()).toBe(0);
    expect(await typeButton.textContent()).toBe('Character');
    await panel(page).getByRole('button', { name: 'Find references' }).click();
    await poll(() => panel(page).locator('.refs-total').textContent()).toContain('2 mentions');
    const refs = panel(page).locator('.reference');
    await poll(() => refs.count()).toBeGreaterThan(0);
    await refs.last().click();
    await poll(() => page.evaluate(() => window.getSelection()?.toString())).toBe('Anna');
    await poll(() => page.locator('.jump-flash-container .jump-flash-box').count()).toBeGreaterThan(0);
    await screenshot(page, 'story-bible-references');
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('photos and custom fields', () => {
  it('adds two photos, stars one, reorders and removes one', async () => {
    const { page, errors } = await openProjectPage(context, server, 'photos.qwl');
    await newChapterWith(page, 'Anna.');
    const id = await pageIpc<number>(page, 'create_entity', { name: 'Anna', entityType: 'character', description: '', color: null });
    // A colour no command would store, as a hand-edited or foreign file may hold.
    execFileSync('sqlite3', [path.join(projects, 'photos.qwl'), `UPDATE entities SET color = 'url(http://127.0.0.1:9/x)' WHERE id = ${id}`]);
    const requests: string[] = [];
    page.on('request', (r) => requests.push(r.url()));
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await openEntity(page, 'Anna');
    await chooseEntityTab(page, 'Photos');
    await poll(() => panel(page).getByText('No photos yet. Click + to upload one.').count()).toBe(1);
    await panel(page).locator('input[type="file"]').setInputFiles(PNGS);
    const tiles = panel(page).locator('.tile[data-photo-id]');
    await poll(() => tiles.count()).toBe(2);
    const photos = async () => (await pageIpc<{ id: number; image_id: number }[]>(page, 'list_entity_photos', { entityId: id })).map((p) => p.id);
    const [first, second] = await photos();
    // The first photo became primary; starring the second moves the star.
    await poll(() => tiles.nth(0).locator('.star').count()).toBe(1);
    await tiles.nth(1).hover();
    await tiles.nth(1).getByRole('button', { name: 'Make primary' }).click();
    await poll(() => tiles.nth(1).locator('.star').count()).toBe(1);
    await poll(() => tiles.nth(0).locator('.star').count()).toBe(0);

    // Reorder by dragging the second tile before the first.
    const a = (await tiles.nth(0).boundingBox())!;
    await dragMouse(page, await centreOf(tiles.nth(1)), { x: a.x + 5, y: a.y + a.height / 2 });
    await poll(photos).toEqual([second, first]);

    await tiles.nth(1).hover();
    await tiles.nth(1).getByRole('button', { name: 'Remove photo' }).click();
    await poll(() => tiles.count()).toBe(1);
    expect(await photos()).toEqual([second]);
    await screenshot(page, 'story-bible-photos');
    // A stored colour that is no plain hex colour never reaches a style.
    expect(requests.filter((u) => u.startsWith('http://127.0.0.1:9/'))).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a select field made on Entity Configuration shows in Entity Info; removing it clears its values', async () => {
    const { page, errors } = await openProjectPage(context, server, 'fields.qwl');
    const id = await pageIpc<number>(page, 'create_entity', { name: 'Anna', entityType: 'character', description: '', color: null });
    await page.goto(`${server.origin}/project/fields.qwl/entity-config`);
    await poll(() => page.locator('h1').textContent()).toBe('Entity Configuration');
    await page.getByRole('button', { name: 'Add Field' }).click();
    await page.getByPlaceholder('Field label…').fill('Eyes');
    await page.getByLabel('Field type').selectOption('select');
    await page.getByPlaceholder('One option per line…').fill('blue\ngreen');
    const form = async () => JSON.parse((await pageIpc<string>(page, 'get_project_setting', { key: 'entity_form_character' })) ?? '[]');
    await poll(async () => (await form())[0]?.options).toEqual(['blue', 'green']);
    const [field] = await form();
    await screenshot(page, 'story-bible-entity-config');

    await page.goto(`${server.origin}/project/fields.qwl`);
    await page.locator('.chapter-list').waitFor();
    await openEntity(page, 'Anna');
    await chooseEntityTab(page, 'Entity Info');
    const select = panel(page).locator(`.custom-field[data-field-id="${field.id}"] select`);
    await poll(() => select.count()).toBe(1);
    await select.selectOption('green');
    const values = async () => {
      const list = await pageIpc<{ id: number; custom_fields: string }[]>(page, 'get_entities');
      return JSON.parse(list.find((e) => e.id === id)!.custom_fields);
    };
    await poll(values).toEqual({ [field.id]: 'green' });

    await page.goto(`${server.origin}/project/fields.qwl/entity-config`);
    await page.getByRole('button', { name: 'Remove field' }).click();
    await poll(values).toEqual({});
    expect(await form()).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('menu entries, the remembered view and bad input', () => {
  it('"Create entity" refuses a blank name, "Add to Kanban" adds a card, and the open entity and tab come back after a reload', async () => {
    const { page, errors } = await openProjectPage(context, server, 'menu.qwl');
    await newChapterWith(page, 'Anna met Bob.');
    await rightClickWord(page, 'Bob');
    await page.getByRole('menuitem', { name: 'Create entity "Bob"' }).click();
    const name = panel(page).getByPlaceholder('Entity name...');
    await poll(() => name.inputValue()).toBe('Bob');

    // A blank name creates nothing and keeps the form.
    await name.fill('   ');
    await panel(page).getByRole('button', { name: 'Create Entity' }).click();
    await page.waitForTimeout(300);
    expect(await pageIpc<unknown[]>(page, 'get_entities')).toEqual([]);
    expect(await name.count()).toBe(1);
    await name.fill('Bob');
    await panel(page).getByRole('button', { name: 'Create Entity' }).click();
    await poll(async () => (await pageIpc<{ name: string }[]>(page, 'get_entities')).map((e) => e.name)).toEqual(['Bob']);
    const [bob] = await pageIpc<{ id: number }[]>(page, 'get_entities');

    // With Bob open, the menu over another word adds that word to Bob's Kanban.
    await openEntity(page, 'Bob');
    await rightClickWord(page, 'met');
    await page.getByRole('menuitem', { name: 'Add to “Bob” Kanban' }).click();
    await poll(() => page.locator('.toast-item.toast-success').last().textContent()).toContain('Added to “Bob” Kanban');
    const cards = async () => (await pageIpc<{ text: string }[]>(page, 'get_entity_free_notes', { entityId: bob.id })).map((c) => c.text);
    await poll(cards).toEqual(['met']);
    await chooseEntityTab(page, 'Kanban Cards');
    await poll(() => panel(page).locator('.card .field').first().inputValue()).toBe('met');

    // The view tab and the open entity are stored and restored.
    await chooseEntityTab(page, 'Excerpts');
    const setting = (key: string) => pageIpc<string | null>(page, 'get_project_setting', { key });
    await poll(() => setting('entity_view_tab')).toBe('excerpts');
    expect(await setting('entity_open_id')).toBe(String(bob.id));
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await showEntitiesTab(page);
    await poll(() => panel(page).locator('.name-field').inputValue()).toBe('Bob');
    await poll(() => panel(page).getByText('No pinned excerpts yet.').count()).toBe(1);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows "Excerpt unavailable" for anchors that no longer resolve, and adds the next photo after one that fails', async () => {
    const { page, errors } = await openProjectPage(context, server, 'bad-input.qwl');
    const earlier = await newChapterWith(page, 'Anna waited.');
    const open = await newChapterWith(page, 'Anna came back.');
    await page.waitForTimeout(1200); // the autosave stores the text the other chapter's excerpt is read from
    const id = await pageIpc<number>(page, 'create_entity', { name: 'Anna', entityType: 'character', description: '', color: null });
    // Anchors on an item of a client the chapter has never seen: valid encodings that resolve nowhere,
    // one in the open chapter (read through the editor) and one in another (read from its stored bytes).
    for (const chapterId of [earlier, open]) {
      await pageIpc(page, 'add_entity_note', { entityId: id, chapterId, yStart: [0, 99, 0], yEnd: [0, 99, 4] });
    }
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await openEntity(page, 'Anna');
    await chooseEntityTab(page, 'Excerpts');
    const excerpts = panel(page).locator('.excerpt');
    await poll(() => excerpts.count()).toBe(2);
    expect(await panel(page).locator('.excerpt-text').allTextContents()).toEqual(['Excerpt unavailable', 'Excerpt unavailable']);
    expect(await excerpts.locator('.excerpt-text').evaluateAll((els) => els.map((e) => e.tagName))).toEqual(['SPAN', 'SPAN']);
    expect(await excerpts.getByRole('button', { name: /Excerpt unavailable/ }).count()).toBe(0);
    await screenshot(page, 'story-bible-excerpt-unavailable');

    // The first file's upload fails; the second is still added.
    let uploads = 0;
    await page.route('**/__ipc/upload_image', (route) =>
      ++uploads === 1 ? route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('not an image') }) : route.continue()
    );
    await chooseEntityTab(page, 'Photos');
    await panel(page)
      .locator('input[type="file"]')
      .setInputFiles([
        { name: 'broken.png', mimeType: 'image/png', buffer: Buffer.from('not a png') },
        { name: path.basename(PNGS[0]), mimeType: 'image/png', buffer: readFileSync(PNGS[0]) }
      ]);
    await poll(() => page.locator('.toast-item.toast-error').allTextContents()).toContainEqual(expect.stringContaining("Couldn't add broken.png: not an image"));
    await poll(() => panel(page).locator('.tile[data-photo-id]').count()).toBe(1);
    expect(uploads).toBe(2);
    expect(await pageIpc<unknown[]>(page, 'list_entity_photos', { entityId: id })).toHaveLength(1);
    await page.unroute('**/__ipc/upload_image');
    expect(errors).toEqual([]);
    await page.close();
  });
});
