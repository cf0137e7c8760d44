// Word palettes in Chromium against `quirewell-cli serve`: the manager of the
// home page (the read-only built-in palette, a palette of the writer's own
// with a group, sections and phrases edited in place, a copy of the built-in
// palette), where the keyboard focus goes after each action, and the
// project's palettes page browsing and searching what the manager made; in
// the Dark theme and a narrow window too.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';

import { ensureProjectFile, launchBrowser, openContext, screenshot, startServer, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;

const DARK = {
  '--qwl-bg-warm': '#1c1a18',
  '--qwl-bg': '#26231f',
  '--qwl-paper': '#211e1b',
  '--qwl-bg-sidebar': '#211f1c',
  '--qwl-bg-active': '#34302b',
  '--qwl-text': '#ece7df',
  '--qwl-text-secondary': '#b3aa9e',
  '--qwl-text-muted': '#847c70',
  '--qwl-accent': '#5aa392',
  '--qwl-danger': '#d97770',
  '--qwl-border': '#3a352f',
  '--qwl-border-light': '#2e2a26'
};

function writeSettings(extra: Record<string, unknown> = {}) {
  writeFileSync(path.join(server.dataDir, 'settings.json'), JSON.stringify({ projectsDir: projects, ...extra }, null, 2));
}

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = mkdtempSync(path.join(tmpdir(), 'qwl-palettes-'));
  mkdirSync(server.dataDir, { recursive: true });
  writeSettings();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});

const BUILT_IN = "The Writer's Palette";

/** The `data-focus` key (else the tag and text) of the focused element. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return null;
    return el.dataset.focus ?? `${el.tagName.toLowerCase()}:${(el.textContent ?? '').trim()}`;
  });

/** The words of the group detail: [section heading or '', word] in page order. */
const detailWords = (page: Page) =>
  page.locator('.group-detail').evaluate((detail) => {
    const out: [string, string][] = [];
    for (const word of detail.querySelectorAll<HTMLElement>('.word')) {
      const section = word.closest('.section')?.querySelector('h3')?.textContent ?? '';
      out.push([section, word.textContent ?? '']);
    }
    return out;
  });

/** Nothing of the view sticks out sideways. */
const overflowsSideways = (page: Page, selector: string) =>
  page.locator(selector).evaluate((el) => el.scrollWidth > el.clientWidth + 1);

async function openManager(): Promise<{ page: Page; errors: string[] }> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.origin + '/');
  await page.getByRole('button', { name: 'Word Palettes' }).click();
  await page.locator('.chip').first().waitFor();
  return { page, errors };
}

const chip = (page: Page, name: string): Locator => page.locator('.chip', { has: page.locator('.chip-name', { hasText: name }) });
const chipTitles = (c: Locator) => c.locator('[title]').evaluateAll((els) => els.map((e) => e.getAttribute('title')));

describe('the palette manager', () => {
  it('shows the built-in palette read-only: no delete on its chip, no editing controls on its groups', async () => {
    const { page, errors } = await openManager();
    const builtIn = chip(page, BUILT_IN);
    expect(await chipTitles(builtIn)).toEqual(['Active — click to disable', 'System default — read only', 'Copy palette']);
    expect(await page.locator('.palette-manager').textContent()).toContain('Select a palette above to manage its word groups.');
    await builtIn.locator('.chip-name').click();
    await page.locator('.group-item').first().waitFor();
    expect(await page.locator('.add-group').count()).toBe(0);
    expect(await page.locator('.group-detail').textContent()).toContain('Select a group to view its words.');
    await page.locator('.group-item', { hasText: 'Anger' }).first().click();
    await expect.poll(() => page.locator('.group-header h2').textContent()).toBe('Anger');
    expect(await page.locator('.group-detail .word').count()).toBeGreaterThan(10);
    expect(await page.locator('.group-detail').locator('button, input, textarea, select').count()).toBe(0);
    await screenshot(page, 'palettes-manager-built-in');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a palette of the writer\'s own: a group, words under a new heading, in-place edits, with the focus following', async () => {
    const { page, errors } = await openManager();

    await page.getByRole('button', { name: '+ New Palette' }).click();
    await expect.poll(() => focused(page)).toBe('new-palette-name');
    await page.keyboard.type('Mine');
    await page.keyboard.press('Enter');
    const mine = chip(page, 'Mine');
    await expect.poll(() => mine.locator('.chip-name').getAttribute('aria-current')).toBe('true');
    await expect.poll(() => focused(page)).toMatch(/^chip-\d+$/);
    expect(await chipTitles(mine)).toEqual(['Active — click to disable', 'Copy palette', 'Delete palette']);
    expect(await page.locator('.group-detail').textContent()).toContain('Select a group to edit, or create a new one.');
    expect(await page.locator('.group-list').textContent()).toContain('No groups yet.');

    await page.getByRole('button', { name: '+ Add Group' }).click();
    await expect.poll(() => focused(page)).toBe('new-group-name');
    await page.keyboard.type('Rain');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.group-item.selected').textContent()).toBe('Rain (0)');
    await expect.poll(() => focused(page)).toMatch(/^group-\d+$/);

    await page.locator('#palette-section-choice').selectOption({ label: 'Add a new section heading' });
    await expect.poll(() => focused(page)).toBe('new-heading');
    await page.keyboard.type('Sound');
    await page.getByPlaceholder('Add your phrases, wordings, descriptions, inspiration, ideas here...').fill('a soft hiss on the slates');
    await page.getByRole('button', { name: 'Add words' }).click();
    await expect.poll(() => detailWords(page)).toEqual([['Sound', 'a soft hiss on the slates']]);
    await expect.poll(() => focused(page)).toBe('phrase');
    // The new heading is the choice now, and the counts followed.
    expect(await page.locator('#palette-section-choice option:checked').textContent()).toBe('Sound');
    await expect.poll(() => page.locator('.group-item.selected').textContent()).toBe('Rain (1)');
    await expect.poll(() => mine.locator('.count').textContent()).toBe('1');

    // The same phrase again in the same section adds nothing.
    await page.keyboard.type('a soft hiss on the slates');
    await page.getByRole('button', { name: 'Add words' }).click();
    await expect.poll(() => page.locator('textarea[data-focus="phrase"]').inputValue()).toBe('');
    expect(await detailWords(page)).toEqual([['Sound', 'a soft hiss on the slates']]);

    // Three lines are one entry; markup stays text. Both outside every section.
    await page.locator('#palette-section-choice').selectOption({ label: 'No section nesting' });
    await page.locator('textarea[data-focus="phrase"]').fill('drip\ndrop\ndrizzle');
    await page.getByRole('button', { name: 'Add words' }).click();
    await page.locator('textarea[data-focus="phrase"]').fill('<b>x</b>');
    await page.getByRole('button', { name: 'Add words' }).click();
    await expect.poll(() => detailWords(page)).toEqual([
      ['', 'drip\ndrop\ndrizzle'],
      ['', '<b>x</b>'],
      ['Sound', 'a soft hiss on the slates']
    ]);
    expect(await page.locator('.group-detail .word b').count()).toBe(0);

    // A description, added with Enter.
    await page.getByRole('button', { name: '+ add description' }).click();
    await expect.poll(() => focused(page)).toBe('edit-field');
    await page.keyboard.type('Weather on the roof');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.desc-text').textContent()).toBe('Weather on the roof');

    // A second group to rename, by keyboard: the rename field holds the name, all selected.
    await page.getByRole('button', { name: '+ Add Group' }).click();
    await page.keyboard.type('Scratch');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.group-header h2').textContent()).toBe('Scratch');
    await page.locator('.group-header').hover();
    await page.getByRole('button', { name: 'Rename group' }).click();
    await expect.poll(() => focused(page)).toBe('edit-field');
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).selectionEnd)).toBe('Scratch'.length);
    await page.keyboard.type('Scratch pad');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.group-header h2').textContent()).toBe('Scratch pad');
    await expect.poll(() => focused(page)).toBe('rename-group');
    // Escape leaves an edit without saving, the focus back on its button.
    await page.keyboard.press('Enter');
    await page.keyboard.type('Thrown away');
    await page.keyboard.press('Escape');
    await expect.poll(() => focused(page)).toBe('rename-group');
    expect(await page.locator('.group-header h2').textContent()).toBe('Scratch pad');

    // Back to Rain: an entry edited, one deleted, through the in-place confirmation.
    await page.locator('.group-item', { hasText: 'Rain' }).click();
    await expect.poll(() => page.locator('.group-header h2').textContent()).toBe('Rain');
    const markup = page.locator('.word-row', { hasText: '<b>x</b>' });
    await markup.hover();
    await markup.getByRole('button', { name: 'Edit word' }).click();
    expect(await page.locator('input[data-focus="edit-field"]').inputValue()).toBe('<b>x</b>');
    await page.keyboard.type('rain on tin');
    await page.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => detailWords(page)).toEqual([
      ['', 'drip\ndrop\ndrizzle'],
      ['', 'rain on tin'],
      ['Sound', 'a soft hiss on the slates']
    ]);
    await expect.poll(() => focused(page)).toMatch(/^edit-entry-\d+$/);

    const drip = page.locator('.word-row', { hasText: 'drizzle' });
    await drip.hover();
    await drip.getByRole('button', { name: 'Delete word' }).click();
    await expect.poll(() => focused(page)).toBe('confirm-yes');
    // Starting an edit elsewhere ends the confirmation.
    expect(await page.getByRole('button', { name: 'Confirm delete' }).count()).toBe(1);
    await page.locator('.group-header').hover();
    await page.getByRole('button', { name: 'Rename group' }).click();
    expect(await page.getByRole('button', { name: 'Confirm delete' }).count()).toBe(0);
    await page.keyboard.press('Escape');
    await drip.hover();
    await drip.getByRole('button', { name: 'Delete word' }).click();
    await page.getByRole('button', { name: 'Confirm delete' }).click();
    await expect.poll(() => detailWords(page)).toEqual([
      ['', 'rain on tin'],
      ['Sound', 'a soft hiss on the slates']
    ]);
    await expect.poll(() => focused(page)).toBe('phrase');
    await page.mouse.move(0, 0);
    await screenshot(page, 'palettes-manager');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('copying the built-in palette proposes its name with " (Copy)", and the copy can be deleted', async () => {
    const { page, errors } = await openManager();
    await chip(page, BUILT_IN).getByRole('button', { name: 'Copy palette' }).click();
    await expect.poll(() => focused(page)).toBe('copy-name');
    expect(await page.locator('#palette-copy-name').inputValue()).toBe(`${BUILT_IN} (Copy)`);
    await page.keyboard.press('Enter');
    const copy = chip(page, `${BUILT_IN} (Copy)`);
    await expect.poll(() => copy.locator('.chip-name').getAttribute('aria-current')).toBe('true');
    expect(await chipTitles(copy)).toEqual(['Active — click to disable', 'Copy palette', 'Delete palette']);
    expect(await page.locator('.add-group').count()).toBe(1);
    // Deleting asks first; a no keeps it, a yes removes it.
    page.once('dialog', (d) => void d.dismiss());
    await copy.getByRole('button', { name: 'Delete palette' }).click();
    expect(await copy.count()).toBe(1);
    page.once('dialog', (d) => {
      expect(d.message()).toBe(`Delete "${BUILT_IN} (Copy)" and all its groups/words?`);
      void d.accept();
    });
    await copy.getByRole('button', { name: 'Delete palette' }).click();
    await expect.poll(() => copy.count()).toBe(0);
    await expect.poll(() => focused(page)).toBe('new-palette');
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('the palettes page', () => {
  async function openPalettesPage(): Promise<{ page: Page; errors: string[] }> {
    ensureProjectFile(server, 'novel.qwl');
    const page = await context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${server.origin}/project/novel.qwl/palettes`);
    await page.locator('.palettes-page h1').waitFor();
    return { page, errors };
  }

  const search = async (page: Page, query: string) => {
    await page.locator('input.search').fill(query);
  };

  it('searches groups and words, opens a group, and shows the default body for blanks', async () => {
    const { page, errors } = await openPalettesPage();
    expect(await page.locator('.palettes-page h1').textContent()).toBe('Word Palettes');
    await expect.poll(() => focused(page)).toBe('input:');
    const all = await page.locator('.group-button').count();
    expect(all).toBeGreaterThan(10);

    await search(page, 'rain');
    await expect.poll(() => page.locator('.browser-body .results-label').first().textContent()).toBe('Groups');
    await expect.poll(() => page.locator('.group-button .group-name').allTextContents()).toContain('Rain');

    await search(page, 'hiss');
    const hit = page.locator('.hit', { hasText: 'a soft hiss on the slates' });
    await expect.poll(() => hit.count()).toBe(1);
    await expect.poll(() => page.locator('.browser-body .results-label').allTextContents()).toContain('Matching words');
    expect(await hit.locator('.hit-section').textContent()).toBe('Sound');
    await screenshot(page, 'palettes-page-search');

    // The header of a hit's group opens it, sections collapsed; Back returns to the results.
    await page.locator('.hit-group', { has: hit }).locator('.hit-header').click();
    await expect.poll(() => page.locator('.open-group h3').textContent()).toBe('Rain');
    await expect.poll(() => focused(page)).toBe('back');
    await expect.poll(() => page.locator('.open-group .pill').allTextContents()).toEqual(['rain on tin']);
    await page.locator('.section-toggle').click();
    await expect.poll(() => page.locator('.open-group .pill').allTextContents()).toEqual(['rain on tin', 'a soft hiss on the slates']);
    expect(await page.locator('.section-toggle').textContent()).toContain('(1)');
    await page.getByRole('button', { name: 'Back' }).click();
    await expect.poll(() => hit.count()).toBe(1);

    await search(page, 'zzq');
    await expect.poll(() => page.locator('.no-results').textContent()).toBe('No results for "zzq"');
    await search(page, '   ');
    await expect.poll(() => page.locator('.group-button').count()).toBe(all);
    expect(await page.locator('.browser-body .results-label').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a palette switched off in the manager leaves the page at its next read', async () => {
    const { page: manager } = await openManager();
    const builtIn = chip(manager, BUILT_IN);
    await builtIn.getByRole('button', { name: 'Active — click to disable' }).click();
    await expect.poll(() => chipTitles(builtIn)).toContain('Inactive — click to enable');
    expect(await focused(manager)).toBe('button:');
    const { page } = await openPalettesPage();
    await expect.poll(() => page.locator('.group-button .group-name').allTextContents()).toEqual(['Rain', 'Scratch pad']);
    await builtIn.getByRole('button', { name: 'Inactive — click to enable' }).click();
    await expect.poll(() => chipTitles(builtIn)).toContain('Active — click to disable');
    await page.reload();
    await expect.poll(() => page.locator('.group-button').count()).toBeGreaterThan(10);
    await manager.close();
    await page.close();
  });

  it('Dark theme and a narrow window: nothing sticks out sideways', async () => {
    writeSettings({ themePreset: 'dark', themeOverrides: DARK });
    const narrow = await openContext(browser, server, { viewport: { width: 560, height: 760 } });
    try {
      const page = await narrow.newPage();
      await page.goto(server.origin + '/');
      await page.getByRole('button', { name: 'Word Palettes' }).click();
      await chip(page, 'Mine').locator('.chip-name').click();
      await page.locator('.group-item', { hasText: 'Rain' }).click();
      await expect.poll(() => page.locator('.group-header h2').textContent()).toBe('Rain');
      expect(await overflowsSideways(page, '.palette-manager')).toBe(false);
      // The detail went below the group list.
      const list = await page.locator('.group-list').boundingBox();
      const detail = await page.locator('.group-detail').boundingBox();
      expect(detail!.y).toBeGreaterThanOrEqual(list!.y + list!.height);
      await screenshot(page, 'palettes-manager-dark-narrow');

      await page.goto(`${server.origin}/project/novel.qwl/palettes`);
      await page.locator('input.search').fill('hiss');
      await page.locator('.hit').first().waitFor();
      expect(await overflowsSideways(page, '.palettes-page')).toBe(false);
      await screenshot(page, 'palettes-page-dark-narrow');
    } finally {
      await narrow.close();
      writeSettings();
    }
  });
});
