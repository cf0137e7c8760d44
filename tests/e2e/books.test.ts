// The writer's way through projects and books in Chromium against
// `quirewell-cli serve` with a real projects folder: a new manuscript, its
// series and a second book, book settings with a cover shown on the home
// page, the chapter outline's order, and what goes wrong on bad input.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { launchBrowser, openContext, screenshot, startServer, type Server } from './harness';

const here = path.dirname(fileURLToPath(import.meta.url));
const PNG = path.resolve(here, '../fixtures/images/alpha_o3_upright.png');

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;
let page: Page;
const errors: string[] = [];

const novel = () => path.join(projects, 'my-novel.qwl');

function sql(file: string, query: string): string {
  // The host writes the same file; wait for its locks instead of failing.
  return execFileSync('sqlite3', ['-readonly', '-cmd', '.timeout 5000', file, query], { encoding: 'utf8' }).trim();
}

async function ipc(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const r = await fetch(`${server.origin}/__ipc/${command}`, {
    method: 'POST',
    headers: { 'X-Qwl-Token': server.token, 'Content-Type': 'application/json' },
    body: JSON.stringify(args)
  });
  const body = await r.json();
  if (!r.ok) throw new Error(String(body));
  return body;
}

const toasts = () => page.locator('.toast-message').allTextContents();
const switcher = () => page.locator('.project-nav .switcher-button');

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = mkdtempSync(path.join(tmpdir(), 'qwl-books-'));
  page = await context.newPage();
  page.on('pageerror', (e) => errors.push(e.message));
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});

describe('a manuscript, its series and its books', () => {
  it('creates "My Novel!": one file with one chapter, listed with its title, and opens it', async () => {
    await page.goto(server.origin + '/');
    // The folder is chosen as a writer does, which lets the page list it.
    await expect.poll(() => page.locator('.setup-card h1').textContent()).toBe('Quirewell');
    await fetch(server.origin + '/__test/dialog-answers', {
      method: 'POST',
      headers: { 'X-Qwl-Token': server.token },
      body: JSON.stringify([projects])
    });
    await page.getByRole('button', { name: 'Choose Folder' }).click();
    await expect.poll(() => page.locator('.projects-view h1').textContent()).toBe('Manuscripts');
    await page.getByRole('button', { name: '+ New Manuscript' }).click();
    await page.getByPlaceholder('Untitled manuscript...').fill('My Novel!');
    await screenshot(page, 'books-new-manuscript');
    await page.getByRole('button', { name: 'Create' }).click();

    await page.waitForURL('**/project/my-novel.qwl');
    await expect.poll(() => switcher().textContent()).toContain('My Novel!');
    expect(existsSync(novel())).toBe(true);
    expect(sql(novel(), "SELECT count(*) || ':' || group_concat(title) FROM chapters")).toBe('1:Chapter 1');
    expect(await page.locator('.project-nav .project-name').textContent()).toBe('my-novel');

    await page.goto(server.origin + '/');
    await expect.poll(() => page.locator('.project-list .title').allTextContents()).toEqual(['My Novel!']);
    expect(await page.locator('.project-list .file').allTextContents()).toEqual(['my-novel.qwl']);
    await screenshot(page, 'books-home-list');
    await page.locator('.project-list a.open').first().click();
    await page.waitForURL('**/project/my-novel.qwl');
    await expect.poll(() => switcher().getAttribute('title')).toBe('My Novel!');
  });

  it('adds a second book in the series dialog, which becomes the active one, and switches between them', async () => {
    await switcher().click();
    await expect.poll(() => page.locator('.book-switcher [role="menu"] .book-name').allTextContents()).toEqual([
      'My Novel!',
      'Book settings',
      'Manage series…'
    ]);
    await page.getByRole('menuitem', { name: 'Manage series…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Manage series' });
    await expect.poll(() => dialog.locator('.hint').textContent()).toBe('Adding a second book turns this manuscript into a series.');
    await dialog.getByPlaceholder('Title of the next book…').fill('The Second Tide');
    expect(await dialog.getByRole('button', { name: 'Add book' }).isDisabled()).toBe(true);
    await dialog.getByPlaceholder('Name of the series…').fill('The Novel Cycle');
    await dialog.getByRole('button', { name: 'Add book' }).click();

    await expect.poll(() => dialog.locator('.book-title').allTextContents()).toEqual(['My Novel!', 'The Second Tide']);
    await expect.poll(toasts).toContain('"The Second Tide" added to your series');
    await expect.poll(() => switcher().textContent()).toContain('The Second Tide');
    expect(await dialog.locator('.book-row.active .book-title').textContent()).toBe('The Second Tide');
    expect(sql(novel(), "SELECT value FROM project_settings WHERE key = 'series_title'")).toBe('The Novel Cycle');
    await screenshot(page, 'books-series-dialog');
    await dialog.getByRole('button', { name: 'Close' }).last().click();
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);

    // Switch back to the first book through the menu, then to the second again.
    for (const title of ['My Novel!', 'The Second Tide']) {
      await switcher().click();
      await page.locator('.book-switcher .book-item', { hasText: title }).click();
      await expect.poll(() => switcher().getAttribute('title')).toBe(title);
    }
    const activeId = sql(novel(), "SELECT value FROM project_settings WHERE key = 'active_book_id'");
    expect(sql(novel(), `SELECT title FROM books WHERE id = ${activeId}`)).toBe('The Second Tide');
  });

  it('the book switcher counts chapters as they are added, deleted and restored', async () => {
    const count = async () => {
      await switcher().click();
      const text = await page.locator('.book-switcher .book-item', { hasText: 'The Second Tide' }).locator('.count').textContent();
      await switcher().click();
      return text;
    };
    await page.locator('.chapter-list').waitFor();
    const before = Number(await count());
    const row = page.locator('.chapter-list .row.active');
    const dialog = page.getByRole('dialog', { name: 'Chapter Settings' });
    const remove = async () => {
      await row.hover();
      await row.getByRole('button', { name: 'Chapter settings' }).click();
      await dialog.getByRole('button', { name: 'Delete chapter' }).click();
      await dialog.getByRole('button', { name: 'Yes, delete' }).click();
    };
    await page.getByRole('button', { name: 'Add chapter' }).click();
    await expect.poll(count).toBe(String(before + 1));
    await remove();
    await expect.poll(count).toBe(String(before));
    await page.getByRole('button', { name: 'Show deleted chapters' }).click();
    const trash = page.getByRole('dialog', { name: 'Deleted Chapters' });
    await trash.getByRole('button', { name: 'Restore' }).click();
    await page.keyboard.press('Escape');
    await expect.poll(count).toBe(String(before + 1));
    // The chapter goes back to the trash, so the book holds what it held.
    await page.locator('.chapter-list .row', { hasText: 'Chapter' }).last().click();
    await remove();
    await expect.poll(count).toBe(String(before));
    expect(errors).toEqual([]);
  });

  it('sets the cover from a PNG in Book settings and shows it on the home page', async () => {
    const calls: string[] = [];
    page.on('request', (r) => {
      if (r.url().includes('/__ipc/')) calls.push(r.url().split('/__ipc/')[1]);
    });
    await page.locator('.project-nav a', { hasText: 'Book Settings' }).click();
    await expect.poll(() => page.locator('.book-settings h1').textContent()).toBe('Book Settings');
    expect(await page.locator('#book-field-title').inputValue()).toBe('The Second Tide');
    expect(await page.locator('.thumb').getAttribute('class')).toContain('empty');

    // A file that is no image is refused before anything is sent.
    await page.locator('input[type="file"]').setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a cover') });
    await expect.poll(toasts).toContain('Cover must be an image file');
    expect(calls).not.toContain('set_book_cover');

    await page.locator('input[type="file"]').setInputFiles(PNG);
    await expect.poll(toasts).toContain('Cover updated');
    await expect.poll(() => page.locator('.thumb img').getAttribute('alt')).toBe('Book cover');
    expect(await page.locator('.thumb img').getAttribute('src')).toMatch(/^blob:/);
    expect(await page.getByRole('button', { name: 'Replace…' }).count()).toBe(1);
    expect(calls.filter((c) => c === 'set_book_cover')).toHaveLength(1);
    await screenshot(page, 'books-book-settings-cover');

    await page.goto(server.origin + '/');
    const entry = page.locator('.project-card').first();
    await expect.poll(() => entry.locator('.cover img').count()).toBe(1);
    expect(await entry.locator('.cover img').getAttribute('src')).toMatch(/^blob:/);
    // Two books and a series name: the list shows the series.
    await expect.poll(() => entry.locator('.title').textContent()).toBe('The Novel Cycle');
    expect(await entry.locator('.cover').getAttribute('title')).toBe('Series — multiple books');
    const loaded = await entry.locator('.cover img').evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0);
    expect(loaded).toBe(true);
    await screenshot(page, 'books-home-cover');
  });

  it('a failed save of a book setting is told and the field shows what is stored', async () => {
    await page.goto(server.origin + '/project/my-novel.qwl/book-settings');
    await expect.poll(() => page.locator('#book-field-author_name').count()).toBe(1);
    await page.locator('#book-field-author_name').fill('Ada Lane');
    await expect.poll(() => sql(novel(), "SELECT value FROM project_settings WHERE key LIKE 'book:%:author_name'")).toBe('Ada Lane');

    await page.route('**/__ipc/set_book_setting', (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('database is locked') })
    );
    await page.locator('#book-field-author_name').fill('Somebody Else');
    await expect.poll(toasts).toContain('Could not save Author Name: database is locked');
    await expect.poll(() => page.locator('#book-field-author_name').inputValue()).toBe('Ada Lane');
    await screenshot(page, 'books-save-failed');
    await page.unroute('**/__ipc/set_book_setting');
    expect(sql(novel(), "SELECT value FROM project_settings WHERE key LIKE 'book:%:author_name'")).toBe('Ada Lane');
  });

  it('a field typed just before the book is switched is stored for the book it was typed for', async () => {
    await page.goto(server.origin + '/project/my-novel.qwl/book-settings');
    await expect.poll(() => page.locator('#book-field-title').inputValue()).toBe('The Second Tide');
    const second = sql(novel(), "SELECT id FROM books WHERE title = 'The Second Tide'");
    const first = sql(novel(), "SELECT id FROM books WHERE title = 'My Novel!'");
    await page.locator('#book-field-publisher').fill('Harbour Press');
    await switcher().click();
    await page.locator('.book-switcher .book-item', { hasText: 'My Novel!' }).click();
    await expect.poll(() => page.locator('#book-field-title').inputValue()).toBe('My Novel!');
    expect(await page.locator('#book-field-publisher').inputValue()).toBe('');
    expect(sql(novel(), `SELECT key || '=' || value FROM project_settings WHERE key LIKE 'book:%:publisher'`)).toBe(
      `book:${second}:publisher=Harbour Press`
    );
    expect(first).not.toBe(second);
    await switcher().click();
    await page.locator('.book-switcher .book-item', { hasText: 'The Second Tide' }).click();
    await expect.poll(() => page.locator('#book-field-publisher').inputValue()).toBe('Harbour Press');
  });

  it('reorders chapters on the outline page, and the order stays after a reload', async () => {
    await ipc('add_chapter', { title: 'The Harbour' });
    await ipc('add_chapter', { title: 'Storm' });
    await page.goto(server.origin + '/project/my-novel.qwl/outline');
    const titles = () => page.locator('.outline-card .title').allTextContents();
    await expect.poll(titles).toEqual(['Chapter 1', 'The Harbour', 'Storm']);
    await page.locator('.outline-card').first().getByRole('button', { name: 'Move down' }).click();
    await expect.poll(titles).toEqual(['The Harbour', 'Chapter 1', 'Storm']);
    await page.locator('.outline-card').nth(2).getByRole('button', { name: 'Move up' }).click();
    await expect.poll(titles).toEqual(['The Harbour', 'Storm', 'Chapter 1']);
    await page.locator('.outline-card').first().locator('.synopsis').fill('The ship comes in at dawn.');
    await page.waitForTimeout(700);
    await screenshot(page, 'books-outline');

    await page.reload();
    await expect.poll(titles).toEqual(['The Harbour', 'Storm', 'Chapter 1']);
    expect(await page.locator('.outline-card').first().locator('.synopsis').inputValue()).toBe('The ship comes in at dawn.');
    // The other book keeps its own single chapter.
    await switcher().click();
    await page.locator('.book-switcher .book-item', { hasText: 'My Novel!' }).click();
    await expect.poll(titles).toEqual(['Chapter 1']);
  });

  it('refuses a manuscript name that exists and leaves that project untouched', async () => {
    const before = readFileSync(novel());
    const modified = statSync(novel()).mtimeMs;
    await page.goto(server.origin + '/');
    await expect.poll(() => page.locator('.project-list .title').count()).toBe(1);
    await page.getByRole('button', { name: '+ New Manuscript' }).click();
    await page.getByPlaceholder('Untitled manuscript...').fill('my novel');
    await page.getByRole('button', { name: 'Create' }).click();
    await expect
      .poll(() => page.locator('.create-error').textContent())
      .toBe('A project file named "my-novel.qwl" already exists in your projects folder. Choose a different title.');
    expect(page.url()).toBe(server.origin + '/');
    await screenshot(page, 'books-name-taken');
    expect(statSync(novel()).mtimeMs).toBe(modified);
    expect(readFileSync(novel()).equals(before)).toBe(true);
    expect(errors).toEqual([]);
  });

  it('a failed background backup is told when the project opens and in the Backups settings', async () => {
    await ipc('set_project_setting', {
      key: 'backup_last_error',
      value: JSON.stringify({ at: '2026-03-09-07-05-00', error: 'vacuum into failed: disk I/O error' })
    });
    await page.goto(server.origin + '/project/my-novel.qwl/outline');
    await expect.poll(toasts).toContainEqual(expect.stringMatching(/^The last automatic backup of “my-novel” failed on .*: vacuum into failed: disk I\/O error$/));
    await page.locator('.project-nav .back-link').click();
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    const notice = page.locator('.backup-failure');
    await expect.poll(() => notice.textContent()).toContain('The last automatic backup of “my-novel” failed on');
    // The stamp is UTC; the page shows the writer's local time of it.
    const local = await page.evaluate(() =>
      new Date(Date.UTC(2026, 2, 9, 7, 5, 0)).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' })
    );
    expect(await notice.textContent()).toContain(`failed on ${local}: vacuum into failed: disk I/O error`);
    await notice.scrollIntoViewIfNeeded();
    await screenshot(page, 'books-backup-failure');
  });

  it('the interval chosen in the Backups settings reaches the project when it is opened', async () => {
    const interval = () => sql(novel(), 'SELECT backup_interval_minutes FROM writing_settings WHERE id = 1');
    // Opened again and again without the key: the project keeps its own.
    expect(interval()).toBe('60');
    for (const [typed, stored] of [
      ['15', '15'],
      ['', '0']
    ]) {
      await page.goto(server.origin + '/');
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.locator('#set-backups').fill(typed);
      await page.locator('#set-backups').dispatchEvent('change');
      await screenshot(page, `books-backup-interval-${stored}`);
      await expect.poll(() => JSON.parse(readFileSync(path.join(server.dataDir, 'settings.json'), 'utf8')).backupInterval).toBe(Number(stored));
      // The home page itself leaves the project alone.
      expect(interval()).not.toBe(stored);
      await page.goto(server.origin + '/project/my-novel.qwl/outline');
      await expect.poll(interval).toBe(stored);
    }
  });

  it('in a narrow window the navigation menu holds the pages and the books', async () => {
    await page.setViewportSize({ width: 700, height: 800 });
    await page.goto(server.origin + '/project/my-novel.qwl/outline');
    await expect.poll(() => page.locator('.outline-card').count()).toBeGreaterThan(0);
    expect(await page.locator('.project-nav').isVisible()).toBe(false);
    await page.getByRole('button', { name: 'Navigation menu' }).click();
    const books = page.getByRole('group', { name: 'Books' });
    await expect.poll(() => books.locator('.book-item .book-name').allTextContents()).toEqual(['My Novel!', 'The Second Tide']);
    await screenshot(page, 'books-compact-menu');
    await books.locator('.book-item', { hasText: 'The Second Tide' }).click();
    await expect.poll(() => page.locator('.outline-card .title').allTextContents()).toEqual(['The Harbour', 'Storm', 'Chapter 1']);
    expect(await page.locator('.compact-book').textContent()).toBe('The Second Tide');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('a refused switch of book is told, and the page stays with the book it shows', async () => {
    await page.goto(server.origin + '/project/my-novel.qwl/outline');
    await expect.poll(() => switcher().getAttribute('title')).toBe('The Second Tide');
    const titles = () => page.locator('.outline-card .title').allTextContents();
    await expect.poll(titles).toEqual(['The Harbour', 'Storm', 'Chapter 1']);
    await page.route('**/__ipc/set_active_book', (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('database is locked') })
    );
    await switcher().click();
    await page.locator('.book-switcher .book-item', { hasText: 'My Novel!' }).click();
    await expect.poll(toasts).toContain('Could not switch book: database is locked');
    expect(await page.locator('.book-switcher [role="menu"]').count()).toBe(0);
    expect(await switcher().getAttribute('title')).toBe('The Second Tide');
    expect(await titles()).toEqual(['The Harbour', 'Storm', 'Chapter 1']);
    await page.unroute('**/__ipc/set_active_book');
    const active = sql(novel(), "SELECT value FROM project_settings WHERE key = 'active_book_id'");
    expect(sql(novel(), `SELECT title FROM books WHERE id = ${active}`)).toBe('The Second Tide');
  });
});
