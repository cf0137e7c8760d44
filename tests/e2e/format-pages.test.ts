// The format page's matter pages in Chromium against `quirewell-cli serve`:
// a contents page added at the back, front pages reordered by dragging (kept
// after a reload), a page left out of the active profile (its side mark
// goes with the re-typeset), a page removed only after confirming, a
// failing command told in a toast with the list read again, and an image
// page whose chosen image is stored, judged for print and saved.
import { rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';

import { centreOf, dragMouse, ensureProjectFile, launchBrowser, openContext, pageIpc, screenshot, settleProjectsFolder, startServer, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = settleProjectsFolder(server, 'qwl-format-pages-');
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});

// Typesetting the book takes a few seconds on a busy machine.
const poll = <T>(fn: () => T | Promise<T>) => expect.poll(fn, { timeout: 30_000 });

interface StoredPage {
  id: number;
  page_role: string;
  title: string;
  position: string;
  sort_order: number;
}

const ACTIVE = '6×9 Paperback';
const here = path.dirname(fileURLToPath(import.meta.url));
const PNG = path.resolve(here, '../fixtures/images/alpha_o3_upright.png');

async function openFormat(name: string, prepare?: (page: Page) => Promise<void>): Promise<{ page: Page; errors: string[] }> {
  ensureProjectFile(server, name);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${server.origin}/project/${encodeURIComponent(name)}`);
  await page.locator('.chapter-list').waitFor();
  // A book with something to typeset.
  for (const title of ['The Road', 'The River']) await pageIpc(page, 'add_chapter', { title });
  await pageIpc(page, 'seed_format_profiles');
  await prepare?.(page);
  await page.goto(`${server.origin}/project/${encodeURIComponent(name)}/format`);
  await page.locator('.pages-mode').waitFor();
  return { page, errors };
}

const zone = (page: Page, which: 'front' | 'back') => page.locator(`.pages-mode ul[data-zone="${which}"]`);
const titles = (page: Page, which: 'front' | 'back') => zone(page, which).locator('.entry .title').allTextContents();
const entry = (page: Page, id: number) => page.locator(`.pages-mode .entry[data-page-id="${id}"]`);

async function stored(page: Page, which: 'front' | 'back'): Promise<StoredPage[]> {
  const pages = await pageIpc<StoredPage[]>(page, 'get_format_pages');
  return pages.filter((p) => p.position === which).sort((a, b) => a.sort_order - b.sort_order || a.id - b.id);
}

/** A drag by the handle, let go on the lower part of the target entry. */
async function drag(page: Page, from: Locator, to: Locator) {
  const start = await centreOf(from);
  const b = (await to.boundingBox())!;
  await dragMouse(page, start, { x: start.x, y: b.y + b.height * 0.75 });
}

describe('matter pages on the format page', () => {
  it('adds a contents page at the back, keeps a dragged front order after a reload, and removes a page only when confirmed', async () => {
    const { page, errors } = await openFormat('pages-list.qwl');
    // The seeded front pages are listed in their stored order.
    const seeded = await stored(page, 'front');
    expect(seeded.length).toBeGreaterThanOrEqual(2);
    await poll(() => zone(page, 'front').locator('.entry').count()).toBe(seeded.length);

    await page.getByRole('button', { name: 'Add back matter page' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add Page' });
    expect(await dialog.getByText('Choose a page type').count()).toBe(1);
    expect(await dialog.locator('.type .label').allTextContents()).toEqual(['Free Form', 'Table of Contents', 'Image']);
    await dialog.getByRole('button', { name: /Table of Contents/ }).click();
    await poll(() => titles(page, 'back')).toEqual(['Table of Contents']);
    expect(await dialog.count()).toBe(0);
    const back = await stored(page, 'back');
    expect(back.map((p) => [p.page_role, p.title])).toEqual([['toc', 'Table of Contents']]);

    // The first front page dragged below the last one.
    const [first, ...rest] = seeded;
    await drag(page, entry(page, first.id).locator('.handle'), entry(page, rest[rest.length - 1].id));
    const expected = [...rest, first].map((p) => p.id);
    await poll(async () => (await stored(page, 'front')).map((p) => p.id)).toEqual(expected);
    await page.reload();
    await page.locator('.pages-mode').waitFor();
    await poll(() => zone(page, 'front').locator('.entry').evaluateAll((els) => els.map((el) => Number(el.getAttribute('data-page-id'))))).toEqual(expected);
    // The contents page stayed at the back.
    expect(await titles(page, 'back')).toEqual(['Table of Contents']);

    // Remove asks first: "No" keeps the page, "Yes" removes it.
    const victim = entry(page, first.id);
    await victim.getByRole('button', { name: 'Remove page' }).click();
    const confirm = page.getByRole('dialog', { name: 'Remove page' });
    await confirm.getByRole('button', { name: 'No' }).click();
    expect(await confirm.count()).toBe(0);
    expect((await stored(page, 'front')).map((p) => p.id)).toContain(first.id);
    await victim.getByRole('button', { name: 'Remove page' }).click();
    await confirm.getByRole('button', { name: 'Yes' }).click();
    await poll(async () => (await stored(page, 'front')).map((p) => p.id)).toEqual(rest.map((p) => p.id));
    await poll(() => entry(page, first.id).count()).toBe(0);
    await screenshot(page, 'format-pages');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a page left out of the active profile loses its side mark; a failing command is told and the list read again', async () => {
    const { page, errors } = await openFormat('pages-exclude.qwl');
    const [target] = await stored(page, 'front');
    const mark = entry(page, target.id).locator('.side');
    // The typeset book placed the page on a side of its spread.
    await poll(() => mark.count()).toBe(1);
    expect(await mark.getAttribute('title')).toMatch(/^Falls on a (right|left)-hand page$/);

    const pill = entry(page, target.id).locator('.pill', { hasText: ACTIVE });
    expect(await pill.getAttribute('title')).toBe(`Included in ${ACTIVE}`);
    await pill.click();
    await poll(() => pill.getAttribute('title')).toBe(`Excluded from ${ACTIVE}`);
    const exclusions = await pageIpc<{ page_id: number; profile_id: number }[]>(page, 'list_page_exclusions');
    expect(exclusions.map((e) => e.page_id)).toEqual([target.id]);
    await poll(() => mark.count()).toBe(0);

    // Included again: the mark comes back.
    await pill.click();
    await poll(() => pill.getAttribute('title')).toBe(`Included in ${ACTIVE}`);
    await poll(() => mark.count()).toBe(1);

    // The page vanishes behind the list's back; excluding it then fails.
    await pageIpc(page, 'delete_format_page', { id: target.id });
    await pill.click();
    await poll(() => page.locator('.toast-item.toast-error .toast-message').allTextContents()).toEqual([
      expect.stringMatching(/^Could not change where the page is included: /)
    ]);
    await poll(() => entry(page, target.id).count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('an image page stores its chosen image and layout; a failed upload is told', async () => {
    const { page, errors } = await openFormat('pages-image.qwl');
    await page.getByRole('button', { name: 'Add back matter page' }).click();
    await page.getByRole('dialog', { name: 'Add Page' }).getByRole('button', { name: /Image/ }).click();
    const [imagePage] = await stored(page, 'back');
    await entry(page, imagePage.id).getByRole('button', { name: 'Edit content' }).click();
    const editor = page.getByRole('dialog', { name: 'Image Page' });

    // An upload the host fails: told, and the editor keeps its choice.
    await page.route('**/__ipc/upload_image', (route) => route.fulfill({ status: 500, contentType: 'text/plain', body: 'disk full' }));
    await editor.locator('input[type=file]').setInputFiles(PNG);
    await poll(() => page.locator('.toast-item.toast-error .toast-message').allTextContents()).toEqual(['Could not add the image: disk full']);
    expect(await editor.getByRole('button', { name: 'Choose image' }).count()).toBe(1);
    await page.unroute('**/__ipc/upload_image');

    await editor.locator('input[type=file]').setInputFiles(PNG);
    // A small picture is far from print quality at 6 × 9 inches.
    await poll(() => editor.locator('.resolution').textContent()).toMatch(/^Image is \d+ x \d+px \(\d+ DPI\)\. For print quality at this trim size, 1800 x 2700px \(300 DPI\) is recommended\.$/);
    await editor.getByRole('button', { name: 'Double spread' }).click();
    await poll(() => editor.locator('.resolution').textContent()).toContain('3600 x 2700px (300 DPI)');
    await editor.getByRole('button', { name: 'Single page' }).click();
    await page.keyboard.press('Control+s');
    await poll(() => editor.count()).toBe(0);
    const saved = (await pageIpc<{ id: number; content: string }[]>(page, 'get_format_pages')).find((p) => p.id === imagePage.id)!;
    const content = JSON.parse(saved.content);
    expect(content).toEqual({ spread: false, image_id: expect.any(Number), sizing: 'fit-width', gutter_overlap_in: 0 });
    expect(errors).toEqual([]);
    await page.close();
  });
  it('an ebook profile tags pages with their role: a free tag is armed, given to the clicked page, and cleared by its ×', async () => {
    const { page, errors } = await openFormat('pages-ebook.qwl', async (p) => {
      // The page opens on the profile remembered for the book.
      const book = await pageIpc<{ id: number }>(p, 'get_active_book');
      const profiles = await pageIpc<{ id: number; target_type: string }[]>(p, 'get_format_profiles');
      const ebook = profiles.find((x) => x.target_type === 'ebook');
      if (!ebook) throw new Error('no ebook profile among the defaults');
      await pageIpc(p, 'set_project_setting', { key: `format_active_profile:${book.id}`, value: String(ebook.id) });
    });
    const bar = page.locator('.tag-bar');
    await bar.waitFor();
    const [target] = await stored(page, 'front');
    // No side marks for an ebook.
    expect(await page.locator('.pages-mode .side').count()).toBe(0);

    const dedication = bar.locator('.pill', { hasText: 'Dedication' });
    expect(await dedication.locator('.pill-label').getAttribute('title')).toBe('Tag a page as Dedication');
    await dedication.locator('.pill-label').click();
    await poll(() => page.locator('.armed-hint').textContent()).toBe('Click a page to tag it as Dedication · Esc to cancel');
    // Escape disarms; arming again and clicking the page tags it.
    await page.keyboard.press('Escape');
    await poll(() => page.locator('.armed-hint').count()).toBe(0);
    await dedication.locator('.pill-label').click();
    await entry(page, target.id).locator('.main').click();
    await poll(async () => (await pageIpc<{ id: number; ebook_metadata_tag: string }[]>(page, 'get_format_pages')).find((x) => x.id === target.id)?.ebook_metadata_tag).toBe('dedication');
    await poll(() => entry(page, target.id).locator('.tag').getAttribute('title')).toBe('Ebook tag: Dedication');
    expect(await dedication.locator('.pill-label').getAttribute('title')).toBe('Assigned — click × to clear');
    // A used tag cannot be armed again.
    await dedication.locator('.pill-label').click();
    expect(await page.locator('.armed-hint').count()).toBe(0);

    await dedication.getByRole('button', { name: 'Clear this tag' }).click();
    await poll(async () => (await pageIpc<{ id: number; ebook_metadata_tag: string }[]>(page, 'get_format_pages')).find((x) => x.id === target.id)?.ebook_metadata_tag).toBe('');
    await poll(() => entry(page, target.id).locator('.tag').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });
});
