// Spelling in the chapter editor, in Chromium against `quirewell-cli serve`
// with a real project: wavy marks after an idle pause, the word menu and
// dialog (suggestions, synonyms ranked by the sentence, replacing a word),
// adding and ignoring words, entity mentions left alone, the stored
// spelling language applied when the page opens, and the palette modal.
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchBrowser, openContext, openProjectPage, pageIpc, poll, screenshot, settleProjectsFolder, startServer, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
  projects = settleProjectsFolder(server, 'qwl-spelling-');
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});

// A spell pass needs 1.6 s without edits plus two replies.
const marked = (page: Page) => page.locator('.chapter-prose .spell-error').allTextContents();
/** The items of the context menu, once it is open. */
async function menuItems(page: Page): Promise<string[]> {
  await page.getByRole('menu').getByRole('menuitem').first().waitFor();
  return (await page.getByRole('menu').getByRole('menuitem').allTextContents()).map((t) => t.trim());
}
const dialog = (page: Page) => page.getByRole('dialog');

/** Adds a chapter and types into it; answers once the back end holds the text. */
async function newChapterWith(page: Page, type: (page: Page) => Promise<void>, stored: string): Promise<void> {
  const before = (await pageIpc<unknown[]>(page, 'get_chapters_meta')).length;
  await poll(() => page.locator('.chapter-list .row').count()).toBe(before);
  await page.getByRole('button', { name: 'Add chapter' }).click();
  await poll(() => page.locator('.chapter-list .row').count()).toBe(before + 1);
  await page.locator('.chapter-prose').click();
  await type(page);
  await poll(() => page.locator('.chapter-prose').textContent()).toBe(stored);
}

const rightClick = (page: Page, word: string) => page.locator('.chapter-prose .spell-error', { hasText: word }).first().click({ button: 'right' });

describe('spelling in the editor', () => {
  it('marks misspelled words, offers their items, suggestions and synonyms, and adds or ignores them', async () => {
    const { page, errors } = await openProjectPage(context, server, 'spelling.qwl');
    const text = 'The cat sat on teh mat. Colour. It was recieved. A zorbly day, teh end. Zorbly.';
    await newChapterWith(page, (p) => p.keyboard.type(text), text);
    await poll(() => marked(page)).toEqual(['teh', 'Colour', 'recieved', 'zorbly', 'teh', 'Zorbly']);
    expect(await page.locator('.chapter-prose').getAttribute('spellcheck')).toBe('false');

    await rightClick(page, 'teh');
    await poll(() => menuItems(page).then((l) => l.slice(0, 5))).toEqual([
      'Spelling & Synonyms...',
      'Word Palettes...',
      'Add to dictionary',
      'Create entity "teh"',
      'Ignore "teh" for spell check'
    ]);
    expect((await menuItems(page)).slice(5, 6)).toEqual(['Add a Chapter Note']);
    await screenshot(page, 'spelling-menu');
    await page.getByRole('menuitem', { name: 'Spelling & Synonyms...' }).click();
    await poll(() => dialog(page).locator('.spelling').textContent()).toContain('Did you mean:');
    expect(await dialog(page).locator('.suggestion').first().textContent()).toBe('the');
    await screenshot(page, 'spelling-dialog');
    await page.keyboard.press('Escape');
    await poll(() => dialog(page).count()).toBe(0);
    // The keyboard is back in the text.
    expect(await page.evaluate(() => document.activeElement?.classList.contains('chapter-prose'))).toBe(true);

    await rightClick(page, 'recieved');
    await page.getByRole('menuitem', { name: 'Spelling & Synonyms...' }).click();
    await poll(() => dialog(page).locator('.note').textContent()).toBe('for "received"');
    await poll(() => dialog(page).locator('.synonym').count()).toBeGreaterThan(0);
    await dialog(page).getByRole('button', { name: 'Close' }).click();

    // Adding one "teh" clears both; ignoring "zorbly" clears both forms.
    await rightClick(page, 'teh');
    await page.getByRole('menuitem', { name: 'Add to dictionary' }).click();
    await poll(() => marked(page)).toEqual(['Colour', 'recieved', 'zorbly', 'Zorbly']);
    await rightClick(page, 'zorbly');
    await page.getByRole('menuitem', { name: 'Ignore "zorbly" for spell check' }).click();
    await poll(() => marked(page)).toEqual(['Colour', 'recieved']);
    expect(await pageIpc<string[]>(page, 'check_spelling', { words: ['teh', 'zorbly'] })).toEqual([]);

    // A selection of 60 characters or more offers neither ignore nor a new entity.
    await page.locator('.chapter-prose').click();
    await page.keyboard.press('Control+a');
    await page.locator('.chapter-prose .spell-error', { hasText: 'Colour' }).click({ button: 'right' });
    const items = await menuItems(page);
    expect(items.filter((l) => l.startsWith('Ignore') || l.startsWith('Create entity'))).toEqual([]);
    expect(items).toContain('Add a Chapter Note');
    await page.keyboard.press('Escape');
    expect(errors).toEqual([]);
    await page.close();
  }, 120_000);

  it('ranks synonyms by the sentence and replaces an italic word with upright text', async () => {
    const { page, errors } = await openProjectPage(context, server, 'synonyms.qwl');
    await newChapterWith(
      page,
      async (p) => {
        await p.keyboard.type('I deposited money at the ');
        await p.keyboard.press('Control+i');
        await p.keyboard.type('bank');
        await p.keyboard.press('Control+i');
        await p.keyboard.type(' and asked about a loan.');
      },
      'I deposited money at the bank and asked about a loan.'
    );
    await page.locator('.chapter-prose em', { hasText: 'bank' }).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Synonyms...' }).click();
    await poll(() => dialog(page).locator('.badge').textContent()).toBe('matched to sense');
    expect(await dialog(page).locator('.synonym').first().textContent()).toBe('depository financial institution');
    await dialog(page).locator('.synonym').first().click();
    await poll(() => page.locator('.chapter-prose').textContent()).toBe(
      'I deposited money at the depository financial institution and asked about a loan.'
    );
    expect(await page.locator('.chapter-prose em').count()).toBe(0);

    // "Word Palettes..." opens the modal; a selection in it reaches the clipboard.
    // On "deposited", near the start of the line.
    const line = (await page.locator('.chapter-prose p').first().boundingBox())!;
    await page.mouse.click(line.x + 40, line.y + 12, { button: 'right' });
    await page.getByRole('menuitem', { name: 'Word Palettes...' }).click();
    const card = page.locator('.palette-card');
    await card.waitFor();
    await card.locator('.group-button').first().click();
    await card.locator('.open-group').waitFor();
    // Words may all lie in sections, which open on a click.
    if ((await card.locator('.pill').count()) === 0) await card.locator('.section-toggle').first().click();
    const pill = card.locator('.pill').first();
    await pill.waitFor();
    await page.evaluate(() => navigator.clipboard.writeText(''));
    await pill.dblclick();
    const word = (await pill.textContent())!.trim();
    await poll(() => page.evaluate(() => navigator.clipboard.readText())).not.toBe('');
    // The double-click selects one whole word of the entry, and that word is copied.
    expect(word.split(/\s+/)).toContain(await page.evaluate(() => navigator.clipboard.readText()));
    await page.keyboard.press('Escape');
    await poll(() => card.count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  }, 90_000);

  it('leaves an entity mention unmarked, and applies the British spelling chosen in Settings when the page opens', async () => {
    const { page, errors } = await openProjectPage(context, server, 'entities.qwl');
    await pageIpc(page, 'create_entity', { name: 'Kethra', entityType: 'character', description: '', color: '#cc3366' });
    const text = 'Kethra’s colour was teh best.';
    await newChapterWith(page, (p) => p.keyboard.type("Kethra's colour was teh best."), text);
    await poll(() => page.locator('.chapter-prose .entity-mark').count()).toBe(1);
    await poll(() => marked(page)).toEqual(['colour', 'teh']);

    // English (UK) and the Dark theme, chosen in the home page's views.
    const home = await context.newPage();
    await home.goto(server.origin + '/');
    await poll(() => home.locator('.projects-view h1').textContent()).toBe('Manuscripts');
    await home.getByRole('button', { name: 'Themes' }).click();
    await poll(() => home.locator('#theme-template').isEnabled()).toBe(true);
    await home.locator('#theme-template').selectOption('dark');
    await home.getByRole('button', { name: 'Settings' }).click();
    await home.locator('#set-spell').selectOption('en_GB');
    await poll(() => JSON.parse(readFileSync(path.join(server.dataDir, 'settings.json'), 'utf8')).spellLanguage).toBe('en_GB');
    await home.close();
    // As after a restart, the back end is back on US spelling; the page applies the stored choice.
    await pageIpc(page, 'set_spell_language', { language: 'en_US' });
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await poll(() => marked(page)).toEqual(['teh']);
    await rightClick(page, 'teh');
    await page.getByRole('menuitem', { name: 'Spelling & Synonyms...' }).click();
    await poll(() => dialog(page).locator('.suggestion').count()).toBeGreaterThan(0);
    await screenshot(page, 'spelling-dark-dialog');
    expect(errors).toEqual([]);
    await page.close();
  }, 90_000);
});
